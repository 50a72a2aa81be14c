#pragma once
// The arithmetic of a requested range: calendar milliseconds of a time record, the position bar
// and its clock text, and the caption line over the video. Plain C++.
#include <cstdint>
#include <string>

#include "abi/singleplayer/QnspRecords.h"

// What the caption over the video names: the server, the camera, the log's time and its kind.
struct PLAYBACKCAPTION {
    std::string server;
    std::string camera;
    std::string time;
    std::string kind;  // the log's category and message, "LPR / Plate read"
};

// PlaybackCalendarMs and PlaybackTimeOfMs, a time record's calendar milliseconds and back, are
// the record's own (abi/singleplayer/QnspRecords.h): the player module reckons with them too.
// t plus ms, through the calendar.
QNSPSYSTEMTIME PlaybackAddMs(const QNSPSYSTEMTIME& t, int64_t ms);
// end - start in milliseconds; 0 when end is before start.
int64_t PlaybackRangeMs(const QNSPSYSTEMTIME& start, const QNSPSYSTEMTIME& end);

// The position bar runs 0..barMax over the range: a position's value, and a value's position.
// Positions outside the range, and values outside the bar, are held to their ends.
int PlaybackBarValue(int64_t positionMs, int64_t rangeMs, int barMax);
int64_t PlaybackBarPosition(int value, int barMax, int64_t rangeMs);
// "hh:mm:ss" of the moment start + offsetMs.
std::string PlaybackClockText(const QNSPSYSTEMTIME& start, int64_t offsetMs);

// "Server · Camera · Time · Kind", leaving out what is empty.
std::string PlaybackCaptionText(const PLAYBACKCAPTION& caption);
