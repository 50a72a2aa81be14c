#pragma once
// What the log client reports: new logs, playback requests and the snapshots the operator
// asked for; with its bases it also carries
// the plate and photo reports of the image clients the log client owns. Defaults do nothing.

#include <cstdint>
#include <string>

#include "platform/Guid.h"
#include "webclient/KylMgrCarPlateClientCallback.h"
#include "webclient/KylMgrUsrPhotoClientCallback.h"
#include "webclient/LogRecords.h"

// A log's snapshot fetched for the program's own viewer.
struct KYLSNAPSHOTIMAGE {
    std::string fileName;  // as the log names it
    std::string title;     // the log's text; empty when the log is no longer known
    bool ok = false;       // false: nothing could be fetched (no log-in yet, no such image)
    std::string bytes;     // the image as the server sent it
};

class CKylMgrLogClientCallback : public CKylMgrCarPlateClientCallback, public CKylMgrUsrPhotoClientCallback {
public:
    ~CKylMgrLogClientCallback() override = default;

    virtual int32_t OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address, KYLLOGLIST logs) {
        return 0;
    }
    virtual int32_t OnPlaybackInfo(kyl::GUID hostGuid, std::string hostName, std::string address,
                                   KYLPLAYBACKINFO info) {
        return 0;
    }
    // Service thread: the answer to one RequestSnapshot, fetched or not.
    virtual int32_t OnSnapshot(kyl::GUID hostGuid, std::string hostName, std::string address,
                               KYLSNAPSHOTIMAGE image) {
        return 0;
    }
};
