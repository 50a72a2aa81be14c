/*
 * Turns times, durations, priorities and report figures into the words an operator reads, and
 * tells Markdown from plain text. Figures become strings first and FillValues then puts them into
 * the caller's patterns; UntilText joins ClockText with DurationText, and the flood and
 * acknowledgement lines use DurationText too. Dates pass through LocalTm, so the process's time
 * zone decides which day a time belongs to. DaySeries steps through a period from one local
 * midnight to the next. Nothing is kept between calls.
 */
#include "modules/remotelog/AlarmManagementTexts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>

namespace rlmod {

namespace {

constexpr int64_t kSecondMs = 1000;
constexpr int64_t kDayMs = 86400000;
// DaySeries tests this before each day it adds, inside the period or outside it, so a longer
// period keeps its first 400 days.
constexpr int kMaxDays = 400;

// Both -1 and -1000 give second -1, and -1001 gives -2; plain division would put -1 into second 0.
std::tm LocalTm(int64_t ms) {
    // Floor division: a time before 1970 still lands in its own second.
    const std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string Format(const char* format, const std::tm& tm) {
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string N(int64_t v) { return std::to_string(v); }

// The local midnight that starts the day holding ms; mktime finds it across a change of
// summer time, which a fixed 24 h step would not.
int64_t LocalDayStart(int64_t ms) {
    std::tm tm = LocalTm(ms);
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // LocalTm left the summer time flag of ms, which may not be midnight's: on a day whose clocks
    // go forward at 02:00, noon has it set and midnight has not. With -1 mktime works it out; the
    // stale flag could land an hour off.
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm)) * 1000;
}

int64_t NextLocalDay(int64_t dayStartMs) {
    std::tm tm = LocalTm(dayStartMs);
    // mktime carries a day past the month's end: 32 January becomes 1 February.
    tm.tm_mday += 1;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    const int64_t next = int64_t(std::mktime(&tm)) * 1000;
    // A zone that skips midnight itself still moves on.
    return next > dayStartMs ? next : dayStartMs + kDayMs;
}

// Up to three leading spaces are passed over; with a fourth, rest begins with a space and no test
// below matches. Marks that plain text also uses need a space after them, so "- item" counts and
// "-5 degrees" does not.
bool StartsLineMark(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    const std::string rest = line.substr(i);
    if (rest.empty()) return false;
    const auto markThenSpace = [&](size_t n) { return rest.size() > n && rest[n] == ' '; };
    if (rest[0] == '#') {
        size_t n = 0;
        while (n < rest.size() && rest[n] == '#') ++n;
        return n <= 6 && (n == rest.size() || rest[n] == ' ');
    }
    if ((rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && markThenSpace(1)) return true;
    if (rest[0] == '>') return true;
    if (rest.rfind("```", 0) == 0 || rest.rfind("~~~", 0) == 0) return true;
    if (rest[0] == '|' && rest.find('|', 1) != std::string::npos) return true;
    size_t d = 0;
    while (d < rest.size() && std::isdigit(static_cast<unsigned char>(rest[d]))) ++d;
    // "1. Call the guard" counts; "12.5 bar" does not, as a digit follows the point. The size test
    // comes before rest[d] is read.
    return d > 0 && d < 10 && d < rest.size() && (rest[d] == '.' || rest[d] == ')') && markThenSpace(d + 1);
}

bool HasInlineMark(const std::string& line) {
    const size_t strong = line.find("**");
    if (strong != std::string::npos && line.find("**", strong + 2) != std::string::npos) return true;
    const size_t under = line.find("__");
    if (under != std::string::npos && line.find("__", under + 2) != std::string::npos) return true;
    const size_t open = line.find('[');
    if (open != std::string::npos && line.find("](", open) != std::string::npos) return true;
    const size_t tick = line.find('`');
    return tick != std::string::npos && line.find('`', tick + 1) != std::string::npos;
}

}  // namespace

// One pass over the pattern: a value is appended and not scanned again, so a "%s" inside it stays
// as text. "%d" and "%s" are treated alike, there is no "%%" escape, and values beyond the last
// mark are dropped.
std::string FillValues(const std::string& pattern, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(pattern.size() + 16);
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd') &&
            next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Each unit is taken from the one already rounded, so a carry moves up: with roundUp, 59001 ms is
// 60 seconds and reads "1 min", and 23 h 59 min 30 s is 1440 minutes and reads "1 d". From a day
// on, the minutes are left out in both modes.
std::string DurationText(int64_t ms, const DURATIONWORDS& words, bool roundUp) {
    if (ms < 0) ms = 0;
    const int64_t seconds = roundUp ? (ms + kSecondMs - 1) / kSecondMs : ms / kSecondMs;
    if (seconds < 60) return FillValues(words.seconds, {N(seconds)});
    const int64_t minutes = roundUp ? (seconds + 59) / 60 : seconds / 60;
    if (minutes < 60) return FillValues(words.minutes, {N(minutes)});
    const int64_t hours = minutes / 60;
    if (hours < 24) {
        if (minutes % 60 == 0) return FillValues(words.hours, {N(hours)});
        return FillValues(words.hoursMinutes, {N(hours), N(minutes % 60)});
    }
    if (hours % 24 == 0) return FillValues(words.days, {N(hours / 24)});
    return FillValues(words.daysHours, {N(hours / 24), N(hours % 24)});
}

std::string ClockText(int64_t atMs, int64_t nowMs) {
    const std::tm at = LocalTm(atMs);
    const std::tm now = LocalTm(nowMs);
    // Compares calendar days, not a distance: 23:59 seen from 00:01 two minutes later gets its
    // full date.
    if (at.tm_year == now.tm_year && at.tm_yday == now.tm_yday) return Format("%H:%M", at);
    return Format("%Y-%m-%d %H:%M", at);
}

std::string DateTimeText(int64_t ms) { return Format("%Y-%m-%d %H:%M", LocalTm(ms)); }

std::string DayLabel(int64_t localMidnightMs) { return Format("%m-%d", LocalTm(localMidnightMs)); }

std::string UntilText(int64_t untilMs, int64_t nowMs, const SHELVEWORDS& shelve,
                      const DURATIONWORDS& durations) {
    const std::string clock = ClockText(untilMs, nowMs);
    if (untilMs <= nowMs) return FillValues(shelve.untilEnding, {clock});
    return FillValues(shelve.until, {clock, DurationText(untilMs - nowMs, durations, true)});
}

std::string PriorityText(kylalarm::AlarmPriority priority, const PRIORITYWORDS& words) {
    switch (priority) {
        case kylalarm::AlarmPriority::critical: return words.critical;
        case kylalarm::AlarmPriority::high: return words.high;
        case kylalarm::AlarmPriority::medium: return words.medium;
        case kylalarm::AlarmPriority::low: return words.low;
    }
    return words.low;
}

std::string Per10MinText(double mean, int64_t peak, int64_t peakAtMs, const REPORTWORDS& words) {
    if (peak <= 0) return words.per10MinNone;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", mean);
    return FillValues(words.per10Min, {buf, N(peak), DateTimeText(peakAtMs)});
}

std::string FloodText(int64_t floodMs, int64_t floodPeriods, const REPORTWORDS& words,
                      const DURATIONWORDS& durations) {
    if (floodMs <= 0 && floodPeriods <= 0) return words.noFlood;
    return FillValues(words.flood, {DurationText(floodMs, durations), N(floodPeriods)});
}

std::string AckText(int64_t count, int64_t medianMs, int64_t p90Ms, const REPORTWORDS& words,
                    const DURATIONWORDS& durations) {
    // A negative median marks a missing figure, while 0 is a real one and reads "0 s".
    if (count <= 0 || medianMs < 0) return words.noAck;
    return FillValues(words.ack, {DurationText(medianMs, durations),
                                  DurationText(p90Ms < 0 ? 0 : p90Ms, durations), N(count)});
}

std::vector<std::pair<int64_t, int64_t>> DaySeries(const std::vector<std::pair<int64_t, int64_t>>& perDay,
                                                   int64_t fromMs, int64_t toMs) {
    std::map<int64_t, int64_t> counts;
    for (const auto& [day, count] : perDay) counts[LocalDayStart(day)] += count;
    std::vector<std::pair<int64_t, int64_t>> out;
    if (toMs > fromMs) {
        // Starts at the midnight before fromMs, so the first day may begin earlier than the
        // period; a toMs exactly at midnight leaves its own day out.
        for (int64_t day = LocalDayStart(fromMs); day < toMs && int(out.size()) < kMaxDays;
             day = NextLocalDay(day)) {
            const auto it = counts.find(day);
            out.emplace_back(day, it == counts.end() ? 0 : it->second);
        }
    }
    // Counts outside the period are still shown rather than dropped.
    for (const auto& [day, count] : counts) {
        const bool shown = !out.empty() && day >= out.front().first && day <= out.back().first;
        if (!shown && int(out.size()) < kMaxDays) out.emplace_back(day, count);
    }
    // Days from outside the period were appended after it, so the date order has to be restored.
    std::sort(out.begin(), out.end());
    return out;
}

bool LooksLikeMarkdown(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // With CRLF line ends a bare "##" would keep its '\r' and fail the heading test, which
        // wants a space or the line's end after the marks.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (StartsLineMark(line) || HasInlineMark(line)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace rlmod
