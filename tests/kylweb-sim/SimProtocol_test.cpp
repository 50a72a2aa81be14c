// Each web-service action and the image script, as a client sees them over HTTP.
#include <turbojpeg.h>

#include <cmath>
#include <map>
#include <set>

#include "tests/kylweb-sim/SimFixture.h"
#include "tools/kylweb-sim/LogGenerator.h"

namespace kylsim::test {
namespace {

using ProtocolTest = SimFixture;

// Runs good and bad log-ins through one table. An unknown user, a wrong password and a missing
// password get the same error code, and none of them gets a token.
TEST_F(ProtocolTest, LoginChecksAccountsAndDecodesQueryValues) {
    struct Case {
        const char* query;
        int success;
        int errcode;
    };
    const Case cases[] = {
        {"action=LOGIN&username=admin&password=secret", 1, 0},
        {"action=LOGIN&username=guard&password=p%40ss%26word", 1, 0},  // percent-decoded
        {"action=LOGIN&username=admin&password=wrong", 0, -1},
        {"action=LOGIN&username=nobody&password=secret", 0, -1},
        {"action=LOGIN&username=admin", 0, -1},
    };
    // A set drops duplicates, so two entries after two successful log-ins prove that the tokens
    // differ.
    std::set<std::string> tokens;
    for (const auto& c : cases) {
        Json::Value v = Call(c.query);
        EXPECT_EQ(v["success"].asInt(), c.success) << c.query;
        if (c.success) {
            ASSERT_TRUE(v["token"].isString());
            EXPECT_FALSE(v["token"].asString().empty());
            tokens.insert(v["token"].asString());
        } else {
            EXPECT_EQ(v["errcode"].asInt(), c.errcode) << c.query;
            EXPECT_FALSE(v.isMember("token"));
        }
    }
    EXPECT_EQ(tokens.size(), 2u) << "every log-in gets a new token";
    ServerCounters counters = m_sim->Counters(0);
    // The five rows split into two successes and three failures, and the counters must agree.
    EXPECT_EQ(counters.logins, 2u);
    EXPECT_EQ(counters.failedLogins, 3u);
}

TEST_F(ProtocolTest, RegistrationNeedsValidTokenAndMonitorModule) {
    Json::Value login = Call("action=LOGIN&username=admin&password=secret");
    std::string token = login["token"].asString();
    // Each of the two refusals has one thing wrong, first the token and then the module, so each
    // condition is tested by itself.
    EXPECT_EQ(Call("action=WEBCLIENT_LOGIN&token=BAD&module=monitor&login=1")["success"].asInt(), 0);
    EXPECT_EQ(Call("action=WEBCLIENT_LOGIN&token=" + token + "&module=admin&login=1")["success"].asInt(), 0);
    // One token may register more than once. Each call gets its own GUID and both stay registered,
    // so a second registration does not replace the first.
    Json::Value a = Call("action=WEBCLIENT_LOGIN&token=" + token + "&module=monitor&login=1");
    Json::Value b = Call("action=WEBCLIENT_LOGIN&token=" + token + "&module=monitor&login=1");
    ASSERT_EQ(a["success"].asInt(), 1);
    // A GUID in text form without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(a["client_guid"].asString().size(), 36u);
    EXPECT_NE(a["client_guid"].asString(), b["client_guid"].asString());
    EXPECT_EQ(m_sim->ClientGuids(0).size(), 2u);
}

TEST_F(ProtocolTest, UnknownTokenOrClientIsRefusedEverywhere) {
    Register();
    const std::string actions[] = {"GET_ALL_DEVICES", "GET_UPDATED_DEVICE_STATUS", "GET_LOGS",
                                   "DOOR_OPERATION"};
    for (const auto& action : actions) {
        // One tail carries the parameters of all four actions, so a refusal comes from the bad
        // token or client and not from a missing argument. wait_time=0 keeps the polling actions
        // from waiting.
        std::string tail = "&module=monitor&wait_time=0&ctrl_id=1&dr_id=1&operation=UNLOCK_DOOR";
        EXPECT_EQ(Call("action=" + action + "&token=NOPE&client_guid=" + m_guid + tail)["success"].asInt(), 0)
            << action;
        EXPECT_EQ(
            Call("action=" + action + "&token=" + m_token + "&client_guid=NOPE" + tail)["success"].asInt(), 0)
            << action;
    }
    // A GUID registered under another token does not pass with this one.
    std::string oldGuid = m_guid;
    // Registering again replaces m_token and m_guid, so the saved GUID still exists but belongs to
    // the earlier token.
    Register();
    EXPECT_EQ(Call("action=GET_ALL_DEVICES&token=" + m_token + "&client_guid=" + oldGuid +
                   "&module=monitor")["success"]
                  .asInt(),
              0);
    // After a log-out the token and its clients are gone.
    EXPECT_EQ(Call("action=LOGOUT&token=" + m_token)["success"].asInt(), 1);
    // Session() still builds its query from the token that was just logged out, which is what this
    // call needs.
    EXPECT_EQ(Call("action=GET_ALL_DEVICES&" + Session())["success"].asInt(), 0);
    EXPECT_EQ(m_sim->Counters(0).logouts, 1u);
    EXPECT_EQ(Call("action=NO_SUCH_ACTION&" + Session())["success"].asInt(), 0);
}

TEST_F(ProtocolTest, DeviceListHasEveryKindWithLinksAndEmptyNames) {
    Register();
    Json::Value v = Call("action=GET_ALL_DEVICES&" + Session());
    ASSERT_EQ(v["success"].asInt(), 1);
    ASSERT_TRUE(v["ctrl"].isArray() && v["lpr"].isArray() && v["iobox"].isArray() && v["dvr"].isArray());
    // Recorder ids are gathered first because the links of doors and lanes, checked further down,
    // must point to a recorder in this list.
    std::set<int> dvrIds;
    std::set<std::string> dvrTypes;
    bool emptyName = false;
    for (const auto& d : v["dvr"]) {
        dvrIds.insert(d["dvr_id"].asInt());
        dvrTypes.insert(d["dvr_type"].asString());
        EXPECT_TRUE(d["camera"].isArray() && d["camera"].size() > 0);
        for (const char* k : {"username", "password", "address"}) EXPECT_TRUE(d[k].isString()) << k;
        for (const char* k : {"brand", "port", "viewlog_port", "cmd_port"}) EXPECT_TRUE(d[k].isInt()) << k;
    }
    EXPECT_EQ(dvrTypes, (std::set<std::string>{"DVR", "VIDEOSERVER", "IPCAMERA", "COMPACTDVR"}));
    // Accepts an empty list, since a door may have no camera. Where a link is required, as for a
    // lane's recognition camera, the size is checked separately.
    auto linksOk = [&](const Json::Value& links) {
        for (const auto& l : links)
            if (!dvrIds.count(l["dvr_id"].asInt()) || l["cam_id"].asInt() < 0) return false;
        return true;
    };
    for (const auto& c : v["ctrl"]) {
        // Collected over controllers and doors: at least one of them must have an empty name, so
        // that clients meet that case.
        emptyName = emptyName || c["name"].asString().empty();
        for (const char* k : {"ctrl_id", "ctrl_pri_stop_alarm", "ctrl_pri_clear_events", "ctrl_pri_door_op"})
            EXPECT_TRUE(c[k].isInt()) << k;
        EXPECT_TRUE(c["ctrl_status"].isArray());
        ASSERT_TRUE(c["door"].isArray());
        for (const auto& d : c["door"]) {
            emptyName = emptyName || d["name"].asString().empty();
            EXPECT_FALSE(d["dr_work_mode"].asString().empty());
            EXPECT_TRUE(linksOk(d["dvr"]));
            EXPECT_EQ(d["input"].size(), 2u);
        }
    }
    for (const auto& l : v["lpr"])
        for (const auto& ln : l["lane"]) {
            EXPECT_TRUE(ln["land_id"].isInt() && ln["land_dir"].isInt() && ln["land_parking"].isInt());
            EXPECT_TRUE(linksOk(ln["recog_dvr"]) && linksOk(ln["overview_dvr"]));
            EXPECT_EQ(ln["recog_dvr"].size(), 1u);
        }
    // A point is known by id and type together. Input 1 is {1, 0} and output 1 is {1, 1}; a set of
    // ids alone would merge them.
    std::set<std::pair<int, int>> points;
    for (const auto& b : v["iobox"])
        for (const auto& p : b["io"]) {
            points.insert({p["io_id"].asInt(), p["io_type"].asInt()});
            EXPECT_TRUE(p["io_trigger_mode"].isInt());
        }
    EXPECT_TRUE(points.count({1, 0}) && points.count({1, 1})) << "inputs and outputs share ids";
    EXPECT_TRUE(emptyName);
}

// A camera link names the camera by its 0-based position in the recorder's list, and a log's
// playback text names the camera of its device's first link by that same number.
TEST_F(ProtocolTest, CameraLinksAndPlaybackTextsCountCamerasFrom0) {
    Register();
    Json::Value v = Call("action=GET_ALL_DEVICES&" + Session());
    // Maps each recorder id to its number of cameras, so a valid camera number runs from 0 to that
    // number minus 1.
    std::map<int, int> camerasOf;
    for (const auto& d : v["dvr"]) camerasOf[d["dvr_id"].asInt()] = int(d["camera"].size());
    // Keyed by controller and door, or by LPR unit and lane. The value is the recorder and camera
    // of the first link, which the playback text of a log has to repeat.
    std::map<std::pair<int, int>, std::pair<int, int>> firstOfDoor, firstOfLane;
    std::set<int> camIds;
    // ASSERT leaves only this lambda, not the test; it keeps camerasOf[] from adding an entry for
    // an unknown recorder.
    auto check = [&](const Json::Value& links) {
        for (const auto& l : links) {
            const int cam = l["cam_id"].asInt();
            ASSERT_TRUE(camerasOf.count(l["dvr_id"].asInt()));
            EXPECT_GE(cam, 0);
            EXPECT_LT(cam, camerasOf[l["dvr_id"].asInt()]);
            camIds.insert(cam);
        }
    };
    for (const auto& c : v["ctrl"])
        for (const auto& d : c["door"]) {
            check(d["dvr"]);
            // A door without links is left out of the map. Lanes need no such test because each
            // has exactly one recognition link.
            if (d["dvr"].size())
                firstOfDoor[{c["ctrl_id"].asInt(), d["dr_id"].asInt()}] = {d["dvr"][0]["dvr_id"].asInt(),
                                                                           d["dvr"][0]["cam_id"].asInt()};
        }
    for (const auto& l : v["lpr"])
        for (const auto& ln : l["lane"]) {
            check(ln["recog_dvr"]);
            check(ln["overview_dvr"]);
            firstOfLane[{l["lpr_id"].asInt(), ln["land_id"].asInt()}] = {
                ln["recog_dvr"][0]["dvr_id"].asInt(), ln["recog_dvr"][0]["cam_id"].asInt()};
        }
    EXPECT_TRUE(camIds.count(0)) << "a recorder's first camera is linked as 0";

    // The first and fourth rates are those of access and LPR logs; the other categories stay
    // silent.
    m_sim->SetRates(0, {200, 0, 0, 200, 0, 0}, 0);
    // Polls for at most 100 times 20 ms, about two seconds. Running out is not a failure here; too
    // few logs show in the checks below.
    for (int t = 0; t < 100 && m_sim->LastLogId(0, LogCategory::lpr) < 5; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_sim->SetRates(0, {0, 0, 0, 0, 0, 0}, 0);
    Json::Value logs =
        Call("action=GET_LOGS&max_log=10&wait_time=0&a_logid=0&am_logid=0&e_logid=0&l_logid=0&i_logid=0&" +
             Session());
    // The offsets 7 and 10 are the lengths of "&DvrID=" and "&DvrCamID=", so "&DvrID=3&DvrCamID=1"
    // gives {3, 1}. If either part is missing the result is {-1, -1}, which no link can equal
    // because cameras count from 0.
    auto named = [](const std::string& text) {
        const size_t dvr = text.find("&DvrID="), cam = text.find("&DvrCamID=");
        if (dvr == std::string::npos || cam == std::string::npos) return std::pair<int, int>{-1, -1};
        return std::pair<int, int>{std::atoi(text.c_str() + dvr + 7), std::atoi(text.c_str() + cam + 10)};
    };
    int checked = 0;
    for (const auto& a : logs["access_log"]) {
        const auto door = firstOfDoor.find({a["log_controller_id"].asInt(), a["log_door_id"].asInt()});
        // Doors without a camera have nothing to compare with, so their logs are passed over and
        // not counted.
        if (door == firstOfDoor.end()) continue;
        EXPECT_EQ(named(a["log_playback1"].asString()), door->second) << a["log_playback1"].asString();
        ++checked;
    }
    for (const auto& l : logs["lpr_log"]) {
        const auto lane = firstOfLane.find({l["log_lpr_id"].asInt(), l["log_lane_id"].asInt()});
        ASSERT_NE(lane, firstOfLane.end());
        EXPECT_EQ(named(l["log_playback1"].asString()), lane->second) << l["log_playback1"].asString();
        EXPECT_EQ(l["log_recog_cam"].asInt(), lane->second.second);
        ++checked;
    }
    // Keeps the test from passing on empty log lists, where neither loop would have compared
    // anything.
    EXPECT_GT(checked, 4);
}

TEST_F(ProtocolTest, SameSeedGivesSameDevicesAndLogs) {
    Scenario sc = MakeScenario();
    // Built from the same scenario function as the fixture's simulator, so both have the same seed
    // and must list the same devices, byte for byte.
    CSimulator other(sc);
    ASSERT_TRUE(other.Start());
    EXPECT_EQ(m_sim->DeviceListJson(0), other.DeviceListJson(0));
    sc.seed = 8;
    CSimulator third(sc);
    EXPECT_NE(m_sim->DeviceListJson(0), third.DeviceListJson(0));
}

TEST_F(ProtocolTest, APortInUseIsRefused) {
    Scenario sc = MakeScenario();
    // Asks for the very port on which the fixture's server is already listening.
    sc.basePort = m_sim->Port(0);
    CSimulator second(sc);
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find(std::to_string(sc.basePort)), std::string::npos) << error;
    // The refused start must not have disturbed the server that owns the port.
    EXPECT_EQ(Call("action=LOGIN&username=admin&password=secret")["success"].asInt(), 1);
}

TEST_F(ProtocolTest, OperationsValidateAndChangeStatus) {
    Register();
    Call("action=GET_ALL_DEVICES&" + Session());
    struct Case {
        const char* query;
        int success;
    };
    // An id of -1 means all of them: dr_id=-1 reaches door 1 too. The rows run in order on one
    // server, and the states checked further down are what they leave behind. The doubled "&&" in
    // the IO rows is an empty parameter that the server has to skip.
    const Case cases[] = {
        {"action=DOOR_OPERATION&ctrl_id=1&dr_id=1&operation=UNLOCK_DOOR", 1},
        {"action=DOOR_OPERATION&ctrl_id=1&dr_id=-1&operation=FORCE_LOCK", 1},
        {"action=DOOR_OPERATION&ctrl_id=-1&dr_id=-1&operation=CLEAR_FIRE", 1},
        {"action=DOOR_OPERATION&ctrl_id=1&dr_id=-1&operation=RECONNECT", 1},
        {"action=DOOR_OPERATION&ctrl_id=99&dr_id=1&operation=UNLOCK_DOOR", 0},
        {"action=DOOR_OPERATION&ctrl_id=1&dr_id=99&operation=UNLOCK_DOOR", 0},
        {"action=DOOR_OPERATION&ctrl_id=1&dr_id=1&operation=OPEN_SESAME", 0},
        {"action=DOOR_OPERATION&ctrl_id=x&dr_id=1&operation=UNLOCK_DOOR", 0},
        {"action=LANE_OPERATION&lpr_id=1&lane_id=1&operation=UNLOCK_DOOR", 1},
        {"action=LANE_OPERATION&lpr_id=-1&lane_id=-1&operation=SYNC", 1},
        {"action=LANE_OPERATION&lpr_id=1&lane_id=9&operation=LANE_RECOG", 0},
        {"action=IOBOX_IO_OPERATION&iobox_id=1&io_id=1&&io_type=1&operation=TRIGGER_OUTPUT_ON", 1},
        {"action=IOBOX_IO_OPERATION&iobox_id=1&io_id=0&&io_type=0&operation=RECONNECT", 1},
        {"action=IOBOX_IO_OPERATION&iobox_id=1&io_id=1&&io_type=0&operation=TRIGGER_OUTPUT", 0},
        {"action=IOBOX_IO_OPERATION&iobox_id=7&io_id=1&&io_type=1&operation=TRIGGER_OUTPUT", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(std::string(c.query) + "&" + Session())["success"].asInt(), c.success) << c.query;

    auto ops = m_sim->Operations(0);
    // Refused operations are recorded as well, in call order, so the indexes below are row numbers
    // of the table.
    ASSERT_EQ(ops.size(), std::size(cases));
    EXPECT_EQ(ops[0].action, "DOOR_OPERATION");
    // The recorded arguments leave out the action and the session's own parameters, although both
    // were in the query.
    EXPECT_EQ(ops[0].args, (std::vector<std::pair<std::string, std::string>>{
                               {"ctrl_id", "1"}, {"dr_id", "1"}, {"operation", "UNLOCK_DOOR"}}));
    EXPECT_TRUE(ops[0].accepted);
    EXPECT_FALSE(ops[4].accepted);

    Json::Value st = Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=0&" + Session());
    ASSERT_EQ(st["success"].asInt(), 1);
    // A null k2 means that the first key is enough. Without a match the result is a null value, so
    // the checks below fail on its contents rather than on a bad index.
    auto find = [](const Json::Value& arr, const char* k1, int v1, const char* k2, int v2) {
        for (const auto& e : arr)
            if (e[k1].asInt() == v1 && (!k2 || e[k2].asInt() == v2)) return e;
        return Json::Value();
    };
    Json::Value door11 = find(st["door"], "ctrl_id", 1, "dr_id", 1);
    // Row 0 unlocked this door and row 1 then locked every door of controller 1, so the later
    // operation decides.
    EXPECT_EQ(door11["dr_work_mode"].asString(), "FORCE_LOCK");
    Json::Value ctrl1 = find(st["ctrl"], "ctrl_id", 1, nullptr, 0);
    ASSERT_TRUE(ctrl1["ctrl_status"].isArray());
    // Left by the RECONNECT row for controller 1.
    EXPECT_EQ(ctrl1["ctrl_status"][0].asString(), "CONNECTING");
    Json::Value out = find(st["io"], "iobox_id", 1, "io_id", 1);
    // The search went by id alone, and input 1 has the same id. This confirms that the entry found
    // is the output that was switched on.
    EXPECT_EQ(out["io_type"].asInt(), 1);
    EXPECT_EQ(out["io_status"][0].asString(), "ACTIVE");
}

TEST_F(ProtocolTest, ClearRemovesAlarmWordAndRecognitionMakesLprLog) {
    Register();
    Call("action=GET_ALL_DEVICES&" + Session());
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, {DeviceKind::door, 2, 1, 0}, {"ENABLE", "FIRE", "ALARM"}));
    // Collects the change just made, because a status reply brings only what is new to this
    // client. Without this call, the single entry expected below would not be due to the clear
    // alone.
    Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=0&" + Session());
    EXPECT_EQ(
        Call("action=DOOR_OPERATION&ctrl_id=2&dr_id=1&operation=CLEAR_FIRE&" + Session())["success"].asInt(),
        1);
    Json::Value st = Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=0&" + Session());
    ASSERT_EQ(st["door"].size(), 1u);
    // Only the word FIRE goes; the remaining words keep their order.
    EXPECT_EQ(st["door"][0]["dr_status"], ParseJson(R"(["ENABLE","ALARM"])"));

    // Remembered so that the request below, which returns logs newer than the given id, yields
    // just the one made by the recognition.
    int before = m_sim->LastLogId(0, LogCategory::lpr);
    EXPECT_EQ(
        Call("action=LANE_OPERATION&lpr_id=2&lane_id=1&operation=LANE_RECOG&" + Session())["success"].asInt(),
        1);
    EXPECT_EQ(m_sim->LastLogId(0, LogCategory::lpr), before + 1);
    Json::Value logs = Call("action=GET_LOGS&max_log=10&wait_time=0&a_logid=0&am_logid=0&e_logid=0&l_logid=" +
                            std::to_string(before) + "&i_logid=0&" + Session());
    ASSERT_EQ(logs["lpr_log"].size(), 1u);
    EXPECT_EQ(logs["lpr_log"][0]["log_lpr_id"].asInt(), 2);
    EXPECT_EQ(logs["lpr_log"][0]["log_lane_id"].asInt(), 1);
}

TEST_F(ProtocolTest, LogRecordsCarryEveryFieldWithTheirTypes) {
    Register();
    // Takes ids 1 to 3 in each category. The fetch below asks for logs after id 3, so it skips
    // these empty records and sees generated ones only.
    for (int c = 0; c < kLogCategoryCount; ++c)
        for (int i = 0; i < 3; ++i) m_sim->InjectLog(0, static_cast<LogCategory>(c), "{}");  // placeholders
    // Generated logs come from the tick; make some now.
    m_sim->SetRates(0, {200, 200, 200, 200, 200, 200}, 0);
    for (int t = 0; t < 100 && m_sim->LastLogId(0, LogCategory::iobox) < 10; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_sim->SetRates(0, {0, 0, 0, 0, 0, 0}, 0);
    Json::Value v =
        Call("action=GET_LOGS&max_log=5&wait_time=0&a_logid=3&am_logid=3&e_logid=3&l_logid=3&i_logid=3&" +
             Session());
    ASSERT_EQ(v["has_data"].asInt(), 1);
    const Json::Value& acc = v["access_log"][0];
    // Checks the JSON type and not just the presence: a number sent as a string would fail here.
    for (const char* k : {"log_id", "log_msg_id", "is_alarm_msg", "log_controller_id", "log_door_id", "c_id",
                          "ch_id", "code_value", "c_auto_inactive", "c_disable_lock_card"})
        EXPECT_TRUE(acc[k].isInt()) << k;
    for (const char* k : {"access_date", "log_utc_value", "log_msg", "log_time", "log_utc", "c_no",
                          "ch_photo", "b_notes", "u_def10", "h_notes", "log_playback1"})
        EXPECT_TRUE(acc[k].isString()) << k;
    const Json::Value& lpr = v["lpr_log"][0];
    for (const char* k :
         {"log_plate_left", "log_plate_right", "log_plate_top", "log_plate_bottom", "log_staytime_value"})
        EXPECT_TRUE(lpr[k].isInt()) << k;
    for (const char* k :
         {"ch_idcard_id", "h_note", "log_snapshot7", "log_playback7", "log_hotlist_memo", "v_def06"})
        EXPECT_TRUE(lpr[k].isString()) << k;
    // The rectangle must have a width and a height, or a client's crop would be empty.
    EXPECT_LT(lpr["log_plate_left"].asInt(), lpr["log_plate_right"].asInt());
    EXPECT_LT(lpr["log_plate_top"].asInt(), lpr["log_plate_bottom"].asInt());
    // "StartTime=<14 digits>&EndTime=<14>&UTC=<14>&DvrID=<n>&DvrCamID=<n>"
    std::string pb = acc["log_playback1"].asString();
    // rfind with position 0 looks at the start only, so this tests a prefix.
    EXPECT_EQ(pb.rfind("StartTime=", 0), 0u) << pb;
    EXPECT_NE(pb.find("&EndTime="), std::string::npos);
    EXPECT_NE(pb.find("&UTC="), std::string::npos);
    EXPECT_NE(pb.find("&DvrID="), std::string::npos);
    EXPECT_NE(pb.find("&DvrCamID="), std::string::npos);
    EXPECT_EQ(acc["log_time"].asString().size(), 14u);
    for (const char* cat : {"alarm_log", "event_log", "system_log", "iobox_log"})
        EXPECT_GT(v[cat].size(), 0u) << cat;
    EXPECT_TRUE(v["alarm_log"][0]["log_duration"].isString());
    EXPECT_TRUE(v["iobox_log"][0]["log_tri_device_id"].isInt());
    EXPECT_TRUE(v["system_log"][0]["log_device"].isString());
}

// Decodes a JPEG to RGB.
std::vector<unsigned char> Decode(const std::string& jpeg, int& w, int& h) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    // An empty result stands for failure: a bad header never fills the buffer, and a failed decode
    // clears it again. w and h are set from the header and mean something only after success.
    std::vector<unsigned char> rgb;
    if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &h,
                            &sub, &cs) == 0) {
        rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), rgb.data(), w,
                          0, h, TJPF_RGB, 0) != 0)
            rgb.clear();
    }
    tjDestroy(tj);
    return rgb;
}

TEST_F(ProtocolTest, ImagesServePhotosAndSnapshotsWithThePlateAtItsRectangle) {
    Register();
    m_sim->SetRates(0, {50, 0, 0, 50, 0, 0}, 0);
    for (int t = 0; t < 100 && m_sim->LastLogId(0, LogCategory::lpr) < 3; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_sim->SetRates(0, {0, 0, 0, 0, 0, 0}, 0);
    Json::Value v =
        Call("action=GET_LOGS&max_log=10&wait_time=0&a_logid=0&am_logid=0&e_logid=0&l_logid=0&i_logid=0&" +
             Session());
    // Not every access log has a photo, so the last one that names a file is taken.
    std::string photo;
    for (const auto& a : v["access_log"])
        if (!a["ch_photo"].asString().empty()) photo = a["ch_photo"].asString();
    ASSERT_FALSE(photo.empty());
    auto res =
        m_http->Get(("/KylWeb/bin/GetImage.srf?From=Photo&token=" + m_token + "&Filename=" + photo).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
    int w = 0, h = 0;
    EXPECT_FALSE(Decode(res->body, w, h).empty());
    EXPECT_EQ(w, 240);

    const Json::Value& lpr = v["lpr_log"][0];
    res = m_http->Get(("/KylWeb/bin/GetImage.srf?From=IMG&token=" + m_token +
                       "&Filename=" + lpr["log_snapshot1"].asString())
                          .c_str());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    std::vector<unsigned char> rgb = Decode(res->body, w, h);
    ASSERT_EQ(w, 1920);
    ASSERT_EQ(h, 1080);
    // Crop the way a client does, from the thousandths the log carries.
    int left = static_cast<int>((lpr["log_plate_left"].asInt() / 1000.0) * w);
    // The cast drops the fraction: an edge of 401 on 1920 pixels is 769.92 and becomes 769.
    // Rounding would shift the crop by a pixel against the plate as it was drawn.
    int right = static_cast<int>((lpr["log_plate_right"].asInt() / 1000.0) * w);
    int top = static_cast<int>((lpr["log_plate_top"].asInt() / 1000.0) * h);
    int bottom = static_cast<int>((lpr["log_plate_bottom"].asInt() / 1000.0) * h);
    std::vector<unsigned char> expected = m_sim->Images().RenderSnapshotRgb(
        CSimulator::PlateVariantOfLprLog(lpr["log_id"].asInt()), lpr["log_id"].asInt() % 4);
    // White and dark pixels are counted on the drawing, to show that a plate really is there; off
    // compares the served picture with it. Only the red value is looked at, and a difference up to
    // 60 is put down to JPEG loss.
    int white = 0, dark = 0, off = 0, total = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
            ++total;
            if (expected[i] == 255) ++white;
            if (expected[i] < 40) ++dark;
            if (std::abs(int(rgb[i]) - int(expected[i])) > 60) ++off;
        }
    EXPECT_GT(white, total / 3) << "the plate is white around its glyphs";
    EXPECT_GT(dark, total / 10) << "and has dark glyph blocks";
    EXPECT_LT(off, total / 50) << "the served JPEG matches the drawing";
    // Just outside the plate is car body, not plate white.
    size_t outside = (static_cast<size_t>(top - 3) * static_cast<size_t>(w) + static_cast<size_t>(left)) * 3;
    EXPECT_NE(expected[outside], 255);

    struct Case {
        std::string path;
        int status;
    };
    // A valid token with an unknown name gives 404. A bad or absent token gives 403 even for a
    // file that exists. The last row shows that a log's second snapshot is served as well.
    const Case cases[] = {
        {"From=IMG&token=" + m_token + "&Filename=s0_lpr_999999_1.jpg", 404},
        {"From=IMG&token=" + m_token + "&Filename=nothing.jpg", 404},
        {"From=Photo&token=" + m_token + "&Filename=ch_9999.jpg", 404},
        {"From=IMG&token=" + m_token + "&Filename=s1_lpr_1_1.jpg", 404},  // another server's name
        {"From=IMG&token=BAD&Filename=" + lpr["log_snapshot1"].asString(), 403},
        {"From=Photo&Filename=" + photo, 403},
        {"From=IMG&token=" + m_token + "&Filename=" + lpr["log_snapshot2"].asString(), 200},
    };
    for (const auto& c : cases) {
        auto r = m_http->Get(("/KylWeb/bin/GetImage.srf?" + c.path).c_str());
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
    }
}

TEST_F(ProtocolTest, EachDistinctImageIsEncodedOnceAndServedAgainAsTheSameBytes) {
    Register();
    // The records are empty, but they use up the ids 1 to 12, and the server serves snapshots only
    // for logs that exist.
    for (int i = 0; i < 12; ++i) m_sim->InjectLog(0, LogCategory::lpr, "{}");
    auto get = [&](const std::string& query) {
        auto r = m_http->Get(("/KylWeb/bin/GetImage.srf?token=" + m_token + "&" + query).c_str());
        EXPECT_TRUE(r && r->status == 200) << query;
        // Without a reply there is no body to read; the empty text lets the test carry on after
        // the reported failure.
        return r ? r->body : std::string();
    };
    // What makes a snapshot distinct: its plate (none for the second snapshot) and scene.
    std::map<std::pair<int, int>, std::string> snapshots;
    for (int round = 0; round < 2; ++round)
        for (int id = 1; id <= 12; ++id)
            for (int n : {1, 2}) {
                std::string body =
                    get("From=IMG&Filename=s0_lpr_" + std::to_string(id) + "_" + std::to_string(n) + ".jpg");
                // Second snapshots show no plate, so -1 takes the variant's place: logs 1, 5 and 9
                // share the key (-1, 1), and twelve logs have just four different second
                // snapshots.
                auto key = std::make_pair(n == 1 ? CSimulator::PlateVariantOfLprLog(id) : -1, id % 4);
                // emplace keeps an existing entry, so later bodies with the same key, from another
                // log or from the second round, are compared with the first one served.
                auto [it, added] = snapshots.emplace(key, body);
                EXPECT_EQ(it->second, body) << "log " << id << " snapshot " << n << " round " << round;
            }
    // ch_100 and ch_116 share a photo variant; ch_101 has another.
    std::string photo = get("From=Photo&Filename=ch_100.jpg");
    EXPECT_EQ(get("From=Photo&Filename=ch_116.jpg"), photo);
    EXPECT_NE(get("From=Photo&Filename=ch_101.jpg"), photo);
    EXPECT_EQ(get("From=Photo&Filename=ch_100.jpg"), photo);
    // Two encodings are added for the photos, since 100 and 116 both give variant 4 and 101 gives
    // 5. The 48 snapshot and 4 photo requests must not have caused any more.
    EXPECT_EQ(m_sim->Images().EncodeCount(), static_cast<int>(snapshots.size()) + 2);
    std::set<std::string> distinct;
    for (const auto& [key, body] : snapshots) distinct.insert(body);
    EXPECT_EQ(distinct.size(), snapshots.size()) << "different pictures never share bytes";
}

// The plate covers exactly the pixels a client's crop takes: trunc(thousandths / 1000 * size)
// on each edge, the last row and column exclusive. Checked on the drawing the JPEG is encoded
// from, for every plate variant and a size where the truncation matters.
TEST(ImageStoreTest, PlateFillsExactlyTheClientsCrop) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1366, 767}}) {
        // The store is used directly, without a server, so the picture size can be varied freely.
        CImageStore store(w, h, 240, 320);
        for (int id = 1; id <= 40; ++id) {
            // Forty consecutive log ids are used to run through the plate variants, each drawn in
            // the scene that its log would have.
            int variant = CSimulator::PlateVariantOfLprLog(id);
            std::vector<unsigned char> rgb = store.RenderSnapshotRgb(variant, id % 4);
            // The log's thousandths, as GET_LOGS serves them, give the client's crop.
            PlateRect th = CLogGenerator::PlateRectOf(variant);
            // Computes the crop independently of the store. At a width of 1366, an edge of 401 is
            // 547.766 and gives pixel 547, where rounding would give 548.
            auto px = [](int thousandths, int size) {
                return static_cast<int>(std::trunc(thousandths / 1000.0 * size));
            };
            PixelRect crop{px(th.left, w), px(th.top, h), px(th.right, w), px(th.bottom, h)};
            auto white = [&](int x, int y) {
                size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
                return rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255;
            };
            // Right and bottom are exclusive, so the last pixels inside the plate lie one before
            // them.
            const int l = crop.left, r = crop.right - 1, t = crop.top, b = crop.bottom - 1;
            EXPECT_TRUE(white(l, t) && white(r, t) && white(l, b) && white(r, b))
                << w << "x" << h << " log " << id;
            // One step beyond each edge must no longer be white. With the four white corners
            // above, this pins every edge to the exact pixel. It reads outside the plate, so it
            // relies on plates that never touch the picture's border.
            EXPECT_FALSE(white(l - 1, t) || white(r + 1, t) || white(l, t - 1) || white(l, b + 1))
                << w << "x" << h << " log " << id;
        }
    }
}

}  // namespace
}  // namespace kylsim::test
