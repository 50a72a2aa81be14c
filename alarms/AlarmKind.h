#pragma once
// What kind an alarm is and how urgent: the words every rule of alarm management (priority,
// shelving, escalation, the figures, the messages sent out) shares. Plain C++.
#include <cstdint>
#include <string>
#include <string_view>

namespace kylalarm {

// Where an alarm comes from: a server's log (an alarm log, or an event or plate the server
// marks as an alarm), one of a door's eight alarm flags from the status poll, a host not
// answering, lost or refused, a live stream lost.
enum class AlarmSource : int { log = 0, door = 1, host = 2, stream = 3 };

// The four priorities of an alarm console, most urgent first (the order they sort in).
enum class AlarmPriority : int { critical = 0, high = 1, medium = 2, low = 3 };
inline constexpr int kPriorityCount = 4;

struct ALARMKIND {
    AlarmSource source = AlarmSource::log;
    int32_t category = -1;  // log: the log category (0 access, 1 alarm, 2 event, 3 LPR, 5 IO box)
    int32_t code = -1;      // log: the server's message code (log_msg_id), -1 when none
    int32_t bit = -1;       // door, host, stream: the bit of the source's alarm mask
    std::string message;    // log: the server's message text (the rules may match its words)
};

// The kind's name in settings and in messages: "log.1.2002" (category and code), "log.1" (no
// code), "door.forcedOpen", "host.notAnswering", "stream.lost". Door bits in mask order:
// alarm, forcedOpen, duress, tamper, fire, heldOpen, tailgating, urgentCode; host bits:
// notAnswering, lost, refused; stream bit 0: lost.
std::string AlarmKindName(const ALARMKIND& kind);

const char* PriorityName(AlarmPriority priority);  // "critical", "high", "medium", "low"
// Case-insensitive; false (out untouched) for anything else.
bool ParsePriority(std::string_view text, AlarmPriority& out);

}  // namespace kylalarm
