#pragma once
// Turns the first snapshot of each LPR log into a small JPEG of the number plate: downloads
// the snapshot into the host's snapshot folder, crops the plate rectangle, hands the JPEG
// bytes over through OnCarPlate and deletes the snapshot. One per host session, owned by
// its log client.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "images/KylMgrImageClient.h"
#include "webclient/KylMgrCarPlateClientCallback.h"
#include "webclient/LogRecords.h"

class CKylMgrCarPlateClient : public CKylMgrImageClient {
public:
    // Zero bytes kept after the JPEG data in the plate buffer.
    static constexpr size_t kPlateBufferSlack = 16;

    CKylMgrCarPlateClient();
    ~CKylMgrCarPlateClient() override;

    // Binds to the host session and the callback (not owned), prepares the snapshot folder,
    // the slot pool and both threads (started disabled). True when already initialised.
    bool Initial(KYLHOSTDATA* host, CKylMgrCarPlateClientCallback* callback);
    void Uninitial();

    // Log client thread: queues the download of the LPR log's first snapshot with its plate
    // rectangle. False when stopped, when the log names no snapshot, or when no slot is
    // available.
    bool GetCarPlateImage(const KYLLPRLOG& lprLog);

    // One attempt to write the snapshot into the snapshot folder; public for tests.
    bool SaveSnapshot(const char* data, size_t length, PSNAPSHOTINFO slot);
    // Crops the plate out of the saved snapshot at the slot's file path. On success buffer
    // holds one JPEG file followed by kPlateBufferSlack zero bytes and length is the JPEG's
    // length. Public for tests.
    bool GetCarPlateImg(PSNAPSHOTINFO slot, std::vector<uint8_t>& buffer, uint32_t& length);

protected:
    bool SaveImage(const char* data, size_t length, PSNAPSHOTINFO slot) override;
    void DeliverImage(PSNAPSHOTINFO slot) override;

private:
    std::atomic<CKylMgrCarPlateClientCallback*> m_callback{nullptr};  // owner writes; DoImg reads
};
