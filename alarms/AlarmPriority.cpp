/*
 * Decides an alarm's priority by trying rules from the most specific to the most general; the
 * first that matches ends the search. An entry for the exact kind name outranks the rest. Logs
 * then go by message words and by category, doors by a table indexed with the flag's bit, and
 * whatever is left is low.
 */
#include "alarms/AlarmPriority.h"

#include <string_view>
#include <utility>

namespace kylalarm {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// ASCII letters without case; other bytes (a Japanese message) as they are.
bool Contains(std::string_view text, std::string_view word) {
    // Without the first test an empty word would match every message.
    if (word.empty() || word.size() > text.size()) return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i)
        if (SameText(text.substr(i, word.size()), word)) return true;
    return false;
}

// Matched as substrings from the top: "Fire door held open" is critical because "fire" comes
// before "held open". "tailgat" covers both "tailgate" and "tailgating".
const std::pair<const char*, AlarmPriority> kBuiltInWords[] = {
    {"duress", AlarmPriority::critical}, {"fire", AlarmPriority::critical},
    {"forced", AlarmPriority::critical}, {"tamper", AlarmPriority::high},
    {"urgent", AlarmPriority::high},     {"held open", AlarmPriority::medium},
    {"tailgat", AlarmPriority::medium},
};

// Door flags in mask order: alarm, forcedOpen, duress, tamper, fire, heldOpen, tailgating, urgentCode.
const AlarmPriority kDoorDefaults[] = {
    AlarmPriority::low,      AlarmPriority::critical, AlarmPriority::critical, AlarmPriority::high,
    AlarmPriority::critical, AlarmPriority::medium,   AlarmPriority::medium,   AlarmPriority::high};

// Kind names compare without case. With duplicates the first entry wins; out is untouched when
// none matches.
bool FindByKind(const ALARMSETTINGS& settings, std::string_view name, AlarmPriority& out) {
    for (const auto& [kindName, priority] : settings.byKind) {
        if (SameText(kindName, name)) {
            out = priority;
            return true;
        }
    }
    return false;
}

}  // namespace

AlarmPriority PriorityOf(const ALARMSETTINGS& settings, const ALARMKIND& kind) {
    AlarmPriority p = AlarmPriority::low;
    if (FindByKind(settings, AlarmKindName(kind), p)) return p;
    switch (kind.source) {
        case AlarmSource::log:
            // The table's order decides which word wins when a message holds several.
            if (!settings.byWords.empty()) {
                // Configured words replace the built-in ones, they do not add to them: with a
                // single word configured, "duress" in a message no longer makes it critical by
                // itself.
                for (const auto& [word, priority] : settings.byWords)
                    if (Contains(kind.message, word)) return priority;
            } else {
                for (const auto& [word, priority] : kBuiltInWords)
                    if (Contains(kind.message, word)) return priority;
            }
            // Words outrank the category: "log.1" set to high applies to code 2002 only if no word
            // matched. Without a code, the first lookup has already tried this name.
            if (kind.code >= 0 && FindByKind(settings, "log." + std::to_string(kind.category), p)) return p;
            return AlarmPriority::low;
        case AlarmSource::door:
            // A bit of -1 or 8 lies outside the table and falls to low.
            if (kind.bit >= 0 && kind.bit < static_cast<int32_t>(std::size(kDoorDefaults)))
                return kDoorDefaults[kind.bit];
            return AlarmPriority::low;
        case AlarmSource::host:
        case AlarmSource::stream: return AlarmPriority::low;
    }
    return AlarmPriority::low;
}

}  // namespace kylalarm
