#include "webclient/KylMgrDevStatusClient.h"

#include <new>
#include <utility>

#include "platform/DebugLog.h"
#include "platform/SysInfo.h"

struct CKylMgrDevStatusClient::WorkItem {
    CKylMgrDevStatusClient* owner = nullptr;
    int32_t kind = 0;
    KYLDEVICELIST devList;  // WORK_UPDATEDEVICES only
    KYLCONNSTATUS conn;     // WORK_CONNSTATE only
};

namespace {

HOSTCONNSTATE MetricConnState(KYLCONNSTATE state) {
    switch (state) {
        case KYLCONNSTATE::connecting: return HOSTCONNSTATE::connecting;
        case KYLCONNSTATE::loggedIn: return HOSTCONNSTATE::loggedIn;
        case KYLCONNSTATE::loginRefused: return HOSTCONNSTATE::loginRefused;
        case KYLCONNSTATE::connectionFailed: return HOSTCONNSTATE::connectionFailed;
        case KYLCONNSTATE::pausedBeforeLogin: return HOSTCONNSTATE::paused;
        case KYLCONNSTATE::stopped: return HOSTCONNSTATE::stopped;
        case KYLCONNSTATE::notAnswering: return HOSTCONNSTATE::notAnswering;
        case KYLCONNSTATE::none: break;
    }
    return HOSTCONNSTATE::none;
}

bool IsFailure(KYLCONNSTATE s) {
    return s == KYLCONNSTATE::loginRefused || s == KYLCONNSTATE::connectionFailed ||
           s == KYLCONNSTATE::notAnswering;
}

}  // namespace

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

    // The Get thread may be reading a held poll's body under the connection lock the
    // log-out needs; ending that read first keeps a stalled server from holding the stop.
    CancelRequests();
    Logout();
    Disconnect();

    CKylMgrDevStatusClientCallback* const stopCallback = m_callback;
    KYLHOSTCONNINFO stopHost;
    const bool haveStopHost = CopyHostConnInfo(stopHost);
    const std::shared_ptr<CHostMetrics> stopMetrics = HostMetrics();
    m_callback = nullptr;
    Unbind();

    m_getThread.SetEnabled(false);
    m_updateThread.SetEnabled(false);
    DeleteQueuedWork<WorkItem>(m_getThread);
    m_getThread.Stop();
    DeleteQueuedWork<WorkItem>(m_updateThread);
    m_updateThread.Stop();

    // The threads are gone, so this report comes last; the callback is still the caller's.
    if (stopMetrics) stopMetrics->SetConnState(HOSTCONNSTATE::stopped);
    if (CKylMgrDevStatusClientCallback* const callback = stopCallback) {
        KYLCONNSTATUS stopped;
        {
            std::lock_guard<std::mutex> lock(m_connStateLock);
            m_connStatus.state = KYLCONNSTATE::stopped;
            m_connStatus.code = 0;
            m_connStatus.text.clear();
            m_connStatus.sinceMs = kyl::GetWallClockMs();
            stopped = m_connStatus;
        }
        if (haveStopHost)
            callback->OnConnState(stopHost.HostGUID, stopHost.HostName, stopHost.Address, stopped);
    }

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

bool CKylMgrDevStatusClient::Push(int32_t kind, bool front, KYLDEVICELIST* list, const KYLCONNSTATUS* conn) {
    if (!IsRunning()) return false;
    WorkItem* item = new (std::nothrow) WorkItem();
    if (!item) return false;
    item->owner = this;
    item->kind = kind;
    if (list) item->devList = std::move(*list);
    if (conn) item->conn = *conn;
    // Nothing is queued once a pause has begun, so Uninitial can drain the queues for good.
    CWorkerThread& thread =
        (kind == WORK_UPDATEDEVICES || kind == WORK_CONNSTATE) ? m_updateThread : m_getThread;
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
        case WORK_CONNSTATE: DeliverConnState(item->conn); break;
        default: break;
    }
}

void CKylMgrDevStatusClient::DoLogin() {
    while (IsRunning()) {
        if (!IsAttached()) return;
        if (IsConnected()) {
            Disconnect();
            NoteConnState(KYLCONNSTATE::pausedBeforeLogin);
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
            NoteConnState(KYLCONNSTATE::pausedBeforeLogin);
            m_state.WaitWhileRunning(kReloginPauseMs);
        }
        NoteConnState(KYLCONNSTATE::connecting);
        m_transportError = false;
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
    m_transportError = false;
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

void CKylMgrDevStatusClient::NoteGoodExchange() {
    bool answeringAgain;
    {
        std::lock_guard<std::mutex> lock(m_connStateLock);
        m_connStatus.lastGoodMs = kyl::GetWallClockMs();
        m_connStatus.failuresInRow = 0;
        answeringAgain = m_connStatus.state == KYLCONNSTATE::notAnswering;
    }
    // A short request whose retry was answered: the session never broke, so no log-in
    // follows to say the host is back.
    if (answeringAgain) NoteConnState(KYLCONNSTATE::loggedIn);
}

void CKylMgrDevStatusClient::NoteConnState(KYLCONNSTATE state, int32_t code, const std::string& text) {
    KYLCONNSTATUS report;
    {
        std::lock_guard<std::mutex> lock(m_connStateLock);
        const int64_t now = kyl::GetWallClockMs();
        KYLCONNSTATUS& s = m_connStatus;
        const bool failure = IsFailure(state);
        if (failure) {
            const bool repeat = s.failuresInRow > 0 && s.state == state && s.code == code && s.text == text;
            if (s.failuresInRow == 0) s.sinceMs = now;
            ++s.failuresInRow;
            s.state = state;
            s.code = code;
            s.text = text;
            // A host that stays down fails every second: the same failure goes out again only
            // now and then, with its count.
            if (repeat && now - m_lastReportMs < kConnRepeatMs) return;
        } else {
            // While failing, the log-in cycle's steps are no news: the failures carry the count.
            if (s.failuresInRow > 0 &&
                (state == KYLCONNSTATE::connecting || state == KYLCONNSTATE::pausedBeforeLogin))
                return;
            if (state == KYLCONNSTATE::loggedIn) {
                s.failuresInRow = 0;
                s.lastGoodMs = now;
            }
            if (s.state == state) return;
            s.state = state;
            s.code = code;
            s.text = text;
            s.sinceMs = now;
        }
        m_lastReportMs = now;
        report = s;
    }
    // The figures follow the state as it is reported, so a scrape never sees the steps of a
    // failing log-in cycle flicker by.
    if (std::shared_ptr<CHostMetrics> metrics = HostMetrics()) metrics->SetConnState(MetricConnState(report.state));
    Push(WORK_CONNSTATE, false, nullptr, &report);
}

void CKylMgrDevStatusClient::DeliverConnState(const KYLCONNSTATUS& status) {
    CKylMgrDevStatusClientCallback* callback = m_callback;
    if (!callback) return;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return;
    callback->OnConnState(info.HostGUID, info.HostName, info.Address, status);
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
            NoteConnState(KYLCONNSTATE::loggedIn);
            Push(WORK_GETALLDEVICES, false);
            break;
        case KYLWEBACT_ID_GETALLDEVICES:
            m_exchangeAnswered = true;
            NoteGoodExchange();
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
            NoteGoodExchange();
            if (auto* update = static_cast<STATUSUPDATE*>(data)) {
                // One copy of the list per status reply that named devices, with the devices
                // that really changed, so receivers need not diff lists of their own (an entry
                // that changed nothing still counts, and then carries no change).
                if (update->changed && update->devList) {
                    KYLDEVICELIST copy = CopyDeviceList(*update->devList);
                    copy.fullList = false;
                    if (update->changes) copy.changes = *update->changes;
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

void CKylMgrDevStatusClient::OnRecvError(int result, const std::string& url, void* tag) {
    m_transportError = true;
    CKylMgrWebClient::OnRecvError(result, url, tag);
}

void CKylMgrDevStatusClient::OnSendTimeout(const std::string& url, void* tag) {
    // Said at the first time-out, not after the retry's: a hung server is shown within one
    // request time-out of its last answer whatever exchange it hung in.
    if (IsRunning()) NoteConnState(KYLCONNSTATE::notAnswering, CWebClient::kResultTimeout);
    CKylMgrWebClient::OnSendTimeout(url, tag);
}

void CKylMgrDevStatusClient::OnError(int32_t code, const char* text, int32_t action) {
    KYL_ERR("(%p), Error_%d", static_cast<void*>(this), code);
    m_exchangeAnswered = true;
    if (IsRunning()) {
        const bool transport = m_transportError || !text;
        m_transportError = false;
        const bool login = action == KYLWEBACT_ID_LOGIN || action == KYLWEBACT_ID_WEBCLIENTLOGIN;
        if (login && !transport)
            NoteConnState(KYLCONNSTATE::loginRefused, code, text);
        else if (transport && code == CWebClient::kResultTimeout)
            // Reported before the new log-in is even tried: the devices' last states are
            // stale from this moment, and a log-in to a hung server waits its own time-out.
            NoteConnState(KYLCONNSTATE::notAnswering, code);
        else
            NoteConnState(KYLCONNSTATE::connectionFailed, code,
                          transport ? std::string() : std::string(text));
        Push(WORK_LOGIN, true);
    }
}
