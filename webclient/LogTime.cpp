// The two text formats inside log records: the 14-digit time and the playback text.
#include "webclient/LogRecords.h"

#include <charconv>
#include <cstdio>

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The whole rest must be a decimal number within the signed 32-bit range.
bool ParseDecimal(std::string_view s, int32_t& out) {
    if (s.empty()) return false;
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    out = v;
    return true;
}

bool StartsWith(std::string_view s, std::string_view prefix, std::string_view& rest) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    rest = s.substr(prefix.size());
    return true;
}

}  // namespace

bool ParseLogTime(std::string_view text, KYLSYSTEMTIME& out) {
    out = KYLSYSTEMTIME{};
    // sscanf's fixed-width fields: a short or broken text leaves the later numbers at 0.
    std::string copy(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::sscanf(copy.c_str(), "%04d%02d%02d%02d%02d%02d", &y, &mo, &d, &h, &mi, &s);
    if (y <= 1969 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return false;
    // Negative fields can come from a signed field ("-1"); they are no time of day.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
    out.wYear = static_cast<uint16_t>(y);
    out.wMonth = static_cast<uint16_t>(mo);
    out.wDay = static_cast<uint16_t>(d);
    out.wHour = static_cast<uint16_t>(h);
    out.wMinute = static_cast<uint16_t>(mi);
    out.wSecond = static_cast<uint16_t>(s);
    return true;
}

bool ParsePlaybackInfo(std::string_view text, KYLPLAYBACKINFO& out) {
    out = KYLPLAYBACKINFO{};
    KYLPLAYBACKINFO r;
    bool haveStart = false, haveUtc = false, haveDvr = false, haveCam = false;
    bool ok = true;
    while (ok && !text.empty()) {
        size_t amp = text.find('&');
        std::string_view item = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        std::string_view rest;
        if (StartsWith(item, "StartTime=", rest)) {
            ok = haveStart = ParseLogTime(rest, r.startTime);
        } else if (StartsWith(item, "EndTime=", rest)) {
            // An open-ended recording has no end time; the player then plays on.
            if (!rest.empty()) ok = ParseLogTime(rest, r.endTime);
        } else if (StartsWith(item, "UTC=", rest)) {
            ok = haveUtc = ParseLogTime(rest, r.utcTime);
        } else if (StartsWith(item, "DvrID=", rest)) {
            ok = haveDvr = ParseDecimal(rest, r.dvrId);
        } else if (StartsWith(item, "DvrCamID=", rest)) {
            ok = haveCam = ParseDecimal(rest, r.camId);
        }
    }
    if (!(haveStart && haveUtc && haveDvr && haveCam)) return false;
    out = r;
    return true;
}
