#pragma once
// The alarm rules' settings from the data folder's KylMgrAssistant.ini: the priority tables,
// shelving, escalation times, shift ends and the flood, chattering and standing limits.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "alarms/AlarmKind.h"

namespace kylalarm {

struct ALARMSETTINGS {
    std::vector<std::pair<std::string, AlarmPriority>> byKind;  // [AlarmPriority], in file order
    std::vector<std::pair<std::string, AlarmPriority>>
        byWords;  // [AlarmPriorityWords]; empty: the built-in words
    bool shelveCritical = false;
    int64_t escalateMs[kPriorityCount] = {60000, 300000, 0, 0};
    int escalateSteps = 3;
    std::vector<int> shiftEndsMinutes = {360, 840, 1320};  // minutes after local midnight, sorted
    int floodCount = 10;
    int64_t floodWindowMs = 600000;
    int chatterCount = 3;
    int64_t chatterWindowMs = 60000;
    int64_t standingMs = 86400000;
};

// A missing file or key reads as the default; a bad value as the default plus one debug line.
ALARMSETTINGS ReadAlarmSettings(const std::string& iniPath);

}  // namespace kylalarm
