/*
 * Decides whether an alarm may be shelved, when a shelving ends and when the running shift began.
 * The functions keep no state: the two time functions take the caller's clock and turn the
 * configured shift ends into instants through LocalTimeOfDayMs.
 */
#include "alarms/AlarmShelving.h"

#include <limits>

#include "alarms/LocalTime.h"

namespace kylalarm {

namespace {

constexpr int64_t kMinuteMs = 60000;

bool IsBlank(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return false;
    return true;
}

}  // namespace

ShelveRefusal CheckShelve(const ALARMSETTINGS& settings, AlarmPriority priority, const std::string& reason) {
    if (priority == AlarmPriority::critical && !settings.shelveCritical) return ShelveRefusal::critical;
    if (IsBlank(reason)) return ShelveRefusal::noReason;
    return ShelveRefusal::none;
}

int64_t ShelveUntilMs(const ALARMSETTINGS& settings, ShelvePeriod period, int64_t nowMs) {
    switch (period) {
        case ShelvePeriod::minutes15: return nowMs + 15 * kMinuteMs;
        case ShelvePeriod::hour1: return nowMs + 60 * kMinuteMs;
        case ShelvePeriod::hours8: return nowMs + 480 * kMinuteMs;
        case ShelvePeriod::endOfShift: break;
    }
    // The maximum stands for "nothing found yet", so the day loop ends after the first day that
    // yields a later end. With ends 360, 840 and 1320, 15:00 gives 22:00 today and 23:00 gives
    // 06:00 tomorrow.
    int64_t best = std::numeric_limits<int64_t>::max();
    // Today's ends, then tomorrow's; the day after covers a zone that skips a whole day.
    for (int day = 0; day <= 2 && best == std::numeric_limits<int64_t>::max(); ++day)
        for (int minute : settings.shiftEndsMinutes) {
            int64_t at = LocalTimeOfDayMs(nowMs, day, minute);
            if (at > nowMs && at < best) best = at;
        }
    // No shift ends configured: a shift is taken as 8 hours.
    return best == std::numeric_limits<int64_t>::max() ? nowMs + 480 * kMinuteMs : best;
}

int64_t ShiftStartMs(const ALARMSETTINGS& settings, int64_t nowMs) {
    int64_t best = std::numeric_limits<int64_t>::min();
    for (int day = 0; day >= -2 && best == std::numeric_limits<int64_t>::min(); --day)
        for (int minute : settings.shiftEndsMinutes) {
            int64_t at = LocalTimeOfDayMs(nowMs, day, minute);
            // An end exactly at now counts here, while ShelveUntilMs wants a later one: at 14:00
            // sharp the new shift has begun and a shelving runs to 22:00.
            if (at <= nowMs && at > best) best = at;
        }
    return best == std::numeric_limits<int64_t>::min() ? nowMs - 480 * kMinuteMs : best;
}

}  // namespace kylalarm
