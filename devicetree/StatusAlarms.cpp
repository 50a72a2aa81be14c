/*
 * Turns door flags and host connection states into status alarm records. For doors, DoorMaskToSend
 * compares the masks before and after, and DoorAlarmRecord wraps a mask that is due;
 * HostStatusAlarm does both steps for a host against the mask last sent. A record carries the full
 * mask and its bits' texts, so it can be read without earlier ones. Finished records gather in
 * CStatusAlarmBatch, whose destructor passes them on.
 */
#include "devicetree/StatusAlarms.h"

#include <utility>

namespace {

std::string TextOr(const KYLTEXTFN& text, const char* key, const char* fallback) {
    std::string t = text ? text(key) : std::string();
    return t.empty() ? std::string(fallback) : t;
}

}  // namespace

// The array order fixes the bit numbers: forced open (bit 1) and held open (bit 5) give 2 + 32 =
// 34. Access denied and open are left out, so a change in those alone sends nothing.
uint32_t DoorAlarmMask(const DOORFLAGS& f) {
    const bool bits[remotelog::kDoorAlarmFlags] = {f.alarm, f.forcedOpen, f.duress,     f.depredation,
                                                   f.fire,  f.heldOpen,   f.tailgating, f.urgentCode};
    uint32_t mask = 0;
    for (int i = 0; i < remotelog::kDoorAlarmFlags; ++i)
        if (bits[i]) mask |= 1u << i;
    return mask;
}

std::optional<uint32_t> DoorMaskToSend(const DOORFLAGS& before, const DOORFLAGS& after, bool firstList) {
    const uint32_t mask = DoorAlarmMask(after);
    if (!firstList && mask == DoorAlarmMask(before)) return std::nullopt;
    return mask;
}

DOORBITTEXTS DoorBitTexts(const KYLTEXTFN& text) {
    DOORBITTEXTS texts;
    for (int i = 0; i < remotelog::kDoorAlarmFlags; ++i) texts[size_t(i)] = DoorAlarmFlagText(i, text);
    return texts;
}

remotelog::STATUSALARM DoorAlarmRecord(const DOORALARMSOURCE& source, uint32_t mask,
                                       const DOORBITTEXTS& bitText) {
    remotelog::STATUSALARM a;
    a.kind = remotelog::StatusAlarmKind::door;
    a.host = source.host;
    a.deviceId = source.ctrlId;
    a.pointId = source.doorId;
    a.mask = mask;
    a.server = source.server;
    a.device = source.controller;
    a.point = source.door;
    for (int i = 0; i < remotelog::kDoorAlarmFlags; ++i) a.bitText[i] = bitText[size_t(i)];
    return a;
}

std::optional<uint32_t> HostAlarmMask(KYLCONNSTATE state) {
    switch (state) {
        case KYLCONNSTATE::loggedIn: return 0u;
        case KYLCONNSTATE::notAnswering: return kHostAlarmNotAnswering;
        case KYLCONNSTATE::connectionFailed: return kHostAlarmLost;
        case KYLCONNSTATE::loginRefused: return kHostAlarmRefused;
        default: return std::nullopt;
    }
}

std::optional<remotelog::STATUSALARM> HostStatusAlarm(const kyl::GUID& host, const std::string& server,
                                                      const KYLCONNSTATUS& status, int64_t lastSent,
                                                      const KYLTEXTFN& text) {
    const std::optional<uint32_t> mask = HostAlarmMask(status.state);
    // Compared in 64 bits, so -1 for nothing sent yet differs from any 32-bit mask.
    if (!mask || int64_t(*mask) == lastSent) return std::nullopt;
    remotelog::STATUSALARM a;
    a.kind = remotelog::StatusAlarmKind::host;
    a.host = host;
    a.mask = *mask;
    a.server = server;
    a.bitText[0] = TextOr(text, "IDS_ALARM_HOST_NOT_ANSWERING", "Not answering");
    a.bitText[1] = TextOr(text, "IDS_ALARM_HOST_LOST", "Lost");
    a.bitText[2] = TextOr(text, "IDS_ALARM_HOST_LOGIN_REFUSED", "Log-in refused");
    // HostAlarmMask sets at most one bit, so at most one text lands here: mask 2 with the server
    // message "timeout" gives "Lost: timeout", while mask 0 gets no reason.
    for (int i = 0; i < 3; ++i)
        if (*mask & (1u << i)) a.reason = a.bitText[i];
    if (*mask && !status.text.empty()) a.reason += ": " + status.text;
    return a;
}

CStatusAlarmBatch::~CStatusAlarmBatch() {
    // The sink is held by reference, so it must outlive the batch; calling an empty one would
    // throw.
    if (m_sink && !m_records.empty()) m_sink(std::move(m_records));
}
