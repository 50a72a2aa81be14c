#include "session/KylMgrHost.h"

#include "platform/DebugLog.h"

CKylMgrHost::CKylMgrHost() = default;

CKylMgrHost::~CKylMgrHost() {
    // A session destroyed while running would have its threads outlive the shared data.
    Stop();
}

bool CKylMgrHost::Start(const KYLHOSTCONNINFO& connInfo, CKylMgrHostCallback* callback) {
    m_callback = callback;
    m_callbackGate.SetTarget(callback);
    CKylMgrHostCallback* const gate = callback ? &m_callbackGate : nullptr;
    m_hostData.SetConnInfo(connInfo);

    if (m_devStatusClient.Initial(&m_hostData, static_cast<CKylMgrDevStatusClientCallback*>(gate)))
        m_devStatusClient.Start();
    const bool logReady = m_logClient.Initial(&m_hostData, static_cast<CKylMgrLogClientCallback*>(gate));
    const bool opReady = m_devOpClient.Initial(static_cast<CKylMgrDevOpClientCallback*>(gate), &m_hostData);
    if (logReady) m_logClient.Start();  // also starts the plate and photo clients
    if (opReady) m_devOpClient.Start();
    return true;
}

void CKylMgrHost::Restart(const KYLHOSTCONNINFO& connInfo) {
    PauseClients();
    // The restart logs in afresh, so the old session is logged out first (once, within the
    // log-out time-out) instead of being left open on the server. The status poll the server
    // may be holding is ended too: otherwise the new log-in waits for it, up to its whole hold.
    m_devStatusClient.CancelRequests();
    m_devStatusClient.Logout();
    m_hostData.SetConnInfo(connInfo);
    StartClients();
}

void CKylMgrHost::Stop() {
    // Every flag first, so that no client reacts to another one's tear-down with new work.
    PauseClients();
    m_devStatusClient.Uninitial();
    m_logClient.Uninitial();
    m_devOpClient.Uninitial();
}

void CKylMgrHost::BeginStop() {
    PauseClients();
    m_devStatusClient.CancelRequests();
    m_logClient.CancelAllRequests();
    m_devOpClient.CancelRequests();
}

void CKylMgrHost::StopAllButStatus() {
    m_logClient.Uninitial();
    m_devOpClient.Uninitial();
}

bool CKylMgrHost::LogoutWithin(unsigned timeoutMs) {
    if (!m_devStatusClient.IsInitialisedClient()) return false;
    // A poll the status thread opened after BeginStop would hold the connection the
    // log-out needs.
    m_devStatusClient.CancelRequests();
    return m_devStatusClient.Logout(timeoutMs);
}

void CKylMgrHost::CloseCallbacks() { m_callbackGate.Close(kCallbackCloseWaitMs); }

bool CKylMgrHost::GetLogSnapshot(const std::string& logReference) {
    return m_logClient.RequestSnapshot(logReference);
}

bool CKylMgrHost::GetLogPlayback(const std::string& logReference) {
    return m_logClient.RequestPlayback(logReference);
}

bool CKylMgrHost::PushOperation(const KYLDEVOPREQ& request) {
    return m_devOpClient.IsRunning() && m_devOpClient.PushOperation(request);
}

void CKylMgrHost::PauseClients() {
    m_devStatusClient.Pause();
    m_logClient.Pause();  // with its plate and photo clients
    m_devOpClient.Pause();
}

void CKylMgrHost::StartClients() {
    if (m_devStatusClient.IsInitialisedClient()) m_devStatusClient.Start();
    if (m_logClient.IsInitialisedClient()) m_logClient.Start();
    if (m_devOpClient.IsInitialisedClient()) m_devOpClient.Start();
}
