#pragma once
// Failure report slots of the device operation client. Defaults do nothing.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/Guid.h"

// One operation as the device tree hands it over.
//   action 6 (door):  devId = ctrl_id,  subDevId = dr_id,   value1 = door operation code
//   action 7 (lane):  devId = lpr_id,   subDevId = land_id, value1 = lane operation code
//   action 8 (IO box): devId = iobox_id, subDevId = io_id,  value1 = IO kind (1 output),
//                      value2 = IO operation code
struct KYLDEVOPREQ {
    int32_t action = 0;
    int32_t devId = 0;
    int32_t subDevId = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
};

class CKylMgrDevOpClientCallback {
public:
    virtual ~CKylMgrDevOpClientCallback() = default;

    virtual int32_t OnDevOpFail(kyl::GUID hostGuid, std::string hostName, std::string address,
                                int32_t value) {
        return 0;
    }
    // The same report with the request that failed, so the operator can be told which device
    // and which operation; by default the slot above with the request's action.
    virtual int32_t OnDevOpFailed(kyl::GUID hostGuid, std::string hostName, std::string address,
                                  KYLDEVOPREQ request) {
        return OnDevOpFail(hostGuid, std::move(hostName), std::move(address), request.action);
    }
};
