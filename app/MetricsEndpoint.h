#pragma once
// The program's metrics server, off unless the settings file asks for it:
//   [Metrics]
//   Listen=127.0.0.1:9464   ; numeric address and port; empty or missing: off
//   AllowRemote=1           ; needed for an address that is not a loopback address
// A setting that cannot be served is named on standard error and the program runs on
// without metrics: monitoring the doors matters more than monitoring the desk.
#include <memory>
#include <string>

class CMetricsServer;

class CMetricsEndpoint {
public:
    CMetricsEndpoint();
    ~CMetricsEndpoint();
    CMetricsEndpoint(const CMetricsEndpoint&) = delete;
    CMetricsEndpoint& operator=(const CMetricsEndpoint&) = delete;

    // Reads the section from the settings file and starts serving; false when the setting is
    // off or cannot be served (message then says why, empty when it is simply off).
    bool Start(const std::string& settingsPath, std::string& message);
    void Stop();
    bool IsServing() const;
    // The bound port; 0 when not serving.
    unsigned Port() const;

private:
    std::unique_ptr<CMetricsServer> m_server;  // owner thread (the main thread)
};
