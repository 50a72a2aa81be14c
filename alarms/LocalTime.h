#pragma once
// Local wall-clock arithmetic shared by the shelving periods and the report: the zone's rules
// (TZ) decide each day's offset, so days of a daylight-saving change come out right.
#include <cstdint>
#include <string>

namespace kylalarm {

// The UTC ms of minuteOfDay on the local day dayOffset days after the one holding ms.
int64_t LocalTimeOfDayMs(int64_t ms, int dayOffset, int minuteOfDay);
// strftime of the local time of ms; "" when it does not fit 64 bytes.
std::string FormatLocalTime(int64_t ms, const char* format);
// "2027-01-03T06:00:00.000Z"
std::string FormatUtcIso(int64_t ms);

}  // namespace kylalarm
