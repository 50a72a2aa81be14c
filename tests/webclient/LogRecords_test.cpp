/*
 * Checks how text from the server becomes log records, times and playback details, using literal
 * input and no network. A log reply passes through two stages: the envelope decides the outcome,
 * then the records of a category are filtered against the last identifier held for it. The
 * identifier array is both input and output, so the tests check what was dropped as well as what
 * was stored. Single records are parsed from a JSON object, where a field of the wrong type falls
 * back to its default without costing the record.
 */
#include "webclient/LogRecords.h"

#include <array>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace {

using Ids = std::array<int32_t, KYLLOG_CAT_COUNT>;

// Puts the body behind a successful envelope. The body must hold at least one member because a
// comma precedes it: "alarm_log":[] gives {"success":1,"errcode":0,"has_data":1,"alarm_log":[]}.
std::string Reply(const std::string& body) {
    return R"({"success":1,"errcode":0,"has_data":1,)" + body + "}";
}

// A parse error is reported through EXPECT, which cannot stop the calling test, so the caller
// still gets a value and may fail a second time on it.
Json::Value ParseObject(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string err;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &err)) << err;
    return v;
}

TEST(LogReply, EnvelopeOutcomes) {
    struct Case {
        const char* name;
        std::string text;
        KYLLOGREPLY want;
        int wantErr;
    };
    // The error code is 1 unless the reply carries an integer errcode that fits 32 bits;
    // 4294967296 must not be cut down to 0. Here success has to be a true integer, so true and 1.0
    // both count as failure, although a boolean is accepted as an integer inside a record.
    const Case cases[] = {
        {"not json", "<html>", KYLLOGREPLY::notJson, 1},
        {"empty", "", KYLLOGREPLY::notJson, 1},
        {"refused with code", R"({"success":0,"errcode":7})", KYLLOGREPLY::failed, 7},
        {"success missing", R"({"errcode":5,"has_data":1})", KYLLOGREPLY::failed, 5},
        {"success true is not an integer", R"({"success":true})", KYLLOGREPLY::failed, 1},
        {"success real", R"({"success":1.0,"has_data":1})", KYLLOGREPLY::failed, 1},
        {"errcode string", R"({"success":0,"errcode":"7"})", KYLLOGREPLY::failed, 1},
        {"errcode beyond int32", R"({"success":0,"errcode":4294967296})", KYLLOGREPLY::failed, 1},
        {"top level array", "[1,2]", KYLLOGREPLY::failed, 1},
        {"top level null", "null", KYLLOGREPLY::failed, 1},
        {"no data", R"({"success":1,"has_data":0,"access_log":[{"log_id":9}]})", KYLLOGREPLY::noData, 1},
        {"has_data missing", R"({"success":1})", KYLLOGREPLY::noData, 1},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), KYLLOGREPLY::notJson, 1},
        {"deep nesting in a record",
         Reply(R"("access_log":[{"log_id":1,"log_msg":)" + std::string(5000, '[')), KYLLOGREPLY::notJson, 1},
    };
    for (const Case& c : cases) {
        // Six different values, so that a write to any category's identifier shows up in the
        // comparison below.
        Ids ids = {1, 2, 3, 4, 5, 6};
        KYLLOGLIST list;
        list.access.resize(3);  // must be cleared
        // No case expects -99, so the parser has to set the code on each of these outcomes.
        int err = -99;
        EXPECT_EQ(ParseLogReply(c.text, ids, list, err), c.want) << c.name;
        EXPECT_EQ(err, c.wantErr) << c.name;
        EXPECT_EQ(ids, (Ids{1, 2, 3, 4, 5, 6})) << c.name << ": identifiers must stay";
        EXPECT_TRUE(list.empty()) << c.name;
    }
}

// Access({5,6}) gives "access_log":[{"log_id":5},{"log_id":6}]. With no identifiers the text ends
// in '[', nothing is removed and the array is empty.
std::string Access(std::initializer_list<int> ids) {
    std::string s = R"("access_log":[)";
    for (int id : ids) s += R"({"log_id":)" + std::to_string(id) + "},";
    if (s.back() == ',') s.pop_back();
    return s + "]";
}

// A record is dropped when its identifier equals the one sent with the request. The stored
// identifier then follows the last record kept, not the highest one.
TEST(LogReply, LastIdentifierRules) {
    struct Case {
        const char* name;
        int32_t lastAccess;
        std::string body;
        std::vector<int32_t> wantIds;
        int32_t wantLast;
    };
    // With 4 sent, the records 5, 5, 4, 6 lose just the 4: the second 5 stays because the
    // comparison value does not move while the list is read. In the descending case the stored
    // identifier ends at 5 although 7 was received.
    const Case cases[] = {
        {"ascending", 4, Access({5, 6, 7}), {5, 6, 7}, 7},
        {"descending keeps all, last becomes last appended", 4, Access({7, 6, 5}), {7, 6, 5}, 5},
        {"repeat of last dropped", 7, Access({7, 8}), {8}, 8},
        {"only the repeat: identifier unchanged", 7, Access({7}), {}, 7},
        {"compared with the sent value, not the running one", 4, Access({5, 5, 4, 6}), {5, 5, 6}, 6},
        {"none yet", -1, Access({0}), {0}, 0},
        {"category missing", 4, R"("alarm_log":[])", {}, 4},
        {"category not an array", 4, R"("access_log":{"log_id":5})", {}, 4},
    };
    for (const Case& c : cases) {
        Ids ids = {c.lastAccess, -1, -1, -1, -1, -1};
        KYLLOGLIST list;
        int err = 0;
        // The outcome is logs even where no record is kept, since it comes from the envelope and
        // not from the number of records.
        ASSERT_EQ(ParseLogReply(Reply(c.body), ids, list, err), KYLLOGREPLY::logs) << c.name;
        std::vector<int32_t> got;
        for (const auto& r : list.access) got.push_back(r.log_id);
        EXPECT_EQ(got, c.wantIds) << c.name;
        EXPECT_EQ(ids[KYLLOG_CAT_ACCESS], c.wantLast) << c.name;
    }
}

TEST(LogReply, EachCategoryHasItsOwnIdentifierAndAlarmsAreNeverRepeats) {
    // The first record of each category repeats the identifier stored for it, and the tens digit
    // tells the categories apart, so a mix-up between two of them would show.
    const std::string body =
        R"("access_log":[{"log_id":10}],"alarm_log":[{"log_id":20},{"log_id":21}],)"
        R"("event_log":[{"log_id":30},{"log_id":31}],"lpr_log":[{"log_id":40},{"log_id":41}],)"
        R"("system_log":[{"log_id":50},{"log_id":51}],"iobox_log":[{"log_id":60},{"log_id":61}])";
    Ids ids = {10, 20, 30, 40, 50, 60};
    KYLLOGLIST list;
    int err = 0;
    ASSERT_EQ(ParseLogReply(Reply(body), ids, list, err), KYLLOGREPLY::logs);
    // The single access record is a repeat, so nothing is kept and its identifier stays at 10.
    EXPECT_EQ(list.access.size(), 0u);
    ASSERT_EQ(list.alarm.size(), 2u);  // 20 equals the stored alarm identifier, still kept
    EXPECT_EQ(list.alarm[0].log_id, 20);
    EXPECT_EQ(list.event.size(), 1u);
    EXPECT_EQ(list.lpr.size(), 1u);
    EXPECT_EQ(list.system.size(), 1u);
    EXPECT_EQ(list.iobox.size(), 1u);
    // The array order is access, alarm, event, LPR, system, I/O box. Categories with a second
    // record moved on by one, for example event from 30 to 31.
    EXPECT_EQ(ids, (Ids{10, 21, 31, 41, 51, 61}));
}

TEST(LogReply, InvalidLogIdSkipsOnlyThatRecord) {
    // Ten elements, of which two survive. 2147483648 is one more than a signed 32-bit integer can
    // hold, and the elements [1] and 42 are not objects at all.
    const std::string body = R"("access_log":[{"log_id":-3},{"log_id":"5"},{"log_msg":"x"},{"log_id":1.5},)"
                             R"({"log_id":2147483648},{"log_id":null},[1],42,{"log_id":true},{"log_id":8}])";
    Ids ids = {-1, -1, -1, -1, -1, -1};
    KYLLOGLIST list;
    int err = 0;
    ASSERT_EQ(ParseLogReply(Reply(body), ids, list, err), KYLLOGREPLY::logs);
    ASSERT_EQ(list.access.size(), 2u);
    EXPECT_EQ(list.access[0].log_id, 1);  // a boolean counts as an integer
    EXPECT_EQ(list.access[1].log_id, 8);
    EXPECT_EQ(ids[KYLLOG_CAT_ACCESS], 8);
}

// Wrong types and absent keys cost a field its value but not the record: parsing still succeeds
// because log_id is valid.
TEST(LogRecord, FieldTypesAndDefaults) {
    KYLACCESSLOG a;
    ASSERT_TRUE(ParseAccessLog(ParseObject(R"({
        "log_id": 3, "log_door_id": "12", "log_controller_id": 2.0, "c_id": 4294967296,
        "ch_id": 77, "is_alarm_msg": true, "c_auto_inactive": false,
        "log_msg": 5, "log_door": ["x"], "log_area": {"a":1}, "log_time": "20240229103000",
        "ch_name": "Zoë 張三", "ch_photo": "", "c_no": "a\u0000../../x", "c_code": "\udc00z",
        "c_disable_lock_card": 1, "unknown_key": 1 })"),
                               a));
    EXPECT_EQ(a.log_id, 3);
    EXPECT_EQ(a.log_door_id, -1);        // integer given as string
    // JsonCpp's isInt() accepts 2.0 because it has no fraction, so the expected -1 depends on the
    // parser looking at the stored type instead.
    EXPECT_EQ(a.log_controller_id, -1);  // real, not an integer
    EXPECT_EQ(a.c_id, -1);               // beyond the signed range
    EXPECT_EQ(a.ch_id, 77);
    EXPECT_EQ(a.code_value, -1);  // absent
    EXPECT_EQ(a.is_alarm_msg, 1);
    EXPECT_EQ(a.c_auto_inactive, 0);
    EXPECT_EQ(a.log_msg, "");  // number where text expected
    EXPECT_EQ(a.log_door, "");
    EXPECT_EQ(a.log_area, "");
    EXPECT_EQ(a.log_time, "20240229103000");
    EXPECT_EQ(a.ch_name, "Zoë 張三");  // UTF-8 stays UTF-8
    EXPECT_EQ(a.ch_photo, "");
    // The escaped zero is a real NUL inside the JSON string, so the path-like text behind it must
    // not reach the field.
    EXPECT_EQ(a.c_no, "a");  // cut at the embedded NUL
    // A lone low surrogate arrives as three bytes that are no UTF-8: each is replaced.
    EXPECT_EQ(a.c_code, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
    // This text field is filled from a JSON integer: the number 1 becomes "1". The string "1"
    // counts as the wrong type and gives the default "-1", as the next record shows.
    EXPECT_EQ(a.c_disable_lock_card, "1");

    KYLACCESSLOG none;
    ASSERT_TRUE(ParseAccessLog(ParseObject(R"({"log_id":0,"c_disable_lock_card":"1"})"), none));
    EXPECT_EQ(none.c_disable_lock_card, "-1");

    // Raw invalid UTF-8 bytes inside a JSON string.
    KYLSYSTEMLOG s;
    // 0xC3 opens a two-byte sequence but '(' cannot continue it, so the lead byte alone is
    // replaced and the bracket survives. 0xFF cannot occur in UTF-8 and is replaced too.
    ASSERT_TRUE(ParseSystemLog(ParseObject("{\"log_id\":1,\"log_msg\":\"a\xC3(b\xFF\"}"), s));
    EXPECT_EQ(s.log_msg, "a\xEF\xBF\xBD(b\xEF\xBF\xBD");
}

TEST(LogRecord, LprKeysAndPlateRectangle) {
    KYLLPRLOG l;
    // ch_idcard_no and h_notes are near misses of the keys that are read. Their value "wrong"
    // would appear in the checks below if the parser used them.
    ASSERT_TRUE(ParseLprLog(ParseObject(R"({"log_id":9,"log_plate_left":400,
        "log_plate_right":600,"log_plate_top":500,"log_plate_bottom":"600",
        "ch_idcard_id":"ID1","ch_idcard_no":"wrong","h_note":"N","h_notes":"wrong",
        "log_snapshot1":"snap.jpg","log_snapshot7":"s7","log_playback7":"p7",
        "log_hotlist_memo":"memo","log_staytime_value":12})"),
                            l));
    EXPECT_EQ(l.log_plate_left, 400);
    EXPECT_EQ(l.log_plate_right, 600);
    EXPECT_EQ(l.log_plate_top, 500);
    // The other three edges are numbers; this one came as the string "600" and gets the default,
    // without affecting its neighbours.
    EXPECT_EQ(l.log_plate_bottom, -1);
    EXPECT_EQ(l.ch_idcard_id, "ID1");
    EXPECT_EQ(l.h_note, "N");
    EXPECT_EQ(l.log_snapshot1, "snap.jpg");
    EXPECT_EQ(l.log_snapshot7, "s7");
    EXPECT_EQ(l.log_playback7, "p7");
    EXPECT_EQ(l.log_hotlist_memo, "memo");
    EXPECT_EQ(l.log_staytime_value, 12);
    // The key is absent, and the default here is 0 rather than the -1 of the other integer fields.
    EXPECT_EQ(l.v_auto_inactive, 0);

    KYLEVENTLOG e;
    ASSERT_TRUE(ParseEventLog(ParseObject(R"({"log_id":1,"log_msg_content":4,"c_cardcode":"C"})"), e));
    EXPECT_EQ(e.log_msg_content, 4);
    EXPECT_EQ(e.c_cardcode, "C");
    KYLIOBOXLOG io;
    ASSERT_TRUE(ParseIoBoxLog(ParseObject(R"({"log_id":1,"log_tri_device_id":6,"log_tri_data":"D"})"), io));
    EXPECT_EQ(io.log_tri_device_id, 6);
    EXPECT_EQ(io.log_tri_data, "D");
    KYLALARMLOG al;
    ASSERT_TRUE(ParseAlarmLog(ParseObject(R"({"log_id":1,"log_duration":"5s"})"), al));
    EXPECT_EQ(al.log_duration, "5s");
    // An array is refused as a record even though al still holds the values of the successful
    // parse before it.
    EXPECT_FALSE(ParseAlarmLog(ParseObject("[1]"), al));
}

TEST(LogTime, Validity) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Years divisible by 100 are leap years only if 400 divides them too, hence 2000 passes and
    // 2100 fails. 1970 is the first year accepted. In "2024010112-100" the minutes read "-1",
    // which a lenient number conversion would take. Digits after the fourteenth are ignored.
    const Case cases[] = {
        {"20240229103000", true},
        {"20230229103000", false},
        {"20000229000000", true},
        {"21000229000000", false},
        {"19700101000000", true},
        {"19691231235959", false},
        {"20241231235959", true},
        {"20240431120000", false},
        {"20241301000000", false},
        {"20240001000000", false},
        {"20240100000000", false},
        {"20240101240000", false},
        {"20240101236000", false},
        {"20240101235960", false},
        {"2024010112-100", false},
        {"20240229", true},  // missing time of day reads as midnight
        {"", false},
        {"abcdefghijklmn", false},
        {"2024022910300099", true},
    };
    for (const Case& c : cases) {
        KYLSYSTEMTIME t;
        EXPECT_EQ(ParseLogTime(c.text, t), c.ok) << c.text;
    }
    KYLSYSTEMTIME t;
    ASSERT_TRUE(ParseLogTime("20240229103005", t));
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 29);
    EXPECT_EQ(t.wHour, 10);
    EXPECT_EQ(t.wMinute, 30);
    EXPECT_EQ(t.wSecond, 5);
    // 29 February 2024 was a Thursday, which is 4 when counting from Sunday, so this 0 shows that
    // the weekday is not worked out.
    EXPECT_EQ(t.wDayOfWeek, 0);
    EXPECT_EQ(t.wMilliseconds, 0);
}

TEST(PlaybackInfo, AcceptAndReject) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    };
    // Items are handled in the order they appear, and a bad EndTime stops the scan. Placed first,
    // it hides the required items behind it and the text is refused; placed last, the required
    // ones have been read and the text is accepted. A missing or empty EndTime is fine.
    const Case cases[] = {
        {"leap day, no end", "StartTime=20240229103000&UTC=20240229023000&DvrID=3&DvrCamID=1", true},
        {"no leap day", "StartTime=20230229103000&UTC=20230229023000&DvrID=3&DvrCamID=1", false},
        {"empty end", "StartTime=20240229103000&EndTime=&UTC=20240229023000&DvrID=3&DvrCamID=1", true},
        {"dvr not a number", "StartTime=20240229103000&UTC=20240229023000&DvrID=x&DvrCamID=1", false},
        {"dvr with trailing text", "StartTime=20240229103000&UTC=20240229023000&DvrID=3x&DvrCamID=1", false},
        {"dvr beyond int32", "StartTime=20240229103000&UTC=20240229023000&DvrID=2147483648&DvrCamID=1",
         false},
        {"no camera", "StartTime=20240229103000&UTC=20240229023000&DvrID=3", false},
        {"no utc", "StartTime=20240229103000&DvrID=3&DvrCamID=1", false},
        {"bad end first ends the scan",
         "EndTime=2024&StartTime=20240229103000&UTC=20240229023000&DvrID=3&DvrCamID=1", false},
        {"bad end last, all required seen",
         "StartTime=20240229103000&UTC=20240229023000&DvrID=3&DvrCamID=1&EndTime=x", true},
        {"unknown items and empty items",
         "&&Foo=1&StartTime=20240229103000&UTC=20240229023000&DvrID=3&DvrCamID=1&", true},
        {"names are case-sensitive", "starttime=20240229103000&UTC=20240229023000&DvrID=3&DvrCamID=1", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        KYLPLAYBACKINFO p;
        // Values that differ from the defaults, so that a failed parse has to reset them and
        // cannot just leave the structure alone.
        p.dvrId = 99;
        p.startTime.wYear = 1;
        bool ok = ParsePlaybackInfo(c.text, p);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok) {
            EXPECT_EQ(p.dvrId, -1) << c.name;
            EXPECT_EQ(p.camId, -1) << c.name;
            // The start time is valid in cases such as "no camera" and must still be cleared: a
            // refused text leaves no partial result.
            EXPECT_EQ(p.startTime.wYear, 0) << c.name;
            EXPECT_EQ(p.utcTime.wYear, 0) << c.name;
        }
    }
    KYLPLAYBACKINFO p;
    ASSERT_TRUE(ParsePlaybackInfo(
        "StartTime=20240229103000&EndTime=20240229103100&UTC=20240229023000&DvrID=3&DvrCamID=1", p));
    EXPECT_EQ(p.startTime.wDay, 29);
    EXPECT_EQ(p.endTime.wMinute, 31);
    // The UTC time is stored as given; nothing converts between it and the start time.
    EXPECT_EQ(p.utcTime.wHour, 2);
    EXPECT_EQ(p.dvrId, 3);
    EXPECT_EQ(p.camId, 1);
}

}  // namespace
