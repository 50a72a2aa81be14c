#pragma once
// What the device status client reports to its owner. Defaults do nothing and return 0, so a
// receiver overrides only what it needs. Called on the client's worker thread with no lock
// of the host data held.

#include <cstdint>
#include <string>

#include "platform/Guid.h"
#include "webclient/DeviceList.h"

class CKylMgrDevStatusClientCallback {
public:
    virtual ~CKylMgrDevStatusClientCallback() = default;

    // A full list or a list with status changes (see KYLDEVICELIST::fullList).
    virtual int32_t OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                                 KYLDEVICELIST devList) {
        return 0;
    }
};
