/*
 * Produces plate JPEGs in steps tied together by one pooled slot. GetCarPlateImage copies the
 * log's image name and rectangle into the slot and queues it. The download thread then calls
 * SaveImage, which stores the snapshot and records its path in the slot. The hand-over thread
 * calls DeliverImage, which reads that file back, crops it, passes the bytes to the callback and
 * unlinks the file. Requests are refused unless the client is running.
 */
#include "images/KylMgrCarPlateClient.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "images/ImageFileName.h"
#include "images/ImageFileWrite.h"
#include "images/ImageFolders.h"
#include "images/PlateCrop.h"

#define IMG_ERR(method, ...) LogLine(::kyl::LogKind::error, method, __LINE__, __VA_ARGS__)

CKylMgrCarPlateClient::CKylMgrCarPlateClient()
    : CKylMgrImageClient("CKylMgrCarPlateClient", "KylMgrCarPlateClient", KYLWEBACT_ID_GETIMG) {}

// Stops the threads while the SaveImage and DeliverImage overrides still exist; in the base
// destructor both would be pure virtual.
CKylMgrCarPlateClient::~CKylMgrCarPlateClient() { Uninitial(); }

bool CKylMgrCarPlateClient::Initial(KYLHOSTDATA* host, CKylMgrCarPlateClientCallback* callback) {
    if (IsInitialisedClient()) return true;
    if (!host || !callback) {
        IMG_ERR("Initial", "Fail!");
        return false;
    }
    // Stored before the base starts the hand-over thread, which reads it, and taken back if that
    // start-up fails.
    m_callback = callback;
    if (!InitialImageClient(host, GetSnapshotBaseFolder())) {
        m_callback = nullptr;
        return false;
    }
    return true;
}

void CKylMgrCarPlateClient::Uninitial() {
    // Cleared first, so deliveries that begin from now on skip OnCarPlate. One that has already
    // loaded the pointer may still use it, so the callback object must outlive this call.
    m_callback = nullptr;
    CKylMgrImageClient::Uninitial();
}

bool CKylMgrCarPlateClient::GetCarPlateImage(const KYLLPRLOG& lprLog) {
    if (!IsRunning()) return false;
    if (lprLog.log_snapshot1.empty()) {
        IMG_ERR("GetCarPlateImage", "LPR Log {log_snapshot1} Empty!");
        return false;
    }
    // From here the slot must go back to the pool; QueueDownload releases it itself on failure, so
    // no path below does.
    PSNAPSHOTINFO slot = GetSpareSnapshotInfo();
    if (!slot) return false;
    slot->imageName = lprLog.log_snapshot1;
    slot->logTime = lprLog.log_time;
    slot->logId = lprLog.log_id;
    slot->left = lprLog.log_plate_left;
    slot->right = lprLog.log_plate_right;
    slot->top = lprLog.log_plate_top;
    slot->bottom = lprLog.log_plate_bottom;
    return QueueDownload(slot);
}

bool CKylMgrCarPlateClient::SaveImage(const char* data, size_t length, PSNAPSHOTINFO slot) {
    return SaveSnapshot(data, length, slot);
}

bool CKylMgrCarPlateClient::SaveSnapshot(const char* data, size_t length, PSNAPSHOTINFO slot) {
    if (!data || length == 0 || !slot) {
        IMG_ERR("SaveSnapshot", "(%p)", static_cast<void*>(this));
        return false;
    }
    // Slots are reused: a path left from an earlier request must not survive a failed save.
    slot->filePath.clear();
    const std::string folder = GetFolder();
    // With an empty folder, "a.jpg" would become "/a.jpg" in the root directory, so that case is
    // refused.
    const std::string path = folder.empty() ? std::string() : ImageFilePath(folder, slot->imageName);
    if (path.empty() || !WriteImageFileReplacing(path, data, length)) {
        IMG_ERR("SaveSnapshot", "(%p)", static_cast<void*>(this));
        return false;
    }
    slot->filePath = path;
    return true;
}

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool CKylMgrCarPlateClient::GetCarPlateImg(PSNAPSHOTINFO slot, std::vector<uint8_t>& buffer,
                                           uint32_t& length) {
    buffer.clear();
    length = 0;
    if (!slot || !IsRegularFile(slot->filePath)) {
        IMG_ERR("GetCarPlateImg", "Snapshot Filepath Not Exist!");
        return false;
    }
    std::vector<uint8_t> snapshot;
    if (!ReadWholeFile(slot->filePath, snapshot)) {
        IMG_ERR("GetCarPlateImg", "ImgSnapshot Load Fail! %s", slot->filePath.c_str());
        return false;
    }
    const PLATERECT rect{slot->left, slot->right, slot->top, slot->bottom};
    PLATECROPRESULT crop = CropPlateJpeg(snapshot.data(), snapshot.size(), rect);
    switch (crop.status) {
        case PlateCropStatus::ok: break;
        case PlateCropStatus::createFail:
            IMG_ERR("GetCarPlateImg", "imgCarPlate Image Creat Fail! (%d,%d,%d,%d)", crop.px.leftPx,
                    crop.px.rightPx, crop.px.topPx, crop.px.bottomPx);
            return false;
        case PlateCropStatus::encodeFail:
            IMG_ERR("GetCarPlateImg", "imgCarPlate OutputImageBuf Fail!");
            return false;
        default: IMG_ERR("GetCarPlateImg", "ImgSnapshot Load Fail! %s", slot->filePath.c_str()); return false;
    }
    // The limit leaves room for the slack: at most 4294967295 - 16 = 4294967279 bytes, so length
    // plus slack still fits 32 bits.
    if (crop.jpeg.empty() || crop.jpeg.size() > UINT32_MAX - kPlateBufferSlack) {
        IMG_ERR("GetCarPlateImg", "imgCarPlate OutputImageBuf Fail!");
        return false;
    }
    // Taken before the padding is added: a 5000-byte JPEG gives length 5000 and a buffer of 5016.
    length = static_cast<uint32_t>(crop.jpeg.size());
    crop.jpeg.resize(crop.jpeg.size() + kPlateBufferSlack, 0);
    buffer = std::move(crop.jpeg);
    return true;
}

void CKylMgrCarPlateClient::DeliverImage(PSNAPSHOTINFO slot) {
    // Loaded once, so Uninitial cannot null the pointer between the test and the call.
    CKylMgrCarPlateClientCallback* callback = m_callback.load();
    if (IsAttached() && IsRunning() && callback) {
        std::vector<uint8_t> jpeg;
        uint32_t length = 0;
        KYLHOSTCONNINFO info;
        if (GetCarPlateImg(slot, jpeg, length) && CopyHostConnInfo(info)) {
            try {
                // The bytes belong to a local vector and the slot is released after this method,
                // so both pointers are good only during the call.
                callback->OnCarPlate(info.HostGUID, info.HostName, info.Address, slot, jpeg.data(), length);
            } catch (...) {
                IMG_ERR("DoWork", "(%p) OnCarPlate failed", static_cast<void*>(this));
            }
        }
    }
    // The snapshot lives only between its download and here.
    if (!slot->filePath.empty()) ::unlink(slot->filePath.c_str());
}
