#include "app/MetricsEndpoint.h"

#include "metrics/MetricsListen.h"
#include "metrics/MetricsRegistry.h"
#include "metrics/MetricsServer.h"
#include "platform/Profile.h"

CMetricsEndpoint::CMetricsEndpoint() = default;

CMetricsEndpoint::~CMetricsEndpoint() { Stop(); }

bool CMetricsEndpoint::Start(const std::string& settingsPath, std::string& message) {
    message.clear();
    const std::string listenText = kyl::GetProfileString("Metrics", "Listen", "", settingsPath);
    if (listenText.empty()) return false;
    const bool allowRemote =
        kyl::GetPrivateProfileInt("Metrics", "AllowRemote", 0, settingsPath.c_str()) == 1;
    METRICSLISTEN listen;
    std::string error;
    if (!ParseMetricsListen(listenText, allowRemote, listen, error)) {
        message = "[Metrics] Listen in " + settingsPath + ": " + error;
        if (!allowRemote && error.find("loopback") != std::string::npos)
            message += " (set AllowRemote=1 in [Metrics] to serve it)";
        message += "; metrics are not served";
        return false;
    }
    auto server = std::make_unique<CMetricsServer>([] { return CMetricsRegistry::Instance().Render(); });
    if (!server->Start(listen, error)) {
        message = "[Metrics] Listen in " + settingsPath + ": " + error + "; metrics are not served";
        return false;
    }
    m_server = std::move(server);
    return true;
}

void CMetricsEndpoint::Stop() {
    if (m_server) m_server->Stop();
    m_server.reset();
}

bool CMetricsEndpoint::IsServing() const { return m_server != nullptr; }

unsigned CMetricsEndpoint::Port() const { return m_server ? m_server->Port() : 0; }
