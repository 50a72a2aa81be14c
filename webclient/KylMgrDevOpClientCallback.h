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

// How one operation ended, as far as this program can know: the server's words when it
// answered, the transport's result when it did not. Nothing here is shown as it stands; the
// window turns it into the operator's language.
struct KYLDEVOPRESULT {
    enum class Kind {
        none,
        accepted,   // the server answered success
        refused,    // the server answered failure: errcode and errmsg below
        transport,  // no usable exchange: transportResult is the transport's code (0, 2, 6...)
        badReply,   // the server answered something that is not a reply
        notSent,    // nothing went out: no session with the server yet, or no such operation
        notQueued,  // the host's session was gone or stopped when the operator chose it
    };
    Kind kind = Kind::none;
    int32_t errcode = 0;  // refused: the reply's errcode (1 when the reply has none)
    std::string errmsg;   // refused: the reply's errmsg, as the server sent it
    int32_t transportResult = 0;
    bool operator==(const KYLDEVOPRESULT&) const = default;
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
    // Every operation's end, carried out or not, with why; by default a failure goes to the
    // slot above and a success is not reported.
    virtual int32_t OnDevOpResult(kyl::GUID hostGuid, std::string hostName, std::string address,
                                  KYLDEVOPREQ request, KYLDEVOPRESULT result) {
        if (result.kind == KYLDEVOPRESULT::Kind::accepted) return 0;
        return OnDevOpFailed(hostGuid, std::move(hostName), std::move(address), request);
    }
};
