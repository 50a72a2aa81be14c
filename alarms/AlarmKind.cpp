/*
 * Turns an alarm kind into its dotted name and converts priorities to and from their words.
 * AlarmKindName picks a bit table by the source, or joins category and code for a log. The same
 * string finds the kind's priority in the settings and its instructions file, so a changed
 * spelling here breaks both lookups.
 */
#include "alarms/AlarmKind.h"

namespace kylalarm {

namespace {

// The index is the bit number: moving an entry renames existing kinds.
const char* const kDoorBits[] = {"alarm", "forcedOpen", "duress",     "tamper",
                                 "fire",  "heldOpen",   "tailgating", "urgentCode"};
const char* const kHostBits[] = {"notAnswering", "lost", "refused"};
const char* const kStreamBits[] = {"lost"};

// N comes from the table itself, so the range check follows its length. For door, bit 1 gives
// "door.forcedOpen" and bit 9 gives "door.bit9".
template <size_t N>
std::string BitName(const char* source, const char* const (&names)[N], int32_t bit) {
    std::string out = source;
    out += '.';
    // A bit this build does not know still gets a distinct, file-name-safe name.
    if (bit >= 0 && static_cast<size_t>(bit) < N)
        out += names[bit];
    else
        out += "bit" + std::to_string(bit);
    return out;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

std::string AlarmKindName(const ALARMKIND& kind) {
    switch (kind.source) {
        case AlarmSource::log: {
            std::string out = "log." + std::to_string(kind.category);
            // Code 0 counts as a code: category 1 gives "log.1.0" with it, "log.1" with -1.
            if (kind.code >= 0) out += "." + std::to_string(kind.code);
            return out;
        }
        case AlarmSource::door: return BitName("door", kDoorBits, kind.bit);
        case AlarmSource::host: return BitName("host", kHostBits, kind.bit);
        case AlarmSource::stream: return BitName("stream", kStreamBits, kind.bit);
    }
    return "unknown";
}

const char* PriorityName(AlarmPriority priority) {
    switch (priority) {
        case AlarmPriority::critical: return "critical";
        case AlarmPriority::high: return "high";
        case AlarmPriority::medium: return "medium";
        case AlarmPriority::low: return "low";
    }
    return "low";
}

bool ParsePriority(std::string_view text, AlarmPriority& out) {
    for (AlarmPriority p :
         {AlarmPriority::critical, AlarmPriority::high, AlarmPriority::medium, AlarmPriority::low}) {
        std::string_view name = PriorityName(p);
        if (name.size() != text.size()) continue;
        bool same = true;
        // Only the input is lowered, so PriorityName must keep returning lower-case words.
        for (size_t i = 0; i < name.size() && same; ++i) same = Lower(text[i]) == name[i];
        if (same) {
            out = p;
            return true;
        }
    }
    return false;
}

}  // namespace kylalarm
