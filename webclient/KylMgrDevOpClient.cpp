#include "webclient/KylMgrDevOpClient.h"

#include <new>

#include "platform/DebugLog.h"

struct CKylMgrDevOpClient::WorkItem {
    CKylMgrDevOpClient* owner = nullptr;
    int32_t kind = 0;
    KYLDEVOPREQ request;  // WORK_OPERATION only
};

CKylMgrDevOpClient::CKylMgrDevOpClient() = default;

CKylMgrDevOpClient::~CKylMgrDevOpClient() { Uninitial(); }

bool CKylMgrDevOpClient::Initial(CKylMgrDevOpClientCallback* callback, KYLHOSTDATA* host) {
    // A repeated call succeeds but keeps the first callback and host.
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
    // Queued items are heap objects that nobody else would free, so they are deleted before the
    // thread goes; Pause above has already closed the queue to new ones.
    DeleteQueuedWork<WorkItem>(m_opThread);
    m_opThread.Stop();

    CKylMgrWebClient::Uninitial();
    m_clientInitialised = false;
}

bool CKylMgrDevOpClient::Start() {
    if (!m_clientInitialised) return false;
    m_state.SetRunning(true);
    m_opThread.SetEnabled(true);
    return Push(WORK_CONNECT, true);
}

void CKylMgrDevOpClient::Pause() {
    m_state.SetRunning(false);
    m_opThread.SetEnabled(false);
}

bool CKylMgrDevOpClient::PushOperation(const KYLDEVOPREQ& request) {
    return Push(WORK_OPERATION, false, &request);
}

bool CKylMgrDevOpClient::Push(int32_t kind, bool front, const KYLDEVOPREQ* request) {
    if (!IsRunning()) return false;
    WorkItem* item = new (std::nothrow) WorkItem();
    if (!item) return false;
    item->owner = this;
    item->kind = kind;
    if (request) item->request = *request;
    // Nothing is queued once a pause has begun.
    return m_state.PushOrDelete(m_opThread, item, front);
}

void CKylMgrDevOpClient::WorkProc(int kind, void* owner, void* item) {
    RunAndDeleteWork<WorkItem>(kind, item, __PRETTY_FUNCTION__,
                               [](WorkItem* work) { work->owner->DoWork(work); });
}

void CKylMgrDevOpClient::DoWork(WorkItem* item) {
    switch (item->kind) {
        case WORK_CONNECT: DoConnect(); break;
        case WORK_OPERATION:
            if (IsAttached() && IsRunning()) {
                DoOperation(item->request);
            } else {
                // The session stopped after the operator chose: the command is dropped, and
                // the operator hears that it was not sent rather than nothing at all.
                KYLDEVOPRESULT dropped;
                dropped.kind = KYLDEVOPRESULT::Kind::notQueued;
                Report(item->request, dropped);
            }
            break;
        default: break;
    }
}

void CKylMgrDevOpClient::DoConnect() {
    // One connect attempt per item: an open connection is closed and followed by a pause of 1000
    // ms, a closed one is opened at once. If Pause cuts the wait short, the running test fails and
    // the loop ends without connecting.
    while (IsRunning()) {
        if (!IsAttached()) return;
        if (IsConnected()) {
            Disconnect();
            m_state.WaitWhileRunning(kReconnectPauseMs);
        }
        if (IsRunning()) {
            if (!Connect()) KYL_ERR("(%p), Connect failed", static_cast<void*>(this));
            return;
        }
    }
}

void CKylMgrDevOpClient::DoOperation(const KYLDEVOPREQ& request) {
    m_opResult = KYLDEVOPRESULT{};
    m_opReplied = false;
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
        default: KYL_ERR("Wrong Dev Operation!"); break;
    }
    // Refused, failed in the transport, not sendable (no session yet, a code outside its
    // table), a reply that was not JSON: the operator has to learn that the door command
    // did not happen, and why; and that it did when it did.
    if (m_opResult.kind == KYLDEVOPRESULT::Kind::none)
        m_opResult.kind = m_opReplied ? KYLDEVOPRESULT::Kind::badReply : KYLDEVOPRESULT::Kind::notSent;
    if (IsRunning()) Report(request, m_opResult);
}

void CKylMgrDevOpClient::Report(const KYLDEVOPREQ& request, const KYLDEVOPRESULT& result) {
    CKylMgrDevOpClientCallback* callback = m_callback;
    if (!callback) return;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return;
    callback->OnDevOpResult(info.HostGUID, info.HostName, info.Address, request, result);
}

int CKylMgrDevOpClient::OnKylMgrWebClient_Command(int32_t action, void* data) {
    if (!IsRunning()) return 0;
    if (action == KYLWEBACT_ID_DOOROPERATION || action == KYLWEBACT_ID_LANEOPERATION ||
        action == KYLWEBACT_ID_IOBOXIOOPERATION)
        m_opResult.kind = KYLDEVOPRESULT::Kind::accepted;
    return 1;
}

void CKylMgrDevOpClient::OnRecvData(const char* data, size_t length, const std::string& url, void* tag) {
    m_opReplied = true;
    CKylMgrWebClient::OnRecvData(data, length, url, tag);
}

void CKylMgrDevOpClient::OnRecvError(int result, const std::string& url, void* tag) {
    // The text that goes with it is the request's address, token included: it is not kept.
    m_opResult.kind = KYLDEVOPRESULT::Kind::transport;
    m_opResult.transportResult = result;
    CKylMgrWebClient::OnRecvError(result, url, tag);
}

void CKylMgrDevOpClient::OnError(int32_t code, const char* text, int32_t action) {
    KYL_ERR("(%p), Error_%d", static_cast<void*>(this), code);
    if (m_opResult.kind == KYLDEVOPRESULT::Kind::none) {
        m_opResult.kind = KYLDEVOPRESULT::Kind::refused;
        m_opResult.errcode = code;
        m_opResult.errmsg = text ? text : "";
    }
    if (IsRunning()) Push(WORK_CONNECT, true);
}
