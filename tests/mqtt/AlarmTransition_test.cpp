/*
 * Checks how an alarm transition becomes MQTT text: the JSON payload, the state name and the alarm
 * id used in topics. Most tests fill an ALARMTRANSITION, turn it into JSON and parse that back, so
 * they compare meaning. Where the form itself matters, such as key order or escapes, they search
 * the raw text. DoorAlarm supplies the one full sample, a shelved door alarm, and the other tests
 * start from a default transition or call the id function directly.
 */
#include "mqtt/AlarmTransition.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>

namespace {

using kylmqtt::ALARMTRANSITION;
using kylmqtt::TransitionKind;

// Text that is not valid JSON fails the calling test here, with the parser's message and the text,
// but the test goes on.
Json::Value Parse(const std::string& text) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string errs;
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs << "\n" << text;
    return v;
}

// The log id is -1 and the field for it stays at its default, as this alarm belongs to a door. The
// GUID is passed with braces and capitals to show that the id loses both.
ALARMTRANSITION DoorAlarm() {
    ALARMTRANSITION t;
    t.kind = TransitionKind::shelved;
    t.alarmId = kylmqtt::AlarmIdOf("{0A1B2C3D-0000-4000-8000-00000000ABCD}", 7, -1);
    t.hostGuid = "0A1B2C3D-0000-4000-8000-00000000ABCD";
    t.server = "Site 12";
    t.category = 7;
    t.controllerId = 3;
    t.doorId = 2;
    t.place = "Door 2";
    t.kindName = "door.forcedOpen";
    t.priority = kylalarm::AlarmPriority::critical;
    t.shelved = true;
    t.timeMs = 1798972830456;  // 2027-01-03T10:40:30.456Z
    t.user = "alice";
    t.reason = "maintenance";
    // 3,600,000 ms after timeMs, so "until" reads 11:40:30.456 where "time" reads 10:40:30.456.
    t.shelvedUntilMs = 1798976430456;
    return t;
}

TEST(AlarmTransition, JsonCarriesEveryKeyInOrder) {
    const std::string text = kylmqtt::TransitionJson(DoorAlarm(), 42);
    const Json::Value v = Parse(text);
    const std::vector<std::string> keys = {
        "seq",     "transition", "id",      "host",     "server", "category", "log_id",       "controller_id",
        "door_id", "place",      "kind",    "priority", "state",  "active",   "acknowledged", "shelved",
        "time",    "time_ms",    "message", "user",     "reason", "until",    "step"};
    // Zero works as the start because the opening brace takes position 0. Searching with quotes
    // and colon keeps "time" from matching "time_ms", and the key "shelved" from matching the
    // value of "transition".
    size_t at = 0;
    for (const std::string& k : keys) {
        const size_t pos = text.find("\"" + k + "\":");
        ASSERT_NE(pos, std::string::npos) << k;
        EXPECT_GT(pos, at) << k << " out of order";
        at = pos;
    }
    // The loop finds missing keys; equal sizes also rule out extra ones.
    EXPECT_EQ(v.size(), keys.size());
    EXPECT_EQ(v["seq"].asInt64(), 42);
    EXPECT_EQ(v["transition"].asString(), "shelved");
    EXPECT_EQ(v["id"].asString(), "0a1b2c3d-0000-4000-8000-00000000abcd-7--1");
    EXPECT_EQ(v["priority"].asString(), "critical");
    EXPECT_EQ(v["state"].asString(), "shelved");
    EXPECT_TRUE(v["log_id"].isNull());  // a door alarm names its door, not a log
    EXPECT_EQ(v["door_id"].asInt(), 2);
    EXPECT_EQ(v["time"].asString(), "2027-01-03T10:40:30.456Z");
    EXPECT_EQ(v["time_ms"].asInt64(), 1798972830456);
    EXPECT_EQ(v["until"].asString(), "2027-01-03T11:40:30.456Z");
    // An end time of 0 means none, and the key stays present with null.
    ALARMTRANSITION noUntil = DoorAlarm();
    noUntil.shelvedUntilMs = 0;
    EXPECT_TRUE(Parse(kylmqtt::TransitionJson(noUntil, 1))["until"].isNull());
}

TEST(AlarmTransition, StateNames) {
    // Shelved wins over the other two flags. An alarm is "normal" only when it is both inactive
    // and acknowledged.
    struct CASE {
        bool active, acknowledged, shelved;
        const char* state;
    } cases[] = {
        {true, false, false, "active-unacknowledged"},
        {false, false, false, "returned-unacknowledged"},
        {true, true, false, "active-acknowledged"},
        {false, true, false, "normal"},
        {true, false, true, "shelved"},
    };
    for (const CASE& c : cases) {
        ALARMTRANSITION t;
        t.active = c.active;
        t.acknowledged = c.acknowledged;
        t.shelved = c.shelved;
        EXPECT_STREQ(kylmqtt::StateName(t), c.state);
    }
}

// Server texts reach the payload as they come: each must survive as valid JSON with its meaning.
TEST(AlarmTransition, TextsAreEscapedAndKeptValidUtf8) {
    // Texts with zero bytes need an explicit length. In the control character case the 8 takes in
    // the literal's closing zero as well. Each byte that is not part of valid UTF-8 becomes its
    // own U+FFFD: the cut sequence gives two, the surrogate three.
    struct CASE {
        const char* name;
        std::string in, expected;
    } cases[] = {
        {"quote and backslash", "say \"hi\" \\ bye", "say \"hi\" \\ bye"},
        {"control characters", std::string("a\nb\tc\x01\x7f", 8), std::string("a\nb\tc\x01\x7f", 8)},
        {"nul", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"utf-8 kept", "T\xc3\xbcr 3 \xe9\x96\x8b \xf0\x9f\x9a\xaa",
         "T\xc3\xbcr 3 \xe9\x96\x8b \xf0\x9f\x9a\xaa"},
        {"latin-1 byte", "T\xfcr", "T\xef\xbf\xbdr"},
        {"cut sequence at end", "ab\xe9\x96", "ab\xef\xbf\xbd\xef\xbf\xbd"},
        {"overlong slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"line separator", "a\xe2\x80\xa8z", "a\xe2\x80\xa8z"},
    };
    for (const CASE& c : cases) {
        ALARMTRANSITION t;
        t.message = c.in;
        t.user = c.in;
        const std::string text = kylmqtt::TransitionJson(t, 1);
        const Json::Value v = Parse(text);
        EXPECT_EQ(v["message"].asString(), c.expected) << c.name;
        EXPECT_EQ(v["user"].asString(), c.expected) << c.name;
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative.
        for (unsigned char ch : text) EXPECT_GE(ch, 0x20) << c.name << ": a raw control byte in " << text;
    }
    ALARMTRANSITION t;
    t.message = "a\xe2\x80\xa8z";
    // Parsing gives the same character whether it was escaped or not, so the escape has to be
    // looked for in the raw text.
    EXPECT_NE(kylmqtt::TransitionJson(t, 1).find("a\\u2028z"), std::string::npos);
}

// Outer braces go and letters become lower case. The characters /, + and # each turn into an
// underscore, since in MQTT they separate levels or act as wildcards.
TEST(AlarmTransition, AlarmIdIsTopicSafe) {
    EXPECT_EQ(kylmqtt::AlarmIdOf("0A1B2C3D-0000-4000-8000-00000000ABCD", 1, 12345),
              "0a1b2c3d-0000-4000-8000-00000000abcd-1-12345");
    EXPECT_EQ(kylmqtt::AlarmIdOf("{ab/c+d#e}", 2, 7), "ab_c_d_e-2-7");
}

}  // namespace
