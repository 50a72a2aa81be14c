#pragma once
// When an alarm may be shelved and until when; shift ends are local wall-clock times, so the
// periods follow the time zone (TZ) across daylight-saving changes.
#include <cstdint>
#include <string>

#include "alarms/AlarmKind.h"
#include "alarms/AlarmSettings.h"

namespace kylalarm {

enum class ShelvePeriod { minutes15, hour1, hours8, endOfShift };
enum class ShelveRefusal { none, critical, noReason };

// A blank reason is refused; so is a critical alarm unless ShelveCritical=1 (checked first).
ShelveRefusal CheckShelve(const ALARMSETTINGS& settings, AlarmPriority priority, const std::string& reason);
// endOfShift: the first shift end after now, local time.
int64_t ShelveUntilMs(const ALARMSETTINGS& settings, ShelvePeriod period, int64_t nowMs);
// The start of the shift now running: the last shift end at or before now, local time.
int64_t ShiftStartMs(const ALARMSETTINGS& settings, int64_t nowMs);

}  // namespace kylalarm
