#pragma once
// The block of data every web-service client of one host shares: connection data, log-in
// token and client GUID, the device list and the last log identifiers.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "metrics/HostMetrics.h"
#include "platform/Guid.h"
#include "webclient/DeviceList.h"
#include "webclient/ExchangeTimeouts.h"

// Connection data of one host; a plain value type copied whole into and out of the session.
struct KYLHOSTCONNINFO {
    std::string HostName;
    kyl::GUID HostGUID;
    std::string Address;
    uint16_t wWebPort = 80;
    uint16_t wDataPort = 443;  // carried for the host record; no client reads it
    std::string LoginID;
    std::string LoginPW;
    std::string Token;             // set by a log-in, cleared by a log-out
    std::string ClientGUID;        // set by the client registration, cleared by a log-out
    KYLEXCHANGETIMEOUTS Timeouts;  // from the settings file; defaults otherwise

    void Reset();
};

// Last log identifiers, in the order the log replies use.
constexpr int KYLHOST_LASTLOGID_COUNT = 6;

struct KYLHOSTDATA {
    KYLHOSTDATA();
    ~KYLHOSTDATA();
    KYLHOSTDATA(const KYLHOSTDATA&) = delete;
    KYLHOSTDATA& operator=(const KYLHOSTDATA&) = delete;

    // Strings empty, GUID zero, ports 80 and 443, device list emptied, last log ids -1.
    void Reset();
    // A copy of the connection data taken under csData; never hold csData across a network call.
    KYLHOSTCONNINFO CopyConnInfo();
    // Replaces the whole connection data under csData (session start or restart); the
    // figures take the host's name and GUID as their labels.
    void SetConnInfo(const KYLHOSTCONNINFO& info);

    // Guards ConnInfo. Re-entrant; taken after a client's host-pointer lock, never before it.
    std::recursive_mutex csData;
    // Kept for the layout the session expects; no operation takes it.
    std::recursive_mutex csSecond;
    KYLHOSTCONNINFO ConnInfo;  // guarded by csData
    // Written only by the device status client's polling thread under that client's
    // host-pointer lock; every other reader works on a copy.
    KYLDEVICELIST DevList;
    // Access, alarm, event, LPR, system, IO box; read and written by the log client under
    // its host-pointer lock.
    int32_t LastLogID[KYLHOST_LASTLOGID_COUNT];
    // The host's figures for the site's monitoring, listed in the process's registry while
    // the session exists. Set once by the constructor; the figures themselves are atomics.
    const std::shared_ptr<CHostMetrics> Metrics;
};
