// Playback texts and 14-digit log times: accepted values are always real dates, a
// rejected playback text always comes back cleared.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "webclient/LogRecords.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsZero(const KYLSYSTEMTIME& t) {
    return t.wYear == 0 && t.wMonth == 0 && t.wDay == 0 && t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0 &&
           t.wDayOfWeek == 0 && t.wMilliseconds == 0;
}

void CheckTime(const KYLSYSTEMTIME& t) {
    Check(t.wYear >= 1970 && t.wYear <= 9999);
    Check(t.wMonth >= 1 && t.wMonth <= 12);
    Check(t.wDay >= 1 && t.wDay <= 31);
    Check(t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59);
    // An accepted time must leave both fields at zero, so a parser that began to fill in the
    // weekday would trap here.
    Check(t.wDayOfWeek == 0 && t.wMilliseconds == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The view carries its own length, so NUL bytes and unterminated input reach both parsers as
    // they are.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    KYLSYSTEMTIME t;
    if (ParseLogTime(text, t))
        CheckTime(t);
    else
        Check(IsZero(t));

    KYLPLAYBACKINFO p;
    if (ParsePlaybackInfo(text, p)) {
        CheckTime(p.startTime);
        CheckTime(p.utcTime);
        // The end time may stay all zero in an accepted text; once one field is set, it must pass
        // the same range checks.
        if (!IsZero(p.endTime)) CheckTime(p.endTime);
    } else {
        Check(IsZero(p.startTime) && IsZero(p.endTime) && IsZero(p.utcTime));
        // Cleared ids are -1, not 0.
        Check(p.dvrId == -1 && p.camId == -1);
    }
    return 0;
}
