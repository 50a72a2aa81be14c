/*
 * Turns alarm counts, flood figures, waiting times and row states into the text an operator reads.
 * The functions keep no state: each takes its figures and returns a new string. Those that put
 * numbers into sentences do so through FillNumbers, so a translation decides the words around a
 * number but not the order of the numbers. An empty string tells the caller there is nothing to
 * show for that part.
 */
#include "modules/remotelog/AlarmTexts.h"

namespace rlmod {

// Walks the pattern once and copies what it does not fill, so inserted digits are never scanned
// for marks again. "%d h %d min" with {2, 10} gives "2 h 10 min". Numbers left over when the marks
// run out are dropped.
std::string FillNumbers(const std::string& pattern, std::initializer_list<int64_t> numbers) {
    std::string out;
    out.reserve(pattern.size() + 8);
    auto next = numbers.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The length test keeps a "%" at the very end of the pattern from reading past it.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd' && next != numbers.end()) {
            out += std::to_string(*next++);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// An active count wins over a returned one. With none active and 2 returned the text is noActive,
// because noAlarms would be untrue; ReturnedText gives the 2.
std::string BandText(const ALARMCOUNTS& counts, const ALARMWORDS& words) {
    if (counts.unacknowledgedActive > 0) return FillNumbers(words.alarms, {counts.unacknowledgedActive});
    return counts.returnedUnacknowledged > 0 ? words.noActive : words.noAlarms;
}

std::string PriorityText(const ALARMCOUNTS& counts, const ALARMWORDS& words) {
    std::string out;
    for (int p = 0; p < kylalarm::kPriorityCount; ++p) {
        if (counts.unacknowledgedByPriority[p] <= 0) continue;
        if (!out.empty()) out += words.separator;
        out += FillNumbers(words.priorities[p], {counts.unacknowledgedByPriority[p]});
    }
    return out;
}

// The alarm count fills the first mark and the minutes the second, so a translated pattern has to
// keep that order.
std::string FloodText(const ALARMFIGURES& figures, const ALARMWORDS& words) {
    return figures.inFlood ? FillNumbers(words.flood, {figures.recent, figures.floodMinutes}) : std::string();
}

std::string FloodSourcesText(const ALARMFIGURES& figures, size_t limit) {
    std::string out;
    for (size_t i = 0; i < figures.floodBySource.size() && i < limit; ++i) {
        if (!out.empty()) out += '\n';
        out += figures.floodBySource[i].name + ": " + std::to_string(figures.floodBySource[i].count);
    }
    return out;
}

std::string ReturnedText(const ALARMCOUNTS& counts, const ALARMWORDS& words) {
    if (counts.returnedUnacknowledged <= 0) return {};
    return FillNumbers(words.returned, {counts.returnedUnacknowledged});
}

// Every division cuts off, it never rounds up: 59,999 ms is "59 s", and 7,830,000 ms is 7830 s,
// then 130 min, then "2 h 10 min". From 24 hours on the minutes are dropped.
std::string AgeText(int64_t ageMs, const ALARMWORDS& words) {
    const int64_t s = ageMs > 0 ? ageMs / 1000 : 0;
    if (s < 60) return FillNumbers(words.seconds, {s});
    const int64_t min = s / 60;
    if (min < 60) return FillNumbers(words.minutes, {min});
    const int64_t h = min / 60;
    if (h < 24) return FillNumbers(words.hours, {h, min % 60});
    return FillNumbers(words.days, {h / 24, h % 24});
}

std::string StateText(AlarmState state, const ALARMWORDS& words) {
    switch (state) {
        case AlarmState::unacknowledgedActive: return words.active;
        case AlarmState::returnedUnacknowledged: return words.returnedState;
        case AlarmState::acknowledgedActive: return words.acknowledgedActive;
    }
    return {};
}

std::string RowStateText(const LOGROW& row, const ALARMWORDS& words) {
    if (!row.alarm) return {};
    // Any time other than zero counts as shelved; it is not compared with the clock here. An
    // acknowledgement outranks shelving.
    if (row.shelvedUntilMs != 0 && row.ack != AckState::acknowledged) return words.shelvedState;
    AlarmState state = AlarmState::unacknowledgedActive;
    // A status alarm says whether its condition is still there, which a log never does.
    if (row.alarmKind != 0) {
        // False means the row has no open alarm state, which reads as acknowledged; otherwise
        // state has been filled in.
        if (AlarmStateOf(row, state)) return StateText(state, words);
        return words.acknowledgedAlarm;
    }
    return row.ack == AckState::acknowledged ? words.acknowledgedAlarm : words.unacknowledgedAlarm;
}

}  // namespace rlmod
