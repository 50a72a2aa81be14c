/*
 * Maps alarm bits and host states to a priority from the operator settings, and a priority to a
 * colour. Door bits are looked up one by one and folded together with MoreUrgent, while a host
 * state stands for a single bit and needs one lookup. A missing priority means no alarm and loses
 * to any present one.
 */
#include "devicetree/TreeAlarmPriority.h"

#include "alarms/AlarmPriority.h"

namespace {

// Door alarm flags, in mask order (bit 0 alarm ... bit 7 urgent code).
constexpr int kDoorFlags = 8;

// 0x00BBGGRR, as the skin's colours.
constexpr uint32_t Ref(uint8_t r, uint8_t g, uint8_t b) {
    // Red sits in the low byte: Ref(0xEF, 0x6C, 0x00) is 0x00006CEF.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

}  // namespace

std::optional<kylalarm::AlarmPriority> MoreUrgent(std::optional<kylalarm::AlarmPriority> a,
                                                  std::optional<kylalarm::AlarmPriority> b) {
    if (!a) return b;
    if (!b) return a;
    // A smaller enum value is more urgent, so this relies on the order in which AlarmPriority is
    // declared.
    return static_cast<int>(*a) <= static_cast<int>(*b) ? a : b;
}

std::optional<kylalarm::AlarmPriority> DoorAlarmPriority(uint32_t mask,
                                                         const kylalarm::ALARMSETTINGS& settings) {
    std::optional<kylalarm::AlarmPriority> out;
    for (int bit = 0; bit < kDoorFlags; ++bit) {
        // Mask 5 looks up bits 0 and 2, alarm and duress, and keeps the more urgent priority; bits
        // from 8 up are ignored.
        if (!(mask & (1u << bit))) continue;
        kylalarm::ALARMKIND kind;
        kind.source = kylalarm::AlarmSource::door;
        kind.bit = bit;
        out = MoreUrgent(out, kylalarm::PriorityOf(settings, kind));
    }
    return out;
}

std::optional<kylalarm::AlarmPriority> HostStatePriority(HOSTNODESTATE state,
                                                         const kylalarm::ALARMSETTINGS& settings) {
    // The host mask's bits: not answering 0, lost 1, refused 2.
    int bit = -1;
    switch (state) {
        case HOSTNODESTATE::notAnswering: bit = 0; break;
        case HOSTNODESTATE::lost: bit = 1; break;
        case HOSTNODESTATE::loginRefused: bit = 2; break;
        default: return std::nullopt;
    }
    kylalarm::ALARMKIND kind;
    kind.source = kylalarm::AlarmSource::host;
    kind.bit = bit;
    return kylalarm::PriorityOf(settings, kind);
}

uint32_t AlarmPriorityColor(kylalarm::AlarmPriority priority, uint32_t presentAlarmColor) {
    switch (priority) {
        case kylalarm::AlarmPriority::critical: return Ref(0xD5, 0x00, 0x00);
        case kylalarm::AlarmPriority::high: return Ref(0xEF, 0x6C, 0x00);
        case kylalarm::AlarmPriority::medium: return Ref(0xFF, 0xB3, 0x00);
        case kylalarm::AlarmPriority::low: break;
    }
    // Reached for low, and for a value outside the enum.
    return presentAlarmColor;
}
