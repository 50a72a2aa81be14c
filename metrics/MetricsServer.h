#pragma once
// A small HTTP server for scrapes: one thread ("KylMetrics_Http") that answers GET /metrics
// with the text its render function returns and every other request with 404. A request
// larger than kMaxRequestBytes gets 431, a client that has not sent its request and read
// the answer within the client time-out is closed, and at most kMaxClients are served at
// once, so a slow or hostile peer cannot hold the server or grow it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "metrics/MetricsListen.h"

class CMetricsServer {
public:
    using RENDER = std::function<std::string()>;

    static constexpr size_t kMaxRequestBytes = 8192;
    static constexpr int kDefaultClientTimeoutMs = 5000;
    static constexpr size_t kMaxClients = 16;
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    explicit CMetricsServer(RENDER render, int clientTimeoutMs = kDefaultClientTimeoutMs);
    ~CMetricsServer();

    CMetricsServer(const CMetricsServer&) = delete;
    CMetricsServer& operator=(const CMetricsServer&) = delete;

    // Binds, listens and starts the thread; false with the system's reason in error.
    bool Start(const METRICSLISTEN& listen, std::string& error);
    // Ends the thread and closes every connection; the render function is not called again.
    void Stop();
    // The bound port (the one chosen when the setting asked for 0); 0 when not listening.
    uint16_t Port() const { return m_port.load(); }

    // Scrapes answered so far (for tests and the server's own line).
    uint64_t Scrapes() const { return m_scrapes.load(); }

private:
    struct CLIENT;

    void Run();
    void Respond(CLIENT& c);

    RENDER m_render;  // called on the server thread only
    const int m_clientTimeoutMs;
    int m_listenFd = -1;  // owned by the owner thread until Start, then by the server thread
    int m_wakeFd = -1;    // eventfd; Stop writes it
    std::atomic<bool> m_stop{false};
    std::atomic<uint16_t> m_port{0};
    std::atomic<uint64_t> m_scrapes{0};
    std::thread m_thread;
};
