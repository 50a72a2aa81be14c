/*
 * Converts between times, offsets into a range and positions on the bar, and joins the caption's
 * parts. Time sums go through calendar milliseconds, so an offset carries over midnight or a
 * month's end.
 */
#include "playback/PlaybackTimeline.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

QNSPSYSTEMTIME PlaybackAddMs(const QNSPSYSTEMTIME& t, int64_t ms) {
    return PlaybackTimeOfMs(PlaybackCalendarMs(t) + ms);
}

int64_t PlaybackRangeMs(const QNSPSYSTEMTIME& start, const QNSPSYSTEMTIME& end) {
    return std::max<int64_t>(0, PlaybackCalendarMs(end) - PlaybackCalendarMs(start));
}

// An empty range or bar gives 0 before the division. With barMax 1000 and a range of 10000 ms,
// position 1999 gives (1999000 + 5000) / 10000 = 200.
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
        // Added only once something precedes it, so skipped parts leave no stray separator.
        if (!out.empty()) out += " \u00B7 ";
        out += *part;
    }
    return out;
}
