#pragma once
// What the log client reports: new logs and playback requests; with its bases it also carries
// the plate and photo reports of the image clients the log client owns. Defaults do nothing.

#include <cstdint>
#include <string>

#include "platform/Guid.h"
#include "webclient/KylMgrCarPlateClientCallback.h"
#include "webclient/KylMgrUsrPhotoClientCallback.h"
#include "webclient/LogRecords.h"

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
};
