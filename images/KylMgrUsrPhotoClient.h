#pragma once
// Downloads the card holder's photo of each access log into the host's photo folder and
// reports the file through OnUsrPhoto. One per host session, owned by its log client.

#include <atomic>
#include <cstddef>

#include "images/KylMgrImageClient.h"
#include "webclient/KylMgrUsrPhotoClientCallback.h"
#include "webclient/LogRecords.h"

class CKylMgrUsrPhotoClient : public CKylMgrImageClient {
public:
    // Attempts to open a photo file before the photo is given up, and the pause between.
    static constexpr int kSaveAttempts = 10;
    static constexpr int kSaveRetryPauseMs = 100;

    CKylMgrUsrPhotoClient();
    ~CKylMgrUsrPhotoClient() override;

    // Binds to the host session and the callback (not owned), prepares the photo folder,
    // the slot pool and both threads (started disabled). True when already initialised.
    bool Initial(KYLHOSTDATA* host, CKylMgrUsrPhotoClientCallback* callback);
    void Uninitial();

    // Log client thread: queues the download of the access log's ch_photo. False when
    // stopped, when the log names no photo, or when no slot is available.
    bool GetUsrPhoto(const KYLACCESSLOG& accessLog);

    // Writes the bytes unchanged to the photo folder under the last component of the slot's
    // image name; the slot's file path is set on success. Public for tests.
    bool SaveUsrPhoto(const char* data, size_t length, PSNAPSHOTINFO slot);

protected:
    bool SaveImage(const char* data, size_t length, PSNAPSHOTINFO slot) override;
    void OnBeforeDownload(PSNAPSHOTINFO slot) override;
    void OnImageReceived() override;
    void DeliverImage(PSNAPSHOTINFO slot) override;

private:
    std::atomic<CKylMgrUsrPhotoClientCallback*> m_callback{nullptr};  // owner writes; DoImg reads
};
