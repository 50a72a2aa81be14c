#pragma once
// What the user photo client reports: a stored photo file. Default does nothing.

#include <cstdint>
#include <string>

#include "platform/Guid.h"

struct SNAPSHOTINFO;  // the image client's request slot

class CKylMgrUsrPhotoClientCallback {
public:
    virtual ~CKylMgrUsrPhotoClientCallback() = default;

    // slot is valid only during the call (log id and file path are read from it).
    virtual int32_t OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                               SNAPSHOTINFO* slot) {
        return 0;
    }
};
