#include "images/KylMgrImageClient.h"

#include <cstdio>
#include <exception>
#include <new>

#include "images/ImageFileName.h"
#include "images/ImageLimits.h"
#include "platform/SysInfo.h"

CKylMgrImageClient::CKylMgrImageClient(const char* className, const char* threadPrefix, int32_t action)
    : m_className(className), m_threadPrefix(threadPrefix), m_action(action) {}

CKylMgrImageClient::~CKylMgrImageClient() {
    // Subclasses tear down in their own destructor, while their hooks still exist; this only
    // catches a client that was never bound.
    Uninitial();
}

void CKylMgrImageClient::LogLine(kyl::LogKind kind, const char* method, int line, const char* fmt, ...) {
    if (!kyl::DebugLinesEnabled()) return;
    char name[128];
    std::snprintf(name, sizeof name, "%s::%s", m_className, method);
    char msg[4098];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (n < 0) msg[0] = '\0';
    kyl::DebugLine(kind, name, line, "%s", msg);
}

#define IMG_LOG(method, ...) LogLine(::kyl::LogKind::info, method, __LINE__, __VA_ARGS__)
#define IMG_ERR(method, ...) LogLine(::kyl::LogKind::error, method, __LINE__, __VA_ARGS__)

std::string CKylMgrImageClient::GetFolder() {
    std::lock_guard<std::mutex> lock(m_folderLock);
    return m_folder;
}

bool CKylMgrImageClient::InitialImageClient(KYLHOSTDATA* host, const std::string& baseFolder) {
    if (!CKylMgrWebClient::Initial(host)) {
        IMG_ERR("Initial", "Fail!");
        return false;
    }
    KYLHOSTCONNINFO info;
    CopyHostConnInfo(info);
    // Without a base folder the host folder would land in the working directory; leave it
    // empty instead, and the save step refuses.
    std::string folder;
    if (!baseFolder.empty()) {
        folder = HostImageFolder(baseFolder, info.HostGUID);
        kyl::CreateDirectoryOneLevel(folder);
    }
    {
        std::lock_guard<std::mutex> lock(m_folderLock);
        m_folder = folder;
    }
    m_state.SetClosed(false);
    if (host && host->Metrics) {
        CHostMetrics& m = *host->Metrics;
        m_pool.SetInUseGauge(std::shared_ptr<std::atomic<int64_t>>(
            host->Metrics, m_action == KYLWEBACT_ID_GETUSRPHOTO ? &m.PhotoBacklog() : &m.PlateBacklog()));
    }
    if (!m_pool.Prepare()) {
        IMG_ERR("Initial", "Fail!");
        CKylMgrWebClient::Uninitial();
        return false;
    }
    // Images follow their logs; they must never take the CPU from the next alarm's text.
    m_getImgThread.SetLowPriority(true);
    m_doImgThread.SetLowPriority(true);
    if (!m_getImgThread.Start(m_threadPrefix + "_GetImg", this, &WorkProc, kThreadTickMs) ||
        !m_doImgThread.Start(m_threadPrefix + "_DoImg", this, &WorkProc, kThreadTickMs)) {
        IMG_ERR("Initial", "Fail!");
        m_getImgThread.Stop();
        m_doImgThread.Stop();
        m_pool.Clear();
        CKylMgrWebClient::Uninitial();
        return false;
    }
    m_clientInitialised = true;
    return true;
}

void CKylMgrImageClient::Start() {
    if (!m_clientInitialised) return;
    m_state.SetRunning(true);
    m_getImgThread.SetEnabled(true);
    m_doImgThread.SetEnabled(true);
    PushWork(WORK_CONNECT, nullptr, true);
}

void CKylMgrImageClient::Pause() {
    m_state.SetRunning(false);
    m_getImgThread.SetEnabled(false);
    m_doImgThread.SetEnabled(false);
}

void CKylMgrImageClient::Uninitial() {
    if (!m_clientInitialised) return;
    m_state.SetClosed(true);
    Disconnect();
    Unbind();
    DrainAndStop(m_getImgThread);
    DrainAndStop(m_doImgThread);
    m_pool.Clear();
    // The request records go last: no request of this client can be running now.
    CKylMgrWebClient::Uninitial();
    m_clientInitialised = false;
}

void CKylMgrImageClient::DrainAndStop(CWorkerThread& thread) {
    thread.SetEnabled(false);
    DeleteQueuedWork<WorkItem>(thread);
    thread.Stop();
    // A procedure that was running may have queued its item again before it returned.
    DeleteQueuedWork<WorkItem>(thread);
}

PSNAPSHOTINFO CKylMgrImageClient::GetSpareSnapshotInfo() {
    PSNAPSHOTINFO slot = m_pool.Take();
    if (!slot) IMG_ERR("GetSpareSnapshotInfo", "No PSNAPSHOTINFO");
    return slot;
}

void CKylMgrImageClient::ReleaseSnapshotInfo(PSNAPSHOTINFO slot) { m_pool.Release(slot); }

bool CKylMgrImageClient::PushWork(int32_t kind, PSNAPSHOTINFO slot, bool front) {
    WorkItem* item = new (std::nothrow) WorkItem{this, kind, slot};
    if (!item) return false;
    CWorkerThread& thread = kind == WORK_DOIMG ? m_doImgThread : m_getImgThread;
    if (!thread.PushWork(item, front)) {
        delete item;
        return false;
    }
    return true;
}

bool CKylMgrImageClient::QueueDownload(PSNAPSHOTINFO slot) {
    if (PushWork(WORK_GETIMG, slot, false)) return true;
    ReleaseSnapshotInfo(slot);
    return false;
}

void CKylMgrImageClient::WorkProc(int kind, void* owner, void* item) {
    if (kind != CWorkerThread::kWorkItem || !item) return;
    auto* work = static_cast<WorkItem*>(item);
    CKylMgrImageClient* client = work->client ? work->client : static_cast<CKylMgrImageClient*>(owner);
    try {
        client->DoWork(work);
    } catch (const std::exception& e) {
        client->IMG_ERR("DoWork", "(%p) work %d dropped (%s)", static_cast<void*>(client), work->kind,
                        e.what());
    } catch (...) {
        client->IMG_ERR("DoWork", "(%p) work %d dropped", static_cast<void*>(client), work->kind);
    }
}

void CKylMgrImageClient::DoWork(WorkItem* item) {
    switch (item->kind) {
        case WORK_CONNECT:
            DoConnect();
            delete item;
            break;
        case WORK_GETIMG:
            DoGetImg(item);  // keeps the item when it goes back to the queue
            break;
        case WORK_DOIMG: DoDoImg(item); break;
        default: delete item; break;
    }
}

void CKylMgrImageClient::DoConnect() {
    if (!IsRunning()) return;
    for (;;) {
        if (!IsAttached() || m_state.IsClosed()) return;
        if (IsConnected()) {
            Disconnect();
            m_state.WaitWhileRunning(kReconnectPauseMs);
        }
        if (IsRunning()) {
            Connect();
            return;
        }
        // Stopped during the pause: a new start within the second carries on here.
        if (!m_state.WaitForRunning(kReconnectPauseMs)) return;
    }
}

void CKylMgrImageClient::DoGetImg(WorkItem* item) {
    PSNAPSHOTINFO slot = item->slot;
    if (!slot || !IsAttached() || !IsRunning() || slot->imageName.empty()) {
        ReleaseSnapshotInfo(slot);
        delete item;
        return;
    }
    OnBeforeDownload(slot);
    m_slotHandled = false;
    m_errorReported = false;
    m_tooLarge = false;
    const bool sent = DownloadImage(m_action, slot->imageName.c_str(), slot);
    if (m_slotHandled) {  // saved and handed on, or given up by the save step
        delete item;
        return;
    }
    if (m_tooLarge) {
        // The same name would bring the same bytes again: given up, not retried.
        IMG_ERR("DoWork", "(%p) image refused (logId_%d, %s): more than %zu bytes", static_cast<void*>(this),
                slot->logId, slot->imageName.c_str(), CKylMgrWebClient::kMaxImageBytes);
        ReleaseSnapshotInfo(slot);
        delete item;
        return;
    }
    if (!IsRunning() || !IsAttached()) {
        // Stopped while the download ran: the bytes (if any) were not kept.
        ReleaseSnapshotInfo(slot);
        delete item;
        return;
    }
    if (sent) {
        // The exchange ended without a body to save: the server kept answering "not found"
        // (or sent nothing). Same road as a failed download: reconnect, then try again.
        IMG_ERR("DoWork", "(%p), no image (logId_%d, %s)", static_cast<void*>(this), slot->logId,
                slot->imageName.c_str());
        PushWork(WORK_CONNECT, nullptr, true);
    } else if (!m_errorReported) {
        // Nothing was sent (no token yet, no free request record): no reconnect paces the
        // retry, so pause here rather than spin.
        m_state.WaitWhileRunning(kUnsentRetryPauseMs);
    }
    if (!m_getImgThread.PushWork(item, false)) {
        ReleaseSnapshotInfo(slot);
        delete item;
    }
}

void CKylMgrImageClient::DoDoImg(WorkItem* item) {
    PSNAPSHOTINFO slot = item->slot;
    delete item;
    if (!slot) return;
    try {
        DeliverImage(slot);
    } catch (...) {
        ReleaseSnapshotInfo(slot);
        throw;
    }
    ReleaseSnapshotInfo(slot);
}

int CKylMgrImageClient::OnKylMgrWebClient_Command(int32_t action, void* data) {
    if (!IsRunning()) return 0;
    if (action != m_action || !data) return 1;
    OnImageReceived();
    const auto* reply = static_cast<const KYLIMGREPLY*>(data);
    auto* slot = static_cast<PSNAPSHOTINFO>(reply->reqData);
    m_slotHandled = true;
    // Refused before it reaches the disk, the log list or a decoder.
    if (const std::string refused = CheckImageBytes(reply->data, reply->length); !refused.empty()) {
        IMG_ERR("OnKylMgrWebClient_Command", "(%p) image refused (logId_%d, %s): %s", static_cast<void*>(this),
                slot ? slot->logId : 0, slot ? slot->imageName.c_str() : "", refused.c_str());
        ReleaseSnapshotInfo(slot);
        return 1;
    }
    if (SaveImage(reply->data, reply->length, slot)) {
        if (!PushWork(WORK_DOIMG, slot, false)) ReleaseSnapshotInfo(slot);
    } else {
        ReleaseSnapshotInfo(slot);
    }
    return 1;
}

void CKylMgrImageClient::OnError(int32_t code, const char* text, int32_t action) {
    m_errorReported = true;
    IMG_ERR("OnError", "(%p), Error_%d", static_cast<void*>(this), code);
    if (code == CWebClient::kResultTooLarge) {
        // The server answered; the picture itself is refused, and no reconnect would help.
        m_tooLarge = true;
        return;
    }
    if (IsRunning()) PushWork(WORK_CONNECT, nullptr, true);
}
