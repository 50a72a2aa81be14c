#include "session/KylMgrLogClient.h"

#include <new>
#include <utility>

#include "images/KylMgrCarPlateClient.h"
#include "images/KylMgrUsrPhotoClient.h"
#include "platform/DebugLog.h"
#include "platform/SysInfo.h"
#include "session/SnapshotDownload.h"

struct CKylMgrLogClient::WorkItem {
    CKylMgrLogClient* owner = nullptr;
    int32_t kind = 0;
    KYLLOGLIST logs;   // WORK_UPDATELOGS only
    std::string text;  // snapshot file name (WORK_OPENSNAPSHOT) or playback text (WORK_PLAYBACKINFO)
};

CKylMgrLogClient::CKylMgrLogClient()
    : m_carPlateClient(std::make_unique<CKylMgrCarPlateClient>()),
      m_usrPhotoClient(std::make_unique<CKylMgrUsrPhotoClient>()) {}

CKylMgrLogClient::~CKylMgrLogClient() { Uninitial(); }

bool CKylMgrLogClient::Initial(KYLHOSTDATA* host, CKylMgrLogClientCallback* callback) {
    if (m_clientInitialised) return true;
    if (!host || !callback || !m_carPlateClient->Initial(host, callback) ||
        !m_usrPhotoClient->Initial(host, static_cast<CKylMgrUsrPhotoClientCallback*>(callback)) ||
        !CKylMgrWebClient::Initial(host)) {
        KYL_ERR("Fail!");
        m_usrPhotoClient->Uninitial();
        m_carPlateClient->Uninitial();
        return false;
    }
    m_callback = callback;
    m_state.SetClosed(false);
    if (!m_getLogThread.Start("KylMgrLogClient_GetLog", this, &WorkProc, kThreadTickMs) ||
        !m_updateLogThread.Start("KylMgrLogClient_UpdateLog", this, &WorkProc, kThreadTickMs) ||
        !m_serviceThread.Start("KylMgrLogClient_Service", this, &WorkProc, kThreadTickMs)) {
        KYL_ERR("Fail!");
        m_state.SetClosed(true);
        m_getLogThread.Stop();
        m_updateLogThread.Stop();
        m_serviceThread.Stop();
        m_callback = nullptr;
        m_usrPhotoClient->Uninitial();
        m_carPlateClient->Uninitial();
        CKylMgrWebClient::Uninitial();
        return false;
    }
    m_clientInitialised = true;
    return true;
}

void CKylMgrLogClient::Uninitial() {
    if (!m_clientInitialised) return;
    // A session that forgot to pause would otherwise answer the failure of the held poll,
    // which the disconnect below provokes, with a fresh reconnect.
    Pause();
    m_state.SetClosed(true);

    Disconnect();
    m_callback = nullptr;
    Unbind();

    m_getLogThread.SetEnabled(false);
    m_updateLogThread.SetEnabled(false);
    m_serviceThread.SetEnabled(false);
    DeleteQueuedWork<WorkItem>(m_getLogThread);
    m_getLogThread.Stop();
    DeleteQueuedWork<WorkItem>(m_updateLogThread);
    m_updateLogThread.Stop();
    DeleteQueuedWork<WorkItem>(m_serviceThread);
    m_serviceThread.Stop();

    // The image clients go only after the UpdateLog thread has stopped: it calls into them.
    m_carPlateClient->Uninitial();
    m_usrPhotoClient->Uninitial();

    // The pool goes only now: the GetLog thread may have been inside an exchange until Stop.
    CKylMgrWebClient::Uninitial();
    m_clientInitialised = false;
}

bool CKylMgrLogClient::Start() {
    if (!m_clientInitialised) return false;
    m_state.SetRunning(true);
    m_getLogThread.SetEnabled(true);
    m_updateLogThread.SetEnabled(true);
    m_serviceThread.SetEnabled(true);
    const bool queued = Push(WORK_CONNECT, true);
    m_carPlateClient->Start();
    m_usrPhotoClient->Start();
    return queued;
}

void CKylMgrLogClient::Pause() {
    m_state.SetRunning(false);
    m_getLogThread.SetEnabled(false);
    m_updateLogThread.SetEnabled(false);
    m_serviceThread.SetEnabled(false);
    m_carPlateClient->Pause();
    m_usrPhotoClient->Pause();
    CancelSnapshot();
}

void CKylMgrLogClient::CancelAllRequests() {
    CancelRequests();
    m_carPlateClient->CancelRequests();
    m_usrPhotoClient->CancelRequests();
    CancelSnapshot();
}

bool CKylMgrLogClient::RequestSnapshot(const std::string& fileName) {
    if (!IsRunning()) return false;
    return Push(WORK_OPENSNAPSHOT, false, nullptr, &fileName);
}

bool CKylMgrLogClient::RequestPlayback(const std::string& playbackText) {
    if (!IsRunning()) return false;
    return Push(WORK_PLAYBACKINFO, false, nullptr, &playbackText);
}

bool CKylMgrLogClient::Push(int32_t kind, bool front, const KYLLOGLIST* logs, const std::string* text) {
    if (!IsRunning() && kind != WORK_UPDATELOGS) return false;
    WorkItem* item = new (std::nothrow) WorkItem();
    if (!item) return false;
    try {
        item->owner = this;
        item->kind = kind;
        if (logs) item->logs = *logs;
        if (text) item->text = *text;
    } catch (...) {
        delete item;
        return false;
    }
    CWorkerThread* thread = &m_getLogThread;
    if (kind == WORK_UPDATELOGS)
        thread = &m_updateLogThread;
    else if (kind == WORK_OPENSNAPSHOT || kind == WORK_PLAYBACKINFO)
        thread = &m_serviceThread;
    // Nothing is queued once a pause has begun (new logs excepted) or after Uninitial
    // closed the state, so Uninitial can drain for good.
    return m_state.PushOrDelete(*thread, item, front, kind == WORK_UPDATELOGS);
}

void CKylMgrLogClient::WorkProc(int kind, void* owner, void* item) {
    RunAndDeleteWork<WorkItem>(kind, item, __PRETTY_FUNCTION__,
                               [](WorkItem* work) { work->owner->DoWork(work); });
}

void CKylMgrLogClient::DoWork(WorkItem* item) {
    switch (item->kind) {
        case WORK_CONNECT: DoConnect(); break;
        case WORK_GETLOGS: DoGetLogs(); break;
        case WORK_UPDATELOGS: DoUpdateLogs(item->logs); break;
        case WORK_OPENSNAPSHOT:
            if (!DoSnapshot(item->text)) KYL_ERR("(URL empty)!!");
            break;
        case WORK_PLAYBACKINFO: {
            CKylMgrLogClientCallback* callback = m_callback;
            if (!IsAttached() || !IsRunning() || !callback) break;
            KYLPLAYBACKINFO info;
            if (!ParsePlaybackInfo(item->text, info)) {
                KYL_ERR("GetPlaybackInfo Parse Error! (%s)", item->text.c_str());
                break;
            }
            KYLHOSTCONNINFO host;
            if (!CopyHostConnInfo(host)) break;
            callback->OnPlaybackInfo(host.HostGUID, host.HostName, host.Address, info);
            break;
        }
        default: break;
    }
}

bool CKylMgrLogClient::DoSnapshot(const std::string& fileName) {
    if (!IsAttached() || !IsRunning()) return true;
    KYLHOSTDATA* host = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(HostLock());
        host = HostLocked();
    }
    // Fetched here and shown by the program: the address carries the session token, so it is
    // never handed to another program (a browser would also have it on its command line).
    CSnapshotDownload download;
    {
        std::lock_guard<std::mutex> lock(m_snapshotLock);
        m_snapshotDownload = &download;
    }
    KYLSNAPSHOTIMAGE image;
    image.fileName = fileName;
    image.title = m_titles.Find(fileName);
    const CSnapshotDownload::Result result = download.Fetch(host, fileName, image.bytes);
    {
        std::lock_guard<std::mutex> lock(m_snapshotLock);
        m_snapshotDownload = nullptr;
    }
    image.ok = result == CSnapshotDownload::Result::ok;
    if (result == CSnapshotDownload::Result::failed)
        KYL_ERR("(%p), WORK_OPENSNAPSHOT (%s): no image", static_cast<void*>(this), fileName.c_str());
    else if (image.ok)
        KYL_LOG("(%p), WORK_OPENSNAPSHOT (%s): %zu bytes", static_cast<void*>(this), fileName.c_str(),
                image.bytes.size());
    // A stop during the fetch delivers nothing: the session is going away.
    CKylMgrLogClientCallback* callback = m_callback;
    KYLHOSTCONNINFO info;
    if (callback && IsRunning() && CopyHostConnInfo(info))
        callback->OnSnapshot(info.HostGUID, info.HostName, info.Address, std::move(image));
    return result != CSnapshotDownload::Result::noToken;
}

void CKylMgrLogClient::CancelSnapshot() {
    std::lock_guard<std::mutex> lock(m_snapshotLock);
    if (m_snapshotDownload) m_snapshotDownload->Cancel();
}

void CKylMgrLogClient::DoConnect() {
    while (IsRunning()) {
        if (!IsAttached()) return;
        if (IsConnected()) {
            Disconnect();
            m_state.WaitWhileRunning(kReconnectPauseMs);
        }
        if (!IsRunning()) continue;

        // Whatever the GetLog queue still holds belongs to the chain this reconnect replaces;
        // a poll queued before a restart would otherwise run beside the new chain for good.
        DeleteQueuedWork<WorkItem>(m_getLogThread);
        ++m_connectCount;
        if (!Connect()) {
            // The poll then fails at once and its failure queues the next reconnect, which
            // finds nothing to disconnect: the pause keeps that cycle from spinning.
            KYL_ERR("(%p), Connect failed", static_cast<void*>(this));
            m_state.WaitWhileRunning(kReconnectPauseMs);
        }
        Push(WORK_GETLOGS, false);
        return;
    }
}

void CKylMgrLogClient::DoGetLogs() {
    if (!IsAttached() || !IsRunning()) return;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return;
    if (info.Token.empty() || info.ClientGUID.empty()) {
        // Not logged in yet: wait one reconnect (with its pause) and look again.
        Push(WORK_CONNECT, true);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(HostLock());
        KYLHOSTDATA* host = HostLocked();
        if (!host) return;
        m_systemIdBeforePoll = host->LastLogID[KYLLOG_CAT_SYSTEM];
    }
    m_exchangeAnswered = false;
    GetLogs();
    // A reply that was not JSON, an empty body or a request that could not be sent queues
    // nothing; the host's log stream would then stop until the next session restart. Such
    // an exchange is a failure like any other.
    if (!m_exchangeAnswered && IsRunning() && IsAttached()) {
        KYL_ERR("(%p), GET_LOGS ended with no usable reply", static_cast<void*>(this));
        OnError(CWebClient::kResultFail, nullptr, KYLWEBACT_ID_GETLOGS);
    }
}

void CKylMgrLogClient::DoUpdateLogs(KYLLOGLIST& logs) {
    CKylMgrLogClientCallback* callback = m_callback;
    if (!callback) return;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return;
    m_titles.Remember(logs);
    if (IsRunning()) {
        for (const KYLLPRLOG& log : logs.lpr) RequestCarPlateImage(log);
        for (const KYLACCESSLOG& log : logs.access) RequestUsrPhoto(log);
    }
    logs.trace.deliveredUs = kyl::GetWallClockUs();
    if (std::shared_ptr<CHostMetrics> metrics = HostMetrics())
        metrics->RecordLogs({logs.access.size(), logs.alarm.size(), logs.event.size(), logs.lpr.size(),
                             logs.system.size(), logs.iobox.size()},
                            static_cast<double>(logs.trace.deliveredUs - logs.trace.receivedUs) / 1e6);
    callback->OnLogs(info.HostGUID, info.HostName, info.Address, std::move(logs));
}

bool CKylMgrLogClient::RequestCarPlateImage(const KYLLPRLOG& lprLog) {
    return m_carPlateClient->GetCarPlateImage(lprLog);
}

bool CKylMgrLogClient::RequestUsrPhoto(const KYLACCESSLOG& accessLog) {
    return m_usrPhotoClient->GetUsrPhoto(accessLog);
}

void CKylMgrLogClient::DropReplayedSystemLogs(KYLLOGLIST& logs) {
    // The request carries no system identifier, so the server tracks the system position per
    // registered client: a new log-in (new client GUID) gets the newest system logs again, and
    // a reply that never arrived (cut, garbled, timed out) has moved the position on all the
    // same. The logs of such a reply come back only with the next log-in's newest logs, by
    // then possibly behind logs delivered since; so drop what was delivered, not everything
    // up to the last identifier, or the lost reply's logs would be dropped a second time.
    const int32_t before = m_systemIdBeforePoll;
    std::erase_if(logs.system, [&](const KYLSYSTEMLOG& log) {
        if (m_systemDelivered.empty()) return before >= 0 && log.log_id <= before;
        // Older than any identifier still remembered: delivered long ago.
        return log.log_id < *m_systemDelivered.begin() || m_systemDelivered.contains(log.log_id);
    });
    for (const KYLSYSTEMLOG& log : logs.system) m_systemDelivered.insert(log.log_id);
    while (m_systemDelivered.size() > kSystemIdsKept) m_systemDelivered.erase(m_systemDelivered.begin());
    if (before < 0) return;
    // The last identifier never goes back (it is what the de-duplication of a reply compares).
    std::lock_guard<std::recursive_mutex> lock(HostLock());
    if (KYLHOSTDATA* host = HostLocked()) {
        if (host->LastLogID[KYLLOG_CAT_SYSTEM] < before) host->LastLogID[KYLLOG_CAT_SYSTEM] = before;
    }
}

int CKylMgrLogClient::OnKylMgrWebClient_Command(int32_t action, void* data) {
    if (action == KYLWEBACT_ID_GETLOGS) {
        m_exchangeAnswered = true;
        // The parser has already recorded these identifiers, so the list is queued even
        // during a pause (a session restart): dropped here, these logs would never come back.
        if (data && IsAttached()) {
            auto* logs = static_cast<KYLLOGLIST*>(data);
            DropReplayedSystemLogs(*logs);
            logs->trace.queuedUs = kyl::GetWallClockUs();
            if (!logs->empty()) Push(WORK_UPDATELOGS, false, logs);
        }
    }
    if (!IsRunning()) return 0;
    if (action != KYLWEBACT_ID_GETLOGS || !IsAttached()) return 1;
    Push(WORK_GETLOGS, false);
    return 1;
}

void CKylMgrLogClient::OnError(int32_t code, const char* text, int32_t action) {
    KYL_ERR("(%p), Error_%d", static_cast<void*>(this), code);
    m_exchangeAnswered = true;
    if (IsRunning()) Push(WORK_CONNECT, true);
}
