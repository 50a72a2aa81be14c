#include "devicetree/DeviceStatus.h"

#include <array>

namespace {

// One row ties a word to its flag. The pointer to member lets the same loop set the flag on one
// DOORFLAGS and test it on another, so a new alarm needs a row here and no new branch.
struct DOORWORD {
    const char* word;
    bool DOORFLAGS::*flag;
    int badge;  // -1: not an alarm
    const char* tipKey;
    const char* tipFallback;
};

// In flag order; the first eight are the alarms.
const std::array<DOORWORD, 10> kDoorWords = {{
    {"ALARM", &DOORFLAGS::alarm, 1, "DOOR_ALARM", "Door Alarm"},
    {"FORCED_OPEN", &DOORFLAGS::forcedOpen, 3, "DOOR_FORCED_OPEN", "Forced Open"},
    {"DURESS", &DOORFLAGS::duress, 5, "DURESS", "Duress"},
    {"DEPREDATION", &DOORFLAGS::depredation, 7, "TAMPER", "Tamper"},
    {"FIRE", &DOORFLAGS::fire, 9, "FIRE_ALARM", "Fire Alarm"},
    {"HELD_OPEN", &DOORFLAGS::heldOpen, 11, "HELD_OPEN", "Held Open"},
    {"TAILGATING", &DOORFLAGS::tailgating, 13, "TAILGATING", "Tailgating"},
    {"URGENT_CODE", &DOORFLAGS::urgentCode, 15, "URGENT_CODE", "Urgent Code"},
    {"ACCESS_DENIED", &DOORFLAGS::accessDenied, -1, nullptr, nullptr},
    {"OPEN", &DOORFLAGS::open, -1, nullptr, nullptr},
}};

bool IsOneOf(const std::string& word, std::initializer_list<const char*> list) {
    for (const char* w : list)
        if (word == w) return true;
    return false;
}

// Words in `ending` set the text and end the scan; words in `going` set it and let it go on.
std::string ScanStatusWord(const std::vector<std::string>& words, std::initializer_list<const char*> ending,
                           std::initializer_list<const char*> going) {
    // An ending word wins even over a going word seen earlier: CONNECTING, LOGIN_FAILED gives
    // LOGIN_FAILED for an LPR unit. With going words alone, the last one found is returned.
    std::string found;
    for (const std::string& w : words) {
        if (IsOneOf(w, ending)) return w;
        if (IsOneOf(w, going)) found = w;
    }
    return found;
}

int LastConnImage(const std::vector<std::string>& words, int current, int up, int down) {
    // The scan never stops early, so CONNECTED followed by DISCONNECTED yields the down image.
    for (const std::string& w : words) {
        if (w == "CONNECTED")
            current = up;
        else if (w == "DISCONNECTED")
            current = down;
    }
    return current;
}

// The value is appended without being scanned again, so a percent sign inside it stays as it is.
// With the value 5, "%d%% of %d" becomes "5% of %d": the second specifier is left as written.
std::string FormatOne(const std::string& format, const std::string& value, char conversion) {
    std::string out;
    out.reserve(format.size() + value.size());
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char ch = format[i];
        if (ch == '%' && i + 1 < format.size()) {
            const char next = format[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            // An integer value also accepts %i and %u. Specifiers with a width, such as %02d, do
            // not match and are copied unchanged.
            if (!used && (next == conversion || (conversion == 'd' && (next == 'i' || next == 'u')))) {
                out += value;
                used = true;
                ++i;
                continue;
            }
        }
        out += ch;
    }
    return out;
}

}  // namespace

DOORFLAGS DoorFlagsFromWords(const std::vector<std::string>& words) {
    DOORFLAGS flags;
    for (const std::string& w : words)
        for (const DOORWORD& d : kDoorWords)
            if (w == d.word) flags.*(d.flag) = true;
    return flags;
}

bool DoorInAlarm(const DOORFLAGS& flags) {
    for (const DOORWORD& d : kDoorWords)
        if (d.badge >= 0 && flags.*(d.flag)) return true;
    return false;
}

std::vector<int> DoorBadges(const DOORFLAGS& flags) {
    std::vector<int> badges;
    for (const DOORWORD& d : kDoorWords)
        if (d.badge >= 0 && flags.*(d.flag)) badges.push_back(d.badge);
    return badges;
}

std::string DoorTooltip(const DOORFLAGS& flags, const KYLTEXTFN& text) {
    std::string tip;
    for (const DOORWORD& d : kDoorWords) {
        if (d.badge < 0 || !(flags.*(d.flag))) continue;
        // An unset look-up and a missing text both end in the English fallback, so a set alarm
        // always gets a line.
        std::string line = text ? text(d.tipKey) : std::string();
        if (line.empty()) line = d.tipFallback;
        if (!tip.empty()) tip += "\r\n";
        tip += "--> " + line;
    }
    return tip;
}

std::string DoorAlarmFlagText(int flag, const KYLTEXTFN& text) {
    if (flag < 0 || flag >= 8) return {};
    const DOORWORD& d = kDoorWords[size_t(flag)];
    std::string line = text ? text(d.tipKey) : std::string();
    return line.empty() ? std::string(d.tipFallback) : line;
}

std::string ControllerStatusWord(const std::vector<std::string>& words) {
    return ScanStatusWord(
        words,
        {"LOGIN_FAILED", "DUPLICATE_CONNECTION", "HARDWARE_ERROR", "TYPE_INCORRECT", "SYNCING", "CONNECTING"},
        {"LOW_BATTERY"});
}

std::string LprStatusWord(const std::vector<std::string>& words) {
    return ScanStatusWord(words, {"LOGIN_FAILED", "DUPLICATE_CONNECTION", "SYNCING"}, {"CONNECTING"});
}

std::string IoBoxStatusWord(const std::vector<std::string>& words) {
    return ScanStatusWord(words, {"LOGIN_FAILED", "DUPPLICATE_CONNECTION", "TYPE_INCORRECT"}, {"CONNECTING"});
}

std::string StatusTextKey(const std::string& word) {
    return word == "DUPPLICATE_CONNECTION" ? std::string("DUPLICATE_CONNECTION") : word;
}

std::string DeviceLabel(const std::string& name, const std::string& key, const KYLTEXTFN& text) {
    if (key.empty()) return name;
    return name + "  [" + (text ? text(key) : std::string()) + "]";
}

std::string DisplayLabel(const std::string& label) {
    static const std::string kFsi = "\xE2\x81\xA8";  // U+2068 FIRST STRONG ISOLATE
    static const std::string kPdi = "\xE2\x81\xA9";  // U+2069 POP DIRECTIONAL ISOLATE
    if (label.empty()) return label;
    // The search runs from the end because a name may hold the same two spaces and bracket; only
    // the last group is taken as the status.
    const size_t open = label.rfind("  [");
    if (open == std::string::npos || label.back() != ']') return kFsi + label + kPdi;
    // The 3 skips the two spaces and the bracket, the 4 also drops the closing bracket. For "Gate
    // [Syncing]" open is 4 and the size 15, so 7 characters are taken from position 7.
    return kFsi + label.substr(0, open) + kPdi + "  [" + kFsi + label.substr(open + 3, label.size() - open - 4) +
           kPdi + "]";
}

int ControllerConnImage(const std::vector<std::string>& words, int current) {
    for (const std::string& w : words) {
        if (w == "CONNECTED") return kImgControllerUp;
        if (IsOneOf(w, {"DISCONNECTED", "LOGIN_FAILED", "DUPLICATE_CONNECTION", "HARDWARE_ERROR",
                        "TYPE_INCORRECT"}))
            return kImgControllerDown;
    }
    return current;
}

int LprConnImage(const std::vector<std::string>& words, int current) {
    return LastConnImage(words, current, kImgLprUp, kImgLprDown);
}

int IoBoxConnImage(const std::vector<std::string>& words, int current) {
    return LastConnImage(words, current, kImgIoBoxUp, kImgIoBoxDown);
}

// ENABLE then DISABLE gives 14, because the later word wins; ACTIVE then DISABLE gives 15, because
// ACTIVE returns at once.
int IoPointImage(const std::vector<std::string>& words, int current) {
    for (const std::string& w : words) {
        if (w == "ENABLE")
            current = kImgPointEnabled;
        else if (w == "DISABLE")
            current = kImgPointDisabled;
        else if (w == "ACTIVE")
            return kImgPointActive;
    }
    return current;
}

std::string FormatTextInt(const std::string& format, long long value) {
    return FormatOne(format, std::to_string(value), 'd');
}

std::string FormatTextString(const std::string& format, const std::string& value) {
    return FormatOne(format, value, 's');
}

std::string HiddenAlarmBadge(bool expanded, int doorsInAlarm) {
    // A count of 99 is still written out; 100 becomes "99+", which keeps the badge narrow.
    if (expanded || doorsInAlarm <= 0) return {};
    return doorsInAlarm > 99 ? "99+" : std::to_string(doorsInAlarm);
}
