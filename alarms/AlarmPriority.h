#pragma once
// How urgent an alarm is: the settings' table by kind name first, then for a log the words of
// its message and its category, then the built-in defaults.
#include "alarms/AlarmKind.h"
#include "alarms/AlarmSettings.h"

namespace kylalarm {

AlarmPriority PriorityOf(const ALARMSETTINGS& settings, const ALARMKIND& kind);

}  // namespace kylalarm
