#include "webclient/KylMgrDevOpClient.h"

#include <chrono>
#include <new>

#include "platform/DebugLog.h"

struct CKylMgrDevOpClient::WorkItem {
    CKylMgrDevOpClient* owner = nullptr;
    int32_t kind = 0;
    KYLDEVOPREQ request;  // WORK_OPERATION only
};

CKylMgrDevOpClient::CKylMgrDevOpClient() = default;

CKylMgrDevOpClient::~CKylMgrDevOpClient() {
    Uninitial();
}

bool CKylMgrDevOpClient::Initial(CKylMgrDevOpClientCallback* callback, KYLHOSTDATA* host) {
    if (m_clientInitialised) return true;
    if (!host || !callback || !CKylMgrWebClient::Initial(host)) {
        KYL_ERR("Fail!");
        return false;
    }
    m_callback = callback;
    if (!m_opThread.Start("KylMgrDevOperation", this, &WorkProc, kThreadTickMs)) {
        KYL_ERR("Fail!");
        m_callback = nullptr;
        CKylMgrWebClient::Uninitial();
        return false;
    }
    m_clientInitialised = true;
    return true;
}

void CKylMgrDevOpClient::Uninitial() {
    if (!m_clientInitialised) return;
    // The disconnect below fails a running operation; a client still marked running would
    // answer with a reconnect and a failure report to an owner that is going away.
    Pause();
    Disconnect();
    m_callback = nullptr;
    Unbind();

    m_opThread.SetEnabled(false);
    DrainQueue();
    m_opThread.Stop();

    CKylMgrWebClient::Uninitial();
    m_clientInitialised = false;
}

bool CKylMgrDevOpClient::Start() {
    if (!m_clientInitialised) return false;
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_running = true;
    }
    m_opThread.SetEnabled(true);
    return Push(WORK_CONNECT, true);
}

void CKylMgrDevOpClient::Pause() {
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_running = false;
    }
    m_pauseCond.notify_all();
    m_opThread.SetEnabled(false);
}

bool CKylMgrDevOpClient::PushOperation(const KYLDEVOPREQ& request) {
    return Push(WORK_OPERATION, false, &request);
}

bool CKylMgrDevOpClient::Push(int32_t kind, bool front, const KYLDEVOPREQ* request) {
    // Under the lock Pause takes: nothing is queued once a pause has begun.
    std::lock_guard<std::mutex> lock(m_pauseMutex);
    if (!m_running) return false;
    WorkItem* item = new (std::nothrow) WorkItem();
    if (!item) return false;
    item->owner = this;
    item->kind = kind;
    if (request) item->request = *request;
    if (!m_opThread.PushWork(item, front)) {
        delete item;
        return false;
    }
    return true;
}

void CKylMgrDevOpClient::DrainQueue() {
    while (void* item = m_opThread.GetWork()) delete static_cast<WorkItem*>(item);
}

void CKylMgrDevOpClient::PauseWhileRunning(int ms) {
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_pauseCond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running; });
}

void CKylMgrDevOpClient::WorkProc(int kind, void* owner, void* item) {
    if (kind != CWorkerThread::kWorkItem || !item) return;
    auto* work = static_cast<WorkItem*>(item);
    if (work->owner) {
        try {
            work->owner->DoWork(work);
        } catch (...) {
            KYL_ERR("(%p), work %d dropped", static_cast<void*>(work->owner), work->kind);
        }
    }
    delete work;
}

void CKylMgrDevOpClient::DoWork(WorkItem* item) {
    switch (item->kind) {
    case WORK_CONNECT: DoConnect(); break;
    case WORK_OPERATION:
        if (IsAttached() && m_running) DoOperation(item->request);
        break;
    default: break;
    }
}

void CKylMgrDevOpClient::DoConnect() {
    while (m_running) {
        if (!IsAttached()) return;
        if (IsConnected()) {
            Disconnect();
            PauseWhileRunning(kReconnectPauseMs);
        }
        if (m_running) {
            if (!Connect()) KYL_ERR("(%p), Connect failed", static_cast<void*>(this));
            return;
        }
    }
}

void CKylMgrDevOpClient::DoOperation(const KYLDEVOPREQ& request) {
    m_opAccepted = false;
    switch (request.action) {
    case KYLWEBACT_ID_DOOROPERATION:
        DoorOperation(request.devId, request.subDevId, request.value1);
        break;
    case KYLWEBACT_ID_LANEOPERATION:
        LaneOperation(request.devId, request.subDevId, request.value1);
        break;
    case KYLWEBACT_ID_IOBOXIOOPERATION:
        IOBoxIOOperation(request.devId, request.subDevId, request.value1, request.value2);
        break;
    default:
        KYL_ERR("Wrong Dev Operation!");
        break;
    }
    // Refused, failed in the transport, not sendable (no session yet, a code outside its
    // table), a reply that was not JSON: the operator has to learn that the door command
    // did not happen.
    if (!m_opAccepted && m_running) ReportFailure(request.action);
}

void CKylMgrDevOpClient::ReportFailure(int32_t action) {
    CKylMgrDevOpClientCallback* callback = m_callback;
    if (!callback) return;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return;
    callback->OnDevOpFail(info.HostGUID, info.HostName, info.Address, action);
}

int CKylMgrDevOpClient::OnKylMgrWebClient_Command(int32_t action, void* data) {
    if (!m_running) return 0;
    if (action == KYLWEBACT_ID_DOOROPERATION || action == KYLWEBACT_ID_LANEOPERATION ||
        action == KYLWEBACT_ID_IOBOXIOOPERATION)
        m_opAccepted = true;
    return 1;
}

void CKylMgrDevOpClient::OnError(int32_t code, const char* text, int32_t action) {
    KYL_ERR("(%p), Error_%d", static_cast<void*>(this), code);
    if (m_running) Push(WORK_CONNECT, true);
}
