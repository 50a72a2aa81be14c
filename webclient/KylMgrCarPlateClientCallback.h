#pragma once
// What the car plate client reports: a cropped plate image. Default does nothing.

#include <cstdint>
#include <string>

#include "platform/Guid.h"

struct SNAPSHOTINFO;  // the image client's request slot

class CKylMgrCarPlateClientCallback {
public:
    virtual ~CKylMgrCarPlateClientCallback() = default;

    // slot and jpeg are valid only during the call; the receiver copies what it keeps.
    virtual int32_t OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address,
                               SNAPSHOTINFO* slot, const uint8_t* jpeg, uint32_t length) {
        return 0;
    }
};
