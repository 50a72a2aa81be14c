#pragma once
// Failure report slot of the device operation client. Default does nothing.

#include <cstdint>
#include <string>

#include "platform/Guid.h"

class CKylMgrDevOpClientCallback {
public:
    virtual ~CKylMgrDevOpClientCallback() = default;

    virtual int32_t OnDevOpFail(kyl::GUID hostGuid, std::string hostName, std::string address,
                                int32_t value) {
        return 0;
    }
};
