#pragma once
// The words of the alarm band, of a status row's state and of the problems view, built from
// the operator's language patterns. Plain C++, so what an operator reads is tested without a
// window.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/LogRow.h"

namespace rlmod {

// Each pattern takes its numbers at its "%d" marks, in order; English until the program gives
// the operator's language.
struct ALARMWORDS {
    std::string alarms = "%d unacknowledged alarm(s) - click to go to the oldest";
    std::string noAlarms = "No unacknowledged alarms";
    // Nothing active is waiting, but alarms that cleared by themselves still are.
    std::string noActive = "No active unacknowledged alarms";
    std::string returned = "%d returned to normal, unacknowledged";
    std::string active = "active";
    std::string returnedState = "returned to normal";
    std::string acknowledgedActive = "acknowledged, active";
    std::string unacknowledgedAlarm = "unacknowledged alarm";
    std::string acknowledgedAlarm = "acknowledged alarm";
    std::string seconds = "%d s";
    std::string minutes = "%d min";
    std::string hours = "%d h %d min";
    std::string days = "%d d %d h";
    // The band's counts by priority, joined by separator; a priority with none is left out.
    std::string priorities[4] = {"%d critical", "%d high", "%d medium", "%d low"};
    std::string priorityNames[4] = {"critical", "high", "medium", "low"};
    std::string separator = " \u00b7 ";
    std::string flood = "Flood: %d alarms in %d min";
    std::string escalated = "%d escalated";
    std::string shelvedCount = "%d shelved";
    std::string shelvedState = "shelved";
    std::string chattering = "chattering \u2014 shelve?";
    std::string standing = "standing";
};

// The desk's figures the band shows beside its counts (from the alarm desk, once a second).
struct ALARMFIGURES {
    int recent = 0;        // alarms raised within the flood window
    bool inFlood = false;  // more than the settings' count
    int floodMinutes = 10;
    struct SOURCE {
        std::string name;
        int count = 0;
    };
    std::vector<SOURCE> floodBySource;  // within the window, most first
    int64_t escalated = 0;
    std::vector<std::string> chattering;  // the flood meter's source keys
    bool operator==(const ALARMFIGURES& o) const {
        return recent == o.recent && inFlood == o.inFlood && floodMinutes == o.floodMinutes &&
               escalated == o.escalated && chattering == o.chattering &&
               floodBySource.size() == o.floodBySource.size();
    }
};

// pattern with each "%d" replaced by the next number; marks past the numbers stay as they are.
std::string FillNumbers(const std::string& pattern, std::initializer_list<int64_t> numbers);
// The band's main text: the active unacknowledged count, or that none is waiting.
std::string BandText(const ALARMCOUNTS& counts, const ALARMWORDS& words);
// "3 critical \u00b7 5 high": the active unacknowledged alarms by priority, empty when none.
std::string PriorityText(const ALARMCOUNTS& counts, const ALARMWORDS& words);
// "Flood: 37 alarms in 10 min" while the desk is in flood, else empty.
std::string FloodText(const ALARMFIGURES& figures, const ALARMWORDS& words);
// The flood's sources, one "name: count" a line, at most limit of them (the band's tooltip).
std::string FloodSourcesText(const ALARMFIGURES& figures, size_t limit);
// The band's second text, shown apart: empty when no returned alarm waits.
std::string ReturnedText(const ALARMCOUNTS& counts, const ALARMWORDS& words);
// How long an alarm has waited: "45 s", "3 min", "2 h 10 min", "3 d 4 h"; a clock that went
// back reads as no time at all.
std::string AgeText(int64_t ageMs, const ALARMWORDS& words);
std::string StateText(AlarmState state, const ALARMWORDS& words);
// The alarm state as a screen reader says it for a row; empty for a row that is no alarm.
std::string RowStateText(const LOGROW& row, const ALARMWORDS& words);

}  // namespace rlmod
