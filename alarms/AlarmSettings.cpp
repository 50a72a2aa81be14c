/*
 * Reads the alarm settings from an INI file into a struct that starts out with its defaults. Two
 * sections become priority tables; the "Alarms" section supplies single values, each checked
 * against a range and scaled to the unit the program uses. A bad value is logged and passed over,
 * so one typo costs one setting and reading goes on. The parsers write their result only on
 * success, and that is what keeps the defaults in place.
 */
#include "alarms/AlarmSettings.h"

#include <algorithm>
#include <cstdint>

#include "platform/DebugLog.h"
#include "platform/Profile.h"

namespace kylalarm {

namespace {

// Whole decimal numbers only: "60s" or "1e3" is a typo to report, not 60 or 1.
bool ParseWhole(const std::string& text, int64_t minValue, int64_t maxValue, int64_t& out) {
    // Twelve digits stay far below the 64-bit limit, so the sum below cannot overflow. A sign is
    // refused like any other non-digit.
    if (text.empty() || text.size() > 12) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < minValue || v > maxValue) return false;
    out = v;
    return true;
}

// "06:00,14:00,22:00": local times, each once, sorted.
bool ParseShiftEnds(const std::string& text, std::vector<int>& out) {
    // Collected apart, so a bad item late in the list leaves out as it was.
    std::vector<int> ends;
    size_t pos = 0;
    // With <= a trailing comma still yields one last, empty item, so "06:00," is refused as a
    // whole.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.erase(item.begin());
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        size_t colon = item.find(':');
        int64_t h = 0, m = 0;
        // One or two digits for the hour and exactly two for the minutes: "6:00" passes, "6:5" and
        // "24:00" do not.
        if (colon == std::string::npos || colon == 0 || colon > 2 || item.size() - colon != 3 ||
            !ParseWhole(item.substr(0, colon), 0, 23, h) || !ParseWhole(item.substr(colon + 1), 0, 59, m))
            return false;
        // Minutes after midnight: "14:30" becomes 870.
        ends.push_back(static_cast<int>(h * 60 + m));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    if (ends.empty()) return false;
    out = std::move(ends);
    return true;
}

// The value of a key, without a trailing "; comment" (no value here holds a semicolon, and a
// site that copies an annotated example keeps its settings).
std::string Value(const std::string& path, const char* section, const std::string& key) {
    // A missing key, an empty value and a value that is only a comment all come back as "".
    std::string v = kyl::GetProfileString(section, key, "", path);
    size_t semicolon = v.find(';');
    if (semicolon != std::string::npos) v.resize(semicolon);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    return v;
}

void BadValue(const std::string& path, const char* section, const std::string& key,
              const std::string& value) {
    KYL_LOG("%s: [%s] %s=%s is not valid; the default applies", path.c_str(), section, key.c_str(),
            value.c_str());
}

// The section's keys in file order, each with its priority; bad priorities are left out.
std::vector<std::pair<std::string, AlarmPriority>> ReadPriorityTable(const std::string& path,
                                                                     const char* section) {
    std::vector<std::pair<std::string, AlarmPriority>> out;
    // File order has to survive: PriorityOf takes the first word that matches. A key with no value
    // is logged as bad here, whereas the "Alarms" settings quietly keep their default.
    for (const std::string& key : kyl::GetProfileKeyNames(section, path)) {
        if (key.empty()) continue;
        const std::string value = Value(path, section, key);
        AlarmPriority p = AlarmPriority::low;
        if (ParsePriority(value, p))
            out.emplace_back(key, p);
        else
            BadValue(path, section, key, value);
    }
    return out;
}

// Reads single values of the "Alarms" section into fields that already hold their defaults.
class CAlarmsSection {
public:
    explicit CAlarmsSection(const std::string& path) : m_path(path) {}

    // value is left as it is when the key is missing or bad.
    template <typename T>
    void Number(const char* key, int64_t minValue, int64_t maxValue, int64_t scale, T& value) const {
        const std::string text = Value(m_path, "Alarms", key);
        if (text.empty()) return;
        int64_t v = 0;
        if (!ParseWhole(text, minValue, maxValue, v)) {
            BadValue(m_path, "Alarms", key, text);
            return;
        }
        // The range applies to the number as written, before scaling: EscalateHigh=300 is stored
        // as 300000 ms. The product is 64-bit, and StandingHours=8760 gives 31536000000, so its
        // field needs more than 32 bits.
        value = static_cast<T>(v * scale);
    }
    void Flag(const char* key, bool& value) const {
        // Starting from the current value lets a missing or bad key fall through unchanged. Only 0
        // and 1 are accepted; "yes" is logged as bad.
        int64_t v = value ? 1 : 0;
        Number(key, 0, 1, 1, v);
        value = v != 0;
    }
    void ShiftEnds(std::vector<int>& value) const {
        const std::string text = Value(m_path, "Alarms", "ShiftEnds");
        if (!text.empty() && !ParseShiftEnds(text, value)) BadValue(m_path, "Alarms", "ShiftEnds", text);
    }

private:
    // A reference, not a copy: the path must outlive this object.
    const std::string& m_path;
};

}  // namespace

ALARMSETTINGS ReadAlarmSettings(const std::string& iniPath) {
    ALARMSETTINGS s;
    s.byKind = ReadPriorityTable(iniPath, "AlarmPriority");
    s.byWords = ReadPriorityTable(iniPath, "AlarmPriorityWords");
    const CAlarmsSection alarms(iniPath);
    alarms.Flag("ShelveCritical", s.shelveCritical);
    constexpr int64_t kWeekSeconds = 7 * 86400;
    // The index is the numeric value of AlarmPriority, critical 0 to low 3. The file gives
    // seconds, the fields hold milliseconds.
    alarms.Number("EscalateCritical", 0, kWeekSeconds, 1000, s.escalateMs[0]);
    alarms.Number("EscalateHigh", 0, kWeekSeconds, 1000, s.escalateMs[1]);
    alarms.Number("EscalateMedium", 0, kWeekSeconds, 1000, s.escalateMs[2]);
    alarms.Number("EscalateLow", 0, kWeekSeconds, 1000, s.escalateMs[3]);
    alarms.Number("EscalateSteps", 0, 100, 1, s.escalateSteps);
    alarms.ShiftEnds(s.shiftEndsMinutes);
    alarms.Number("FloodCount", 1, 100000, 1, s.floodCount);
    // The scale follows the unit in each key's name: 60000 for minutes, 1000 for seconds, 3600000
    // for hours. The lower bound of 1 rules out empty windows.
    alarms.Number("FloodMinutes", 1, 24 * 60, 60000, s.floodWindowMs);
    alarms.Number("ChatterCount", 1, 1000, 1, s.chatterCount);
    alarms.Number("ChatterSeconds", 1, 86400, 1000, s.chatterWindowMs);
    alarms.Number("StandingHours", 1, 24 * 365, 3600000, s.standingMs);
    return s;
}

}  // namespace kylalarm
