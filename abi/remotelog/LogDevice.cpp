#include "abi/remotelog/LogDevice.h"

#include <type_traits>
#include <variant>

namespace remotelog {

namespace {

// The one place that says which fields of each kind name its device.
template <typename Log>
struct DEVICEFIELDS {
    LogDeviceKind kind;
    decltype(&Log::log_id) device;
    decltype(&Log::log_id) point;
};

constexpr DEVICEFIELDS<KYLACCESSLOG> FieldsOf(const KYLACCESSLOG*) {
    return {LogDeviceKind::door, &KYLACCESSLOG::log_controller_id, &KYLACCESSLOG::log_door_id};
}
constexpr DEVICEFIELDS<KYLALARMLOG> FieldsOf(const KYLALARMLOG*) {
    return {LogDeviceKind::door, &KYLALARMLOG::log_controller_id, &KYLALARMLOG::log_door_id};
}
constexpr DEVICEFIELDS<KYLEVENTLOG> FieldsOf(const KYLEVENTLOG*) {
    return {LogDeviceKind::door, &KYLEVENTLOG::log_controller_id, &KYLEVENTLOG::log_door_id};
}
constexpr DEVICEFIELDS<KYLLPRLOG> FieldsOf(const KYLLPRLOG*) {
    return {LogDeviceKind::lane, &KYLLPRLOG::log_lpr_id, &KYLLPRLOG::log_lane_id};
}
constexpr DEVICEFIELDS<KYLIOBOXLOG> FieldsOf(const KYLIOBOXLOG*) {
    return {LogDeviceKind::io, &KYLIOBOXLOG::log_iobox_id, &KYLIOBOXLOG::log_io_id};
}

template <typename Log>
constexpr auto kFields = FieldsOf(static_cast<const Log*>(nullptr));

template <typename Log>
LOGDEVICE Read(const Log& log) {
    return {kFields<Log>.kind, log.*kFields<Log>.device, log.*kFields<Log>.point};
}

}  // namespace

LOGDEVICE LogDevice(const LOGENTRY& log) {
    return std::visit([](const auto& l) { return Read(l); }, log);
}

LOGDEVICE LogDevice(const KYLLOGLIST& logs) {
    LOGDEVICE device;
    if (!logs.access.empty()) device = Read(logs.access[0]);
    if (!logs.alarm.empty()) device = Read(logs.alarm[0]);
    if (!logs.event.empty()) device = Read(logs.event[0]);
    if (!logs.lpr.empty()) device = Read(logs.lpr[0]);
    if (!logs.iobox.empty()) device = Read(logs.iobox[0]);
    return device;
}

void SetLogDevice(LOGENTRY& log, int32_t deviceId, int32_t pointId) {
    std::visit(
        [&](auto& l) {
            using Log = std::decay_t<decltype(l)>;
            l.*kFields<Log>.device = deviceId;
            l.*kFields<Log>.point = pointId;
        },
        log);
}

}  // namespace remotelog
