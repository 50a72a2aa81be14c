/*
 * Builds the alarms and settings that publisher tests send, and turns received payloads back into
 * values to compare. ParseEvent is the one place that knows the JSON member names; DistinctSeqs
 * and PerAlarm both go through it.
 */
#pragma once
// What the publisher tests send and how they read it back: made-up alarms on a made-up host,
// and the event payloads parsed into (alarm, transition, seq).
#include <json/json.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mqtt/AlarmTransition.h"
#include "mqtt/MqttSettings.h"
#include "tests/mqtt/MosquittoBroker.h"

namespace kyltest {

// `i` sets the alarm apart: 3 gives logId 100003, an alarmId made from it, and a time 3 ms after
// the base. The same `i` with another kind is a later transition of the same alarm.
inline kylmqtt::ALARMTRANSITION TestAlarm(int i, kylmqtt::TransitionKind kind) {
    kylmqtt::ALARMTRANSITION t;
    t.kind = kind;
    t.hostGuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    t.alarmId = kylmqtt::AlarmIdOf(t.hostGuid, 1, 100000 + i);
    t.server = "Site 1";
    t.category = 1;
    t.logId = 100000 + i;
    t.kindName = "log.1.2000";
    t.priority = kylalarm::AlarmPriority::critical;
    t.message = "Door Forced Open";
    t.active = kind != kylmqtt::TransitionKind::returnedToNormal;
    t.acknowledged =
        kind == kylmqtt::TransitionKind::acknowledged || kind == kylmqtt::TransitionKind::returnedToNormal;
    t.timeMs = 1798972800000 + i;
    return t;
}

inline kylmqtt::MQTTSETTINGS TestSettings(int port, const std::string& account, const std::string& password) {
    kylmqtt::MQTTSETTINGS s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = port;
    s.account = account;
    s.password = password;
    s.topicPrefix = "kylmgr/Desk1";
    return s;
}

struct EVENT {
    std::string id, transition;
    int64_t seq = 0;
    int step = 0;
    std::string state;
};

// A missing member reads as an empty string or 0, whereas text that is not JSON makes the
// extraction throw.
inline EVENT ParseEvent(const std::string& payload) {
    Json::Value v;
    std::istringstream(payload) >> v;
    return EVENT{v["id"].asString(), v["transition"].asString(), v["seq"].asInt64(), v["step"].asInt(),
                 v["state"].asString()};
}

// One set for all alarms together, so its size equals the number of events only if no two alarms
// share a seq.
inline std::set<int64_t> DistinctSeqs(const std::vector<RECEIVED>& messages) {
    std::set<int64_t> seqs;
    for (const RECEIVED& m : messages) seqs.insert(ParseEvent(m.payload).seq);
    return seqs;
}

// What a consumer that drops repeats by seq sees, per alarm, in arrival order; repeats counts what
// it dropped.
inline std::map<std::string, std::vector<EVENT>> PerAlarm(const std::vector<RECEIVED>& messages,
                                                          size_t& repeats) {
    std::map<std::string, std::vector<EVENT>> out;
    std::map<std::string, int64_t> last;
    repeats = 0;
    for (const RECEIVED& m : messages) {
        const EVENT e = ParseEvent(m.payload);
        // A new alarm starts at 0, so its first seq must be at least 1 to be kept. Arrivals 1, 2,
        // 2, 1, 3 keep 1, 2, 3 and count two repeats; a late lower seq is dropped like a
        // duplicate, even if it was never seen.
        auto& l = last[e.id];
        if (e.seq <= l) {
            ++repeats;
            continue;
        }
        l = e.seq;
        out[e.id].push_back(e);
    }
    return out;
}

}  // namespace kyltest
