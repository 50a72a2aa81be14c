// The report's two forms: aligned English text for the headless monitor's terminal, and JSON.
#include <charconv>
#include <cstdio>

#include "alarms/AlarmReport.h"
#include "alarms/JsonText.h"
#include "alarms/LocalTime.h"

namespace kylalarm {

namespace {

constexpr int64_t kMinute = 60000, kHour = 60 * kMinute, kDay = 24 * kHour;
// Counted in columns, after an indent of two. Rows indented by four pad to two less, so their
// values start in the same column.
constexpr int kLabelWidth = 26;

// Server texts reach a terminal: control characters become spaces.
std::string Printable(std::string_view s) {
    // Bytes from 0x80 up stay, which keeps UTF-8 text whole. The cast matters where char is
    // signed: those bytes would be negative there and count as below 0x20.
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

// Counts the bytes that start a UTF-8 character and skips continuation bytes (10xxxxxx), so "é",
// two bytes long, takes one column.
size_t Columns(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Text already at the width or beyond it is returned whole, never cut.
std::string Pad(std::string s, size_t width) {
    size_t n = Columns(s);
    if (n < width) s.append(width - n, ' ');
    return s;
}

std::string Number(double v) {
    char buf[32];
    // to_chars, not printf: a Qt program sets the user's locale, whose decimal comma would
    // break the JSON.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    // to_chars writes no terminating zero, so the end has to come from res.ptr.
    return std::string(buf, res.ptr);
}

// Shows at most two units and drops the rest without rounding: 59999 ms is "59 s", 90000 ms is "1
// min 30 s", and 93600000 ms (26 hours) is "1 d 2 h". A second unit of zero is left out from whole
// minutes upward, so 3600000 ms is "1 h".
std::string Duration(int64_t ms) {
    if (ms < 0) ms = 0;
    char buf[48];
    // From an hour up, the short format takes one number but still gets two arguments; printf
    // ignores surplus ones.
    if (ms < kMinute)
        std::snprintf(buf, sizeof buf, "%lld s", static_cast<long long>(ms / 1000));
    else if (ms < kHour && ms % kMinute)
        std::snprintf(buf, sizeof buf, "%lld min %lld s", static_cast<long long>(ms / kMinute),
                      static_cast<long long>(ms % kMinute / 1000));
    else if (ms < kHour)
        std::snprintf(buf, sizeof buf, "%lld min", static_cast<long long>(ms / kMinute));
    else if (ms < kDay)
        std::snprintf(buf, sizeof buf, ms % kHour / kMinute ? "%lld h %lld min" : "%lld h",
                      static_cast<long long>(ms / kHour), static_cast<long long>(ms % kHour / kMinute));
    else
        std::snprintf(buf, sizeof buf, ms % kDay / kHour ? "%lld d %lld h" : "%lld d",
                      static_cast<long long>(ms / kDay), static_cast<long long>(ms % kDay / kHour));
    return buf;
}

// The open last bucket of the histogram reads as "over 8 h", not as its nominal bound.
std::string AckTime(int64_t ms) {
    // The figures ComputeReport sets are upper bounds of buckets, not measured delays: "15 s"
    // means more than 10 s and at most 15 s.
    if (ms >= AckBucketUpperMs(kAckBuckets - 1)) return "over " + Duration(AckBucketUpperMs(kAckBuckets - 2));
    return Duration(ms);
}

void Line(std::string& out, const std::string& label, const std::string& value) {
    out += "  " + Pad(label, kLabelWidth) + value + "\n";
}

// Prints one period as ComputeReport left it: lists are already sorted and cut, so nothing is
// reordered here. An empty list still gets a line saying "none", which tells a quiet period from a
// lost section.
void Section(std::string& out, const std::string& title, const ALARMREPORT& r, bool alwaysPerDay) {
    out += title + "\n";
    Line(out, "Alarms", std::to_string(r.total));
    // A shift inside one local day would only repeat the total. One from 22:00 to 06:00 touches
    // two days and gets the list even without the flag.
    if (alwaysPerDay || r.perDay.size() > 1) {
        out += "  Alarms per day\n";
        for (const auto& [day, count] : r.perDay)
            out += "    " + Pad(FormatLocalTime(day, "%Y-%m-%d %a"), kLabelWidth - 2) +
                   std::to_string(count) + "\n";
    }
    std::string per10 = Number(r.per10MinMean) + " on average";
    // With no alarms peakAtMs is still 0 and would print as a date around 1970.
    if (r.per10MinPeak > 0)
        per10 += ", at most " + std::to_string(r.per10MinPeak) + " (" +
                 FormatLocalTime(r.peakAtMs, "%Y-%m-%d %H:%M") + ")";
    Line(out, "Per 10 minutes", per10);
    Line(out, "Time in flood",
         r.floodPeriods == 0 ? std::string("none")
                             : Duration(r.floodMs) + " (" + std::to_string(r.floodPeriods) +
                                   (r.floodPeriods == 1 ? " period" : " periods") + " of 10 minutes)");
    // The median and percentile are -1 when nothing was acknowledged, and Duration would turn that
    // into "0 s"; the count has to be tested first.
    Line(out, "Acknowledgement time",
         r.ackCount == 0 ? std::string("none acknowledged")
                         : "median " + AckTime(r.ackMedianMs) + ", 90th percentile " + AckTime(r.ackP90Ms) +
                               " (" + std::to_string(r.ackCount) + " acknowledged)");
    if (r.noisiest.empty()) {
        Line(out, "Noisiest sources", "none");
    } else {
        out += "  Noisiest sources\n";
        int rank = 0;
        for (const REPORTDATA::SOURCE& s : r.noisiest) {
            // A source without a name is shown by its key, so the row can still be traced.
            std::string name = Printable(s.sourceName.empty() ? s.sourceKey : s.sourceName);
            if (!s.server.empty()) name += " (" + Printable(s.server) + ")";
            char num[16];
            // Two places for the rank keep the names aligned when the tenth row follows the ninth.
            std::snprintf(num, sizeof num, "%2d. ", ++rank);
            out += "    " + std::string(num) + Pad(name, 40) + " " + std::to_string(s.count) + "\n";
        }
    }
    if (r.standing.empty()) {
        Line(out, "Standing alarms", "none");
    } else {
        out += "  Standing alarms\n";
        // The age runs to the end of the report's period, not to the moment of printing.
        for (const REPORTDATA::STANDING& s : r.standing)
            out += "    " + FormatLocalTime(s.sinceMs, "%Y-%m-%d %H:%M") + " (" +
                   Duration(r.toMs - s.sinceMs) + ")  " + Printable(s.server) +
                   (s.place.empty() ? "" : ", " + Printable(s.place)) + ": " + Printable(s.message) + "\n";
    }
    if (r.shelving.empty()) {
        Line(out, "Shelving by operator", "none");
    } else {
        out += "  Shelving by operator\n";
        for (const REPORTDATA::SHELVING& s : r.shelving)
            out += "    " + Pad(Printable(s.user), kLabelWidth - 2) + std::to_string(s.count) +
                   (s.count == 1 ? " shelving, " : " shelvings, ") + Duration(s.totalMs) + " in all\n";
    }
}

// Writes the comma between members by looking at the last character: none right after an opening
// bracket, one after a finished value. out must not be empty, since back() on an empty string is
// undefined.
void Key(std::string& out, const char* key) {
    if (out.back() != '{' && out.back() != '[') out += ',';
    AppendJsonString(out, key);
    out += ':';
}

void Int(std::string& out, const char* key, int64_t v) {
    Key(out, key);
    out += std::to_string(v);
}

void Text(std::string& out, const char* key, std::string_view v) {
    Key(out, key);
    AppendJsonString(out, v);
}

// Appends one period as a complete object. Server texts go in without Printable, so a reader of
// the JSON can get characters that the terminal form shows as spaces.
void Object(std::string& out, const ALARMREPORT& r) {
    out += '{';
    Text(out, "from", FormatUtcIso(r.fromMs));
    Text(out, "to", FormatUtcIso(r.toMs));
    Int(out, "from_ms", r.fromMs);
    Int(out, "to_ms", r.toMs);
    Int(out, "total", r.total);
    Key(out, "per_day");
    out += '[';
    for (const auto& [day, count] : r.perDay) {
        // Key only separates members inside an object; the elements of an array need their own
        // comma.
        if (out.back() != '[') out += ',';
        out += '{';
        // The local date, unlike the UTC "from" and "to": midnight in Tokyo is 15:00 UTC of the
        // previous day, so a UTC date would name the wrong day.
        Text(out, "day", FormatLocalTime(day, "%Y-%m-%d"));
        Int(out, "start_ms", day);
        Int(out, "count", count);
        out += '}';
    }
    out += ']';
    Key(out, "per_10min_mean");
    // Appended unquoted, as a JSON number with two decimals.
    out += Number(r.per10MinMean);
    Int(out, "per_10min_peak", r.per10MinPeak);
    Int(out, "peak_at_ms", r.peakAtMs);
    Int(out, "flood_ms", r.floodMs);
    Int(out, "flood_periods", r.floodPeriods);
    Key(out, "noisiest");
    out += '[';
    for (const REPORTDATA::SOURCE& s : r.noisiest) {
        if (out.back() != '[') out += ',';
        out += '{';
        Text(out, "source_key", s.sourceKey);
        Text(out, "source_name", s.sourceName);
        Text(out, "server", s.server);
        Int(out, "count", s.count);
        out += '}';
    }
    out += ']';
    Key(out, "standing");
    out += '[';
    for (const REPORTDATA::STANDING& s : r.standing) {
        if (out.back() != '[') out += ',';
        out += '{';
        Text(out, "server", s.server);
        Text(out, "place", s.place);
        Text(out, "message", s.message);
        Int(out, "since_ms", s.sinceMs);
        out += '}';
    }
    out += ']';
    Int(out, "ack_count", r.ackCount);
    // Stays -1 when nothing was acknowledged, as does the next figure; readers should check
    // ack_count first.
    Int(out, "ack_median_ms", r.ackMedianMs);
    Int(out, "ack_p90_ms", r.ackP90Ms);
    Key(out, "shelving");
    out += '[';
    for (const REPORTDATA::SHELVING& s : r.shelving) {
        if (out.back() != '[') out += ',';
        out += '{';
        Text(out, "user", s.user);
        Int(out, "count", s.count);
        Int(out, "total_ms", s.totalMs);
        out += '}';
    }
    out += "]}";
}

}  // namespace

std::string ReportText(const ALARMREPORT& shift, const ALARMREPORT& days30) {
    std::string out;
    // The shift is titled with clock times only, the 30 days with dates only.
    Section(out,
            "Last shift (" + FormatLocalTime(shift.fromMs, "%H:%M") + "\u2013" +
                FormatLocalTime(shift.toMs, "%H:%M") + ")",
            shift, false);
    out += "\n";
    Section(out,
            "Last 30 days (" + FormatLocalTime(days30.fromMs, "%Y-%m-%d") + " \u2013 " +
                FormatLocalTime(days30.toMs, "%Y-%m-%d") + ")",
            days30, true);
    return out;
}

std::string ReportJson(const ALARMREPORT& shift, const ALARMREPORT& days30) {
    // The opening brace must be there before the first Key call, which reads the last character.
    std::string out = "{";
    Key(out, "last_shift");
    Object(out, shift);
    Key(out, "last_30_days");
    Object(out, days30);
    out += "}";
    return out;
}

}  // namespace kylalarm
