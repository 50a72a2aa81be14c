#include "playback/PlaybackTimeline.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

int64_t PlaybackCalendarMs(const QNSPSYSTEMTIME& t) {
    tm c{};
    c.tm_year = t.year - 1900;
    c.tm_mon = t.month - 1;
    c.tm_mday = t.day;
    c.tm_hour = t.hour;
    c.tm_min = t.minute;
    c.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&c)) * 1000 + t.milliseconds;
}

QNSPSYSTEMTIME PlaybackTimeOfMs(int64_t ms) {
    // Floor division, so a moment before 1970 keeps its milliseconds positive.
    int64_t s = ms / 1000;
    int64_t rest = ms % 1000;
    if (rest < 0) rest += 1000, --s;
    const time_t seconds = static_cast<time_t>(s);
    tm o{};
    gmtime_r(&seconds, &o);
    QNSPSYSTEMTIME r;
    r.year = static_cast<uint16_t>(o.tm_year + 1900);
    r.month = static_cast<uint16_t>(o.tm_mon + 1);
    r.dayOfWeek = static_cast<uint16_t>(o.tm_wday);
    r.day = static_cast<uint16_t>(o.tm_mday);
    r.hour = static_cast<uint16_t>(o.tm_hour);
    r.minute = static_cast<uint16_t>(o.tm_min);
    r.second = static_cast<uint16_t>(o.tm_sec);
    r.milliseconds = static_cast<uint16_t>(rest);
    return r;
}

QNSPSYSTEMTIME PlaybackAddMs(const QNSPSYSTEMTIME& t, int64_t ms) {
    return PlaybackTimeOfMs(PlaybackCalendarMs(t) + ms);
}

int64_t PlaybackRangeMs(const QNSPSYSTEMTIME& start, const QNSPSYSTEMTIME& end) {
    return std::max<int64_t>(0, PlaybackCalendarMs(end) - PlaybackCalendarMs(start));
}

int PlaybackBarValue(int64_t positionMs, int64_t rangeMs, int barMax) {
    if (rangeMs <= 0 || barMax <= 0) return 0;
    const int64_t p = std::clamp<int64_t>(positionMs, 0, rangeMs);
    // Rounded to the nearest step, so a position read back from its value moves by less than a step.
    return static_cast<int>((p * barMax + rangeMs / 2) / rangeMs);
}

int64_t PlaybackBarPosition(int value, int barMax, int64_t rangeMs) {
    if (rangeMs <= 0 || barMax <= 0) return 0;
    const int64_t v = std::clamp(value, 0, barMax);
    return v * rangeMs / barMax;
}

std::string PlaybackClockText(const QNSPSYSTEMTIME& start, int64_t offsetMs) {
    const QNSPSYSTEMTIME t = PlaybackAddMs(start, offsetMs);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.hour, t.minute, t.second);
    return buf;
}

std::string PlaybackCaptionText(const PLAYBACKCAPTION& c) {
    std::string out;
    for (const std::string* part : {&c.server, &c.camera, &c.time, &c.kind}) {
        if (part->empty()) continue;
        if (!out.empty()) out += " \u00B7 ";
        out += *part;
    }
    return out;
}
