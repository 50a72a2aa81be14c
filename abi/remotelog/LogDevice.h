#pragma once
// Which device and point a log names: a controller and door, an LPR unit and lane, or an IO box
// and point. The program's adapter, the log-list module and the device tree all read it here, so
// a row, its camera request and the tree node it selects can never name different devices.
#include <cstdint>

#include "abi/remotelog/RemoteLogRecords.h"

namespace remotelog {

// One of the five logs that name a device, as a log record carries it.
using LOGENTRY = decltype(LOGRECORD::log);

enum class LogDeviceKind { none, door, lane, io };

struct LOGDEVICE {
    LogDeviceKind kind = LogDeviceKind::none;
    int32_t deviceId = -1;  // controller, LPR unit or IO box
    int32_t pointId = -1;   // door, lane or IO point
};

LOGDEVICE LogDevice(const LOGENTRY& log);
// The device of a list's one log. A list of several kinds names the last of access, alarm,
// event, LPR, IO box that has a log; a list without any of them (system logs only) names none.
LOGDEVICE LogDevice(const KYLLOGLIST& logs);
// Writes deviceId and pointId into the fields LogDevice reads for the log's kind.
void SetLogDevice(LOGENTRY& log, int32_t deviceId, int32_t pointId);

}  // namespace remotelog
