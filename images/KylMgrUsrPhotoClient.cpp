/*
 * Fetches one photo for each access log and reports the saved file through a callback. GetUsrPhoto
 * borrows a slot from the base class, fills it from the log and queues it; the same slot then
 * carries the request through the overridden steps that log, save and deliver it. Initial must
 * succeed before a photo can be requested. The callback pointer is shared between threads and
 * doubles as the sign that results are still wanted.
 */
#include "images/KylMgrUsrPhotoClient.h"

#include <chrono>
#include <thread>

#include "images/ImageFileName.h"
#include "images/ImageFileWrite.h"
#include "images/ImageFolders.h"

#define IMG_LOG(method, ...) LogLine(::kyl::LogKind::info, method, __LINE__, __VA_ARGS__)
#define IMG_ERR(method, ...) LogLine(::kyl::LogKind::error, method, __LINE__, __VA_ARGS__)

CKylMgrUsrPhotoClient::CKylMgrUsrPhotoClient()
    : CKylMgrImageClient("CKylMgrUsrPhotoClient", "KylMgrUsrPhotoClient", KYLWEBACT_ID_GETUSRPHOTO) {}

// Stops the client while this class's overrides still exist; in the base destructor virtual calls
// would no longer reach them.
CKylMgrUsrPhotoClient::~CKylMgrUsrPhotoClient() { Uninitial(); }

bool CKylMgrUsrPhotoClient::Initial(KYLHOSTDATA* host, CKylMgrUsrPhotoClientCallback* callback) {
    if (IsInitialisedClient()) return true;
    if (!host || !callback) {
        IMG_ERR("Initial", "Fail!");
        return false;
    }
    // Set before InitialImageClient because that call starts the threads that read it; taken back
    // if the start fails.
    m_callback = callback;
    if (!InitialImageClient(host, GetUserPhotoBaseFolder())) {
        m_callback = nullptr;
        return false;
    }
    return true;
}

void CKylMgrUsrPhotoClient::Uninitial() {
    // Cleared first, so a delivery that begins during the shutdown finds no callback and returns.
    m_callback = nullptr;
    CKylMgrImageClient::Uninitial();
}

bool CKylMgrUsrPhotoClient::GetUsrPhoto(const KYLACCESSLOG& accessLog) {
    if (!IsRunning()) return false;
    if (accessLog.ch_photo.empty()) {
        IMG_ERR("GetUsrPhoto", "Access Log {ch_photo} Empty!");
        return false;
    }
    IMG_LOG("GetUsrPhoto", "(logId_%d, %s)", accessLog.log_id, accessLog.ch_photo.c_str());
    PSNAPSHOTINFO slot = GetSpareSnapshotInfo();
    if (!slot) return false;
    slot->imageName = accessLog.ch_photo;
    slot->logTime = accessLog.log_time;
    slot->logId = accessLog.log_id;
    return QueueDownload(slot);
}

void CKylMgrUsrPhotoClient::OnBeforeDownload(PSNAPSHOTINFO slot) {
    IMG_LOG("DoWork", "(%p), WORK_GETIMG (logId_%d, %s)", static_cast<void*>(this), slot->logId,
            slot->imageName.c_str());
}

void CKylMgrUsrPhotoClient::OnImageReceived() {
    IMG_LOG("OnKylMgrWebClient_Command", "KYLWEBACT_ID_GETUSRPHOTO");
}

bool CKylMgrUsrPhotoClient::SaveImage(const char* data, size_t length, PSNAPSHOTINFO slot) {
    return SaveUsrPhoto(data, length, slot);
}

bool CKylMgrUsrPhotoClient::SaveUsrPhoto(const char* data, size_t length, PSNAPSHOTINFO slot) {
    if (!data || length == 0 || !slot) {
        IMG_ERR("SaveUsrPhoto", "(%p)", static_cast<void*>(this));
        return false;
    }
    // A failed save must leave an empty path, not that of an earlier file.
    slot->filePath.clear();
    const std::string folder = GetFolder();
    const std::string path = folder.empty() ? std::string() : ImageFilePath(folder, slot->imageName);
    if (path.empty()) {
        IMG_ERR("SaveUsrPhoto", "(%p) Name %s Refused!", static_cast<void*>(this), slot->imageName.c_str());
        return false;
    }
    // With 10 attempts and 100 ms between them, a file that cannot be written blocks the calling
    // thread for at least 900 ms; no pause follows the last attempt.
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        if (WriteImageFileReplacing(path, data, length)) {
            slot->filePath = path;
            IMG_LOG("SaveUsrPhoto", "Save %s", path.c_str());
            return true;
        }
        IMG_ERR("SaveUsrPhoto", "(%p) Open %s Fail!", static_cast<void*>(this), path.c_str());
        if (attempt + 1 < kSaveAttempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(kSaveRetryPauseMs));
    }
    return false;
}

void CKylMgrUsrPhotoClient::DeliverImage(PSNAPSHOTINFO slot) {
    // Loaded once, so the null test and the call use the same pointer even if Uninitial clears the
    // member in between.
    CKylMgrUsrPhotoClientCallback* callback = m_callback.load();
    if (!IsAttached() || !IsRunning() || !callback) return;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return;
    // An exception from the callback ends here and is logged, so it cannot unwind into the thread
    // that delivers images.
    try {
        callback->OnUsrPhoto(info.HostGUID, info.HostName, info.Address, slot);
    } catch (...) {
        IMG_ERR("DoWork", "(%p) OnUsrPhoto failed", static_cast<void*>(this));
    }
}
