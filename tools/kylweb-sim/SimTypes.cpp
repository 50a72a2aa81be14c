/*
 * Converts log categories and device kinds to and from their names, and reads the wall clock in
 * milliseconds. The tables are indexed by enum value, so their order must follow the enums.
 */
#include "tools/kylweb-sim/SimTypes.h"

#include <ctime>

namespace kylsim {
namespace {
const char* const kCatNames[kLogCategoryCount] = {"access", "alarm", "event", "lpr", "system", "iobox"};
const char* const kCatKeys[kLogCategoryCount] = {"access_log", "alarm_log",  "event_log",
                                                 "lpr_log",    "system_log", "iobox_log"};
const char* const kKindNames[] = {"none", "ctrl", "door", "lpr", "lane", "iobox", "io"};
}  // namespace

const char* LogCategoryName(LogCategory c) { return kCatNames[static_cast<int>(c)]; }
const char* LogCategoryReplyKey(LogCategory c) { return kCatKeys[static_cast<int>(c)]; }

// Accepts the short name or the reply key, so "lpr" and "lpr_log" give the same category; out is
// left untouched on false.
bool LogCategoryFromName(const std::string& name, LogCategory& out) {
    for (int i = 0; i < kLogCategoryCount; ++i)
        if (name == kCatNames[i] || name == kCatKeys[i]) {
            out = static_cast<LogCategory>(i);
            return true;
        }
    return false;
}

const char* DeviceKindName(DeviceKind k) { return kKindNames[static_cast<int>(k)]; }

bool DeviceKindFromName(const std::string& name, DeviceKind& out) {
    // Starts at 1 so that "none" is not accepted as a kind.
    for (int i = 1; i < 7; ++i)
        if (name == kKindNames[i]) {
            out = static_cast<DeviceKind>(i);
            return true;
        }
    return false;
}

int64_t RealtimeMs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Widened before multiplying; 12 s and 345678901 ns give 12345.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace kylsim
