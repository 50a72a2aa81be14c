#pragma once
// The words of the alarm band, of a status row's state and of the problems view, built from
// the operator's language patterns. Plain C++, so what an operator reads is tested without a
// window.
#include <cstdint>
#include <initializer_list>
#include <string>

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
};

// pattern with each "%d" replaced by the next number; marks past the numbers stay as they are.
std::string FillNumbers(const std::string& pattern, std::initializer_list<int64_t> numbers);
// The band's main text: the active unacknowledged count, or that none is waiting.
std::string BandText(const ALARMCOUNTS& counts, const ALARMWORDS& words);
// The band's second text, shown apart: empty when no returned alarm waits.
std::string ReturnedText(const ALARMCOUNTS& counts, const ALARMWORDS& words);
// How long an alarm has waited: "45 s", "3 min", "2 h 10 min", "3 d 4 h"; a clock that went
// back reads as no time at all.
std::string AgeText(int64_t ageMs, const ALARMWORDS& words);
std::string StateText(AlarmState state, const ALARMWORDS& words);
// The alarm state as a screen reader says it for a row; empty for a row that is no alarm.
std::string RowStateText(const LOGROW& row, const ALARMWORDS& words);

}  // namespace rlmod
