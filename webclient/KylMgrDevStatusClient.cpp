#include "webclient/KylMgrDevStatusClient.h"

#include <new>
#include <utility>

#include "platform/DebugLog.h"

struct CKylMgrDevStatusClient::WorkItem {
    CKylMgrDevStatusClient* owner = nullptr;
    int32_t kind = 0;
    KYLDEVICELIST devList;  // WORK_UPDATEDEVICES only
};

CKylMgrDevStatusClient::CKylMgrDevStatusClient() = default;

CKylMgrDevStatusClient::~CKylMgrDevStatusClient() { Uninitial(); }

bool CKylMgrDevStatusClient::Initial(KYLHOSTDATA* host, CKylMgrDevStatusClientCallback* callback) {
    if (m_clientInitialised) return true;
    if (!host || !callback || !CKylMgrWebClient::Initial(host)) return false;
    m_callback = callback;
    if (!m_getThread.Start("KylMgrDevStatusClient_Get", this, &WorkProc, kThreadTickMs) ||
        !m_updateThread.Start("KylMgrDevStatusClient_Update", this, &WorkProc, kThreadTickMs)) {
        KYL_ERR("(%p), thread start failed", static_cast<void*>(this));
        m_getThread.Stop();
        m_updateThread.Stop();
        m_callback = nullptr;
        CKylMgrWebClient::Uninitial();
        return false;
    }
    m_clientInitialised = true;
    return true;
}

void CKylMgrDevStatusClient::Uninitial() {
    if (!m_clientInitialised) return;
    // A session that forgot to pause would otherwise answer the failure of the held poll,
    // which the log-out below provokes, with a fresh log-in.
    Pause();

    Logout();
    Disconnect();

    m_callback = nullptr;
    Unbind();

    m_getThread.SetEnabled(false);
    m_updateThread.SetEnabled(false);
    DeleteQueuedWork<WorkItem>(m_getThread);
    m_getThread.Stop();
    DeleteQueuedWork<WorkItem>(m_updateThread);
    m_updateThread.Stop();

    // The pool goes only now: the Get thread may have been inside an exchange until Stop.
    CKylMgrWebClient::Uninitial();
    m_clientInitialised = false;
}

bool CKylMgrDevStatusClient::Start() {
    if (!m_clientInitialised) return false;
    m_state.SetRunning(true);
    m_getThread.SetEnabled(true);
    m_updateThread.SetEnabled(true);
    return Push(WORK_LOGIN, true);
}

void CKylMgrDevStatusClient::Pause() {
    m_state.SetRunning(false);
    m_getThread.SetEnabled(false);
    m_updateThread.SetEnabled(false);
}

bool CKylMgrDevStatusClient::Push(int32_t kind, bool front, KYLDEVICELIST* list) {
    if (!IsRunning()) return false;
    WorkItem* item = new (std::nothrow) WorkItem();
    if (!item) return false;
    item->owner = this;
    item->kind = kind;
    if (list) item->devList = std::move(*list);
    // Nothing is queued once a pause has begun, so Uninitial can drain the queues for good.
    CWorkerThread& thread = kind == WORK_UPDATEDEVICES ? m_updateThread : m_getThread;
    return m_state.PushOrDelete(thread, item, front);
}

void CKylMgrDevStatusClient::WorkProc(int kind, void* owner, void* item) {
    RunAndDeleteWork<WorkItem>(kind, item, __PRETTY_FUNCTION__,
                               [](WorkItem* work) { work->owner->DoWork(work); });
}

void CKylMgrDevStatusClient::DoWork(WorkItem* item) {
    if (!IsRunning()) return;
    switch (item->kind) {
        case WORK_LOGIN: DoLogin(); break;
        case WORK_GETALLDEVICES:
        case WORK_GETDEVSTATUS: DoRequest(item->kind); break;
        case WORK_UPDATEDEVICES: DeliverList(item->devList); break;
        default: break;
    }
}

void CKylMgrDevStatusClient::DoLogin() {
    while (IsRunning()) {
        if (!IsAttached()) return;
        if (IsConnected()) {
            Disconnect();
            m_state.WaitWhileRunning(kReloginPauseMs);
        }
        if (!IsRunning()) continue;

        // Whatever the Get queue still holds belongs to the chain this log-in replaces; left
        // there, a poll queued before a restart would run beside the new chain for good.
        DeleteQueuedWork<WorkItem>(m_getThread);
        m_exchangeAnswered = false;
        if (!Connect()) {
            // Without a connection the log-in fails at once and its failure queues the next
            // one; the pause keeps an unusable address from spinning this thread.
            KYL_ERR("(%p), Connect failed", static_cast<void*>(this));
            m_state.WaitWhileRunning(kReloginPauseMs);
        }
        Login();
        if (!m_exchangeAnswered && IsRunning() && IsAttached()) {
            KYL_ERR("(%p), log-in ended with no usable reply", static_cast<void*>(this));
            OnError(CWebClient::kResultFail, nullptr, KYLWEBACT_ID_LOGIN);
        }
        return;
    }
}

void CKylMgrDevStatusClient::DoRequest(int32_t kind) {
    m_exchangeAnswered = false;
    int32_t action;
    if (kind == WORK_GETALLDEVICES) {
        action = KYLWEBACT_ID_GETALLDEVICES;
        GetAllDevices();
    } else {
        action = KYLWEBACT_ID_GETUPDATEDDEVSTATUS;
        GetUpdatedDeviceStatus();
    }
    // A reply that was not JSON (or an empty body, or a request that could not be sent)
    // queues nothing; the operator would then look at a tree that silently stopped
    // updating. Such an exchange is a failure like any other.
    if (!m_exchangeAnswered && IsRunning() && IsAttached()) {
        KYL_ERR("(%p), Action_%d ended with no usable reply", static_cast<void*>(this), action);
        OnError(CWebClient::kResultFail, nullptr, action);
    }
}

void CKylMgrDevStatusClient::DeliverList(KYLDEVICELIST& list) {
    CKylMgrDevStatusClientCallback* callback = m_callback;
    if (!callback) return;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return;
    callback->OnDeviceList(info.HostGUID, info.HostName, info.Address, std::move(list));
}

int CKylMgrDevStatusClient::OnKylMgrWebClient_Command(int32_t action, void* data) {
    if (!IsRunning()) return 0;
    switch (action) {
        case KYLWEBACT_ID_WEBCLIENTLOGIN:
            m_exchangeAnswered = true;
            Push(WORK_GETALLDEVICES, false);
            break;
        case KYLWEBACT_ID_GETALLDEVICES:
            m_exchangeAnswered = true;
            if (auto* list = static_cast<KYLDEVICELIST*>(data)) {
                KYLDEVICELIST copy = CopyDeviceList(*list);
                copy.fullList = true;
                Push(WORK_UPDATEDEVICES, false, &copy);
                list->fullList = false;
            }
            Push(WORK_GETDEVSTATUS, false);
            break;
        case KYLWEBACT_ID_GETUPDATEDDEVSTATUS:
            m_exchangeAnswered = true;
            if (auto* update = static_cast<STATUSUPDATE*>(data)) {
                if (update->changed && update->devList) {
                    KYLDEVICELIST copy = CopyDeviceList(*update->devList);
                    copy.fullList = false;
                    Push(WORK_UPDATEDEVICES, false, &copy);
                }
                Push(update->dirty != 0 ? WORK_GETALLDEVICES : WORK_GETDEVSTATUS, false);
            } else {
                Push(WORK_GETDEVSTATUS, false);
            }
            break;
        default: break;
    }
    return 1;
}

void CKylMgrDevStatusClient::OnError(int32_t code, const char* text, int32_t action) {
    KYL_ERR("(%p), Error_%d", static_cast<void*>(this), code);
    m_exchangeAnswered = true;
    if (IsRunning()) Push(WORK_LOGIN, true);
}
