/*
 * Turns one alarm transition into the text that goes to the broker: a topic-ready alarm id and a
 * flat JSON object. TransitionJson appends one key after another to a single string through the
 * small helpers, which share the rule that the string already holds its opening brace. The enum
 * names, the derived state and the UTC time text come from functions of their own that keep no
 * state, so they can run on several threads at once.
 */
#include "mqtt/AlarmTransition.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "alarms/JsonText.h"

namespace kylmqtt {

namespace {

// One escaper for every JSON text the alarm floors write (quotes, control characters, bytes
// that are not UTF-8, U+2028/U+2029).
void AppendEscaped(std::string& out, const std::string& text) { kylalarm::AppendJsonString(out, text); }

// A length above 1 means something follows the opening brace, so a comma is due; the first key
// gets none. The key itself is not escaped, so pass plain literals.
void Key(std::string& out, const char* key) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void Str(std::string& out, const char* key, const std::string& value) {
    Key(out, key);
    AppendEscaped(out, value);
}

void Int(std::string& out, const char* key, int64_t value) {
    Key(out, key);
    out += std::to_string(value);
}

// Just -1 becomes null; 0 and other negative values are written as numbers.
void IdOrNull(std::string& out, const char* key, int64_t value) {
    Key(out, key);
    out += value == -1 ? std::string("null") : std::to_string(value);
}

void Bool(std::string& out, const char* key, bool value) {
    Key(out, key);
    out += value ? "true" : "false";
}

}  // namespace

std::string AlarmIdOf(const std::string& hostGuid, int32_t category, int32_t logId) {
    std::string id;
    // 24 covers two dashes and two int32 texts of up to 11 characters, such as -2147483648.
    id.reserve(hostGuid.size() + 24);
    for (char c : hostGuid) {
        if (c == '{' || c == '}') continue;
        // isalnum and tolower are undefined for negative values, which a plain char above 0x7F can
        // be.
        const auto u = static_cast<unsigned char>(c);
        // Only letters, digits and '-' reach a topic level: '/', '+', '#' and NUL would change
        // which topics a subscriber's filter matches.
        if (std::isalnum(u) || c == '-')
            id += static_cast<char>(std::tolower(u));
        else
            id += '_';
    }
    id += '-';
    id += std::to_string(category);
    id += '-';
    id += std::to_string(logId);
    return id;
}

const char* TransitionName(TransitionKind kind) {
    switch (kind) {
        case TransitionKind::raised: return "raised";
        case TransitionKind::acknowledged: return "acknowledged";
        case TransitionKind::returnedToNormal: return "returnedToNormal";
        case TransitionKind::shelved: return "shelved";
        case TransitionKind::unshelved: return "unshelved";
        case TransitionKind::escalated: return "escalated";
    }
    // Reached just for a value outside the enum, such as a cast integer.
    return "raised";
}

const char* StateName(const ALARMTRANSITION& t) {
    // Shelved hides the other two flags, so a shelved alarm reads "shelved" whether or not it is
    // active.
    if (t.shelved) return "shelved";
    if (t.active) return t.acknowledged ? "active-acknowledged" : "active-unacknowledged";
    return t.acknowledged ? "normal" : "returned-unacknowledged";
}

std::string IsoUtcMs(int64_t ms) {
    int64_t secs = ms / 1000;
    int64_t rest = ms % 1000;
    // Division rounds toward zero, so times before 1970 need a step down: -1 gives secs 0 and rest
    // -1, which become -1 and 999, printed as 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    const time_t tt = static_cast<time_t>(secs);
    struct tm tmv {};
    gmtime_r(&tt, &tmv);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<int>(rest));
    return buf;
}

std::string TransitionJson(const ALARMTRANSITION& t, int64_t seq) {
    std::string out = "{";
    out.reserve(384 + t.message.size());
    Int(out, "seq", seq);
    Str(out, "transition", TransitionName(t.kind));
    Str(out, "id", t.alarmId);
    Str(out, "host", t.hostGuid);
    Str(out, "server", t.server);
    IdOrNull(out, "category", t.category);
    IdOrNull(out, "log_id", t.logId);
    IdOrNull(out, "controller_id", t.controllerId);
    IdOrNull(out, "door_id", t.doorId);
    Str(out, "place", t.place);
    Str(out, "kind", t.kindName);
    Str(out, "priority", kylalarm::PriorityName(t.priority));
    Str(out, "state", StateName(t));
    Bool(out, "active", t.active);
    Bool(out, "acknowledged", t.acknowledged);
    Bool(out, "shelved", t.shelved);
    Str(out, "time", IsoUtcMs(t.timeMs));
    Int(out, "time_ms", t.timeMs);
    Str(out, "message", t.message);
    Str(out, "user", t.user);
    Str(out, "reason", t.reason);
    // Zero or less means no end time is set. The key is still written, so consumers find the same
    // keys in every object.
    Key(out, "until");
    if (t.shelvedUntilMs > 0)
        AppendEscaped(out, IsoUtcMs(t.shelvedUntilMs));
    else
        out += "null";
    Int(out, "step", t.escalationStep);
    out += '}';
    return out;
}

}  // namespace kylmqtt
