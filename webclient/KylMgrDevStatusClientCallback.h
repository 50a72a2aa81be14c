#pragma once
// What the device status client reports to its owner. Defaults do nothing and return 0, so a
// receiver overrides only what it needs. Called on the client's worker thread with no lock
// of the host data held.

#include <cstdint>
#include <string>

#include "platform/Guid.h"
#include "webclient/DeviceList.h"

// The state of one host's connection as the device status client, which logs in, sees it.
enum class KYLCONNSTATE {
    none,
    connecting,         // a log-in is being sent
    loggedIn,           // log-in and client registration succeeded
    loginRefused,       // the server answered the log-in or registration with a failure
    connectionFailed,   // an exchange failed in the transport or with a server error
    pausedBeforeLogin,  // waiting before the next log-in
    stopped,            // the session stopped
    // A held poll (or the log-in after it) got no answer within its time-out: the server
    // accepts connections, or did, and says nothing (hung, suspended, or the path cut).
    // lastGoodMs is the time of the last answer.
    notAnswering,
};

struct KYLCONNSTATUS {
    KYLCONNSTATE state = KYLCONNSTATE::none;
    // loginRefused and a server error: the server's errcode; a transport failure: the
    // transport result (0 no connection, 2 time-out, 6 failure; notAnswering: 2).
    int32_t code = 0;
    std::string text;           // the server's errmsg, when it sent one
    int32_t failuresInRow = 0;  // failed or refused exchanges since the last good one
    int64_t sinceMs = 0;        // wall-clock ms: when this state began (a failure: the first in the row)
    int64_t lastGoodMs = 0;     // wall-clock ms of the last good exchange; 0 for none yet
};

class CKylMgrDevStatusClientCallback {
public:
    virtual ~CKylMgrDevStatusClientCallback() = default;

    // A full list or a list with status changes (see KYLDEVICELIST::fullList).
    virtual int32_t OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                                 KYLDEVICELIST devList) {
        return 0;
    }

    // The host's connection changed state. Delivered in order with the device lists; a
    // failure that repeats unchanged is reported again at most every kConnRepeatMs.
    virtual int32_t OnConnState(kyl::GUID hostGuid, std::string hostName, std::string address,
                                KYLCONNSTATUS status) {
        return 0;
    }
};
