#pragma once
// One change of an alarm as it goes out to the site's broker: the record the desks and the
// headless monitor hand to the publisher, and its JSON text. Plain C++.
#include <cstdint>
#include <string>

#include "alarms/AlarmKind.h"

namespace kylmqtt {

enum class TransitionKind { raised, acknowledged, returnedToNormal, shelved, unshelved, escalated };

struct ALARMTRANSITION {
    TransitionKind kind = TransitionKind::raised;
    std::string alarmId;                     // AlarmIdOf(...): stable and topic-safe
    std::string hostGuid;                    // the host's GUID text, as kyl::GUID prints it
    std::string server;                      // host name
    int32_t category = -1;                   // log category; 7 for a status alarm
    int32_t logId = -1;                      // the server's log id when the alarm came from a log, else -1
    int32_t controllerId = -1, doorId = -1;  // when it came from a door flag (or a log naming a door)
    std::string place;                       // door, lane, camera name
    std::string kindName;                    // kylalarm::AlarmKindName
    kylalarm::AlarmPriority priority = kylalarm::AlarmPriority::low;
    bool active = true, acknowledged = false, shelved = false;
    int64_t timeMs = 0;  // when the transition happened (UTC ms)
    std::string message;
    std::string user, reason;  // who acknowledged/shelved, why
    int64_t shelvedUntilMs = 0;
    int escalationStep = 0;
};

// "<guid without braces, lower case>-<category>-<logId>", e.g. "…-1-12345"; any character a topic
// level cannot hold safely becomes '_'.
std::string AlarmIdOf(const std::string& hostGuid, int32_t category, int32_t logId);

// "raised", "acknowledged", "returnedToNormal", "shelved", "unshelved", "escalated".
const char* TransitionName(TransitionKind kind);
// "active-unacknowledged", "returned-unacknowledged", "active-acknowledged", "normal", "shelved".
const char* StateName(const ALARMTRANSITION& t);

// One JSON object; keys in this order: seq, transition, id, host, server, category, log_id,
// controller_id, door_id, place, kind, priority, state, active, acknowledged, shelved, time (ISO-8601
// UTC with ms), time_ms, message, user, reason, until (ISO-8601 UTC or null), step. An id of -1 is
// null. Texts are escaped; bytes that are not UTF-8 become U+FFFD.
std::string TransitionJson(const ALARMTRANSITION& t, int64_t seq);

// "2027-01-03T10:20:30.456Z".
std::string IsoUtcMs(int64_t ms);

}  // namespace kylmqtt
