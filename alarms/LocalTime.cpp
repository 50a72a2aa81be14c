/*
 * Converts UTC milliseconds to local or UTC calendar fields and text, and a local time of day back
 * to milliseconds.
 */
#include "alarms/LocalTime.h"

#include <cstdio>
#include <ctime>

namespace kylalarm {

namespace {

// Rounds down where plain division would round towards zero: -1 ms gives second -1, which keeps
// the millisecond part in FormatUtcIso at 999 instead of -1.
time_t Seconds(int64_t ms) { return static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0)); }

}  // namespace

int64_t LocalTimeOfDayMs(int64_t ms, int dayOffset, int minuteOfDay) {
    time_t now = Seconds(ms);
    struct tm t {};
    localtime_r(&now, &t);
    // The day may leave the month here; mktime normalises it, so 32 January becomes 1 February.
    t.tm_mday += dayOffset;
    t.tm_hour = minuteOfDay / 60;
    t.tm_min = minuteOfDay % 60;
    t.tm_sec = 0;
    // Let the zone pick the offset of that day rather than keep today's.
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t)) * 1000;
}

std::string FormatLocalTime(int64_t ms, const char* format) {
    time_t s = Seconds(ms);
    struct tm t {};
    localtime_r(&s, &t);
    char buf[64];
    size_t n = strftime(buf, sizeof buf, format, &t);
    return std::string(buf, n);
}

std::string FormatUtcIso(int64_t ms) {
    time_t s = Seconds(ms);
    struct tm t {};
    gmtime_r(&s, &t);
    char buf[96];
    int msPart = static_cast<int>(ms - static_cast<int64_t>(s) * 1000);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, msPart);
    return buf;
}

}  // namespace kylalarm
