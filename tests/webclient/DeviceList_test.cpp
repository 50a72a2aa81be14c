// The device list reply, the reading rules of its keys, the status merge and the look-ups.

#include "webclient/DeviceList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/webclient/WebServiceTestClient.h"

namespace {

const char* const kFullReply = R"({
  "success": 1,
  "ctrl": [
    {"ctrl_id": 3, "name": "Main", "ctrl_type": "AC-4", "ctrl_sync_mode": "AUTO",
     "ctrl_version": "2.1", "ctrl_pri_stop_alarm": 1, "ctrl_pri_clear_events": 0,
     "ctrl_pri_door_op": 1, "ctrl_status": ["ONLINE", "TAMPER"],
     "door": [
       {"dr_id": 1, "name": "Front", "dr_work_mode": "NORMAL", "dr_status": ["CLOSED"],
        "dvr": [{"dvr_id": 9, "cam_id": 2}], "input": [{"input": 1, "i_id": 4, "name": "Exit"}]},
       {"dr_id": 2, "name": "Back"}
     ]},
    {"ctrl_id": 3, "name": "Same id"}
  ],
  "lpr": [
    {"lpr_id": 5, "name": "Gate", "lpr_type": "L1", "lpr_sync_mode": "M", "lpr_version": "1",
     "lpr_pri_lane_op": 1, "lpr_status": ["ONLINE"],
     "lane": [{"land_id": 1, "name": "In", "lane_work_mode": "AUTO", "land_dir": 1,
               "land_parking": 2, "lane_status": ["IDLE"],
               "recog_dvr": [{"dvr_id": 9, "cam_id": 3}],
               "overview_dvr": [{"dvr_id": 9, "cam_id": 4}, {"dvr_id": 9, "cam_id": 5}]}]},
    {"name": "No id"}
  ],
  "iobox": [
    {"iobox_id": 7, "name": "Box", "iobox_type": "IO8", "iobox_pri_io_op": 1,
     "iobox_status": ["ONLINE"],
     "io": [{"io_id": 1, "io_type": 0, "name": "In 1", "io_trigger_mode": 2, "io_status": ["OFF"]},
            {"io_id": 1, "io_type": 1, "name": "Out 1", "io_status": ["ON"],
             "dvr": [{"dvr_id": 9, "cam_id": 1}]}]}
  ],
  "dvr": [
    {"dvr_id": 9, "name": "NVR", "dvr_type": "N16", "brand": 2, "username": "admin",
     "password": "secret", "address": "127.0.1.9", "port": 8000, "viewlog_port": 8001,
     "cmd_port": 8002, "camera": ["Cam 1", "Cam 2"]}
  ]
})";

// Replies are handed straight to the parser through Deliver, with no server or thread involved.
// The client is bound to m_host, so each accepted reply ends up in m_host.DevList.
class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_client.Initial(&m_host)); }

    // Returns a reference to the live list in the host and not a copy, so a later Load or Deliver
    // changes what an earlier result shows.
    const KYLDEVICELIST& Load(const char* body = kFullReply) {
        m_client.Deliver(KYLWEBACT_ID_GETALLDEVICES, body);
        return m_host.DevList;
    }

    KYLHOSTDATA m_host;
    WebServiceTestClient m_client;
};

}  // namespace

TEST_F(DeviceListTest, WholeReplyFillsEveryRecordInOrder) {
    const KYLDEVICELIST& l = Load();
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(4, false)});
    ASSERT_TRUE(m_client.m_lastList.has_value());  // the hook saw the stored list
    EXPECT_TRUE(l.fullList);

    ASSERT_EQ(l.ctrls.size(), 2u);
    const KYLCTRLDATA& c = l.ctrls[0];
    EXPECT_EQ(c.ctrl_id, 3);
    EXPECT_EQ(c.name, "Main");
    EXPECT_EQ(c.ctrl_type, "AC-4");
    EXPECT_EQ(c.ctrl_sync_mode, "AUTO");
    EXPECT_EQ(c.ctrl_version, "2.1");
    EXPECT_EQ(c.ctrl_pri_stop_alarm, 1);
    EXPECT_EQ(c.ctrl_pri_clear_events, 0);
    EXPECT_EQ(c.ctrl_pri_door_op, 1);
    EXPECT_EQ(c.ctrl_status, (std::vector<std::string>{"ONLINE", "TAMPER"}));
    ASSERT_EQ(c.doors.size(), 2u);
    EXPECT_EQ(c.doors[0].dr_id, 1);
    EXPECT_EQ(c.doors[0].dr_work_mode, "NORMAL");
    EXPECT_EQ(c.doors[0].dr_status, std::vector<std::string>{"CLOSED"});
    ASSERT_EQ(c.doors[0].cameras.size(), 1u);
    EXPECT_EQ(c.doors[0].cameras[0].dvr_id, 9);
    EXPECT_EQ(c.doors[0].cameras[0].cam_id, 2);
    ASSERT_EQ(c.doors[0].inputs.size(), 1u);
    EXPECT_EQ(c.doors[0].inputs[0].input, 1);
    EXPECT_EQ(c.doors[0].inputs[0].i_id, 4);
    EXPECT_EQ(c.doors[0].inputs[0].name, "Exit");
    // A door without "dvr" and "input" has empty lists.
    EXPECT_TRUE(c.doors[1].cameras.empty());
    EXPECT_TRUE(c.doors[1].inputs.empty());
    EXPECT_EQ(l.ctrls[1].name, "Same id");  // duplicates are kept in reply order

    ASSERT_EQ(l.lprs.size(), 2u);
    EXPECT_EQ(l.lprs[0].lpr_id, 5);
    EXPECT_EQ(l.lprs[0].lpr_sync_mode, "M");
    EXPECT_EQ(l.lprs[0].lpr_pri_lane_op, 1);
    ASSERT_EQ(l.lprs[0].lanes.size(), 1u);
    const KYLLANEDATA& lane = l.lprs[0].lanes[0];
    EXPECT_EQ(lane.land_id, 1);
    EXPECT_EQ(lane.lane_work_mode, "AUTO");
    EXPECT_EQ(lane.land_dir, 1);
    EXPECT_EQ(lane.land_parking, 2);
    EXPECT_EQ(lane.lane_status, std::vector<std::string>{"IDLE"});
    ASSERT_EQ(lane.recogCameras.size(), 1u);
    EXPECT_EQ(lane.recogCameras[0].cam_id, 3);
    ASSERT_EQ(lane.overviewCameras.size(), 2u);
    EXPECT_EQ(lane.overviewCameras[1].cam_id, 5);
    EXPECT_EQ(l.lprs[1].lpr_id, 0);  // missing id reads as 0

    ASSERT_EQ(l.ioboxes.size(), 1u);
    EXPECT_EQ(l.ioboxes[0].iobox_type, "IO8");
    EXPECT_EQ(l.ioboxes[0].iobox_pri_io_op, 1);
    ASSERT_EQ(l.ioboxes[0].points.size(), 2u);
    EXPECT_EQ(l.ioboxes[0].points[0].io_trigger_mode, 2);
    EXPECT_EQ(l.ioboxes[0].points[1].io_type, 1);
    ASSERT_EQ(l.ioboxes[0].points[1].cameras.size(), 1u);

    ASSERT_EQ(l.dvrs.size(), 1u);
    const KYLDVRDATA& d = l.dvrs[0];
    EXPECT_EQ(d.dvr_id, 9);
    EXPECT_EQ(d.dvr_type, "N16");
    EXPECT_EQ(d.brand, 2);
    EXPECT_EQ(d.username, "admin");
    EXPECT_EQ(d.password, "secret");
    EXPECT_EQ(d.address, "127.0.1.9");
    EXPECT_EQ(d.port, 8000);
    EXPECT_EQ(d.viewlog_port, 8001);
    EXPECT_EQ(d.cmd_port, 8002);
    EXPECT_EQ(d.camera, (std::vector<std::string>{"Cam 1", "Cam 2"}));
}

// A list key of the wrong type reads as an empty list and is not an error. Inside a proper array
// each element yields a record, even 5 or null, with its fields at their defaults: [5,null] gives
// two controllers with id 0.
TEST_F(DeviceListTest, ShapesOfTheReply) {
    struct Case {
        const char* name;
        const char* body;
        size_t ctrls;
        int32_t firstCtrlId;
    };
    const std::vector<Case> cases = {
        {"no device keys", R"({"success":1})", 0, 0},
        {"ctrl is an object", R"({"success":1,"ctrl":{"ctrl_id":1}})", 0, 0},
        {"ctrl is a string", R"({"success":1,"ctrl":"x"})", 0, 0},
        {"controller without id", R"({"success":1,"ctrl":[{"name":"n"}]})", 1, 0},
        {"element that is not an object", R"({"success":1,"ctrl":[5,null]})", 2, 0},
        {"door list of wrong type", R"({"success":1,"ctrl":[{"ctrl_id":2,"door":{"dr_id":1}}]})", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client is shared by all cases, and the exact comparison below needs the calls of
        // this case alone.
        m_client.ClearCalls();
        const KYLDEVICELIST& l = Load(c.body);
        EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(4, false)});
        EXPECT_TRUE(l.fullList);
        ASSERT_EQ(l.ctrls.size(), c.ctrls);
        // Cases without controllers have no first element to look at.
        if (c.ctrls) {
            EXPECT_EQ(l.ctrls[0].ctrl_id, c.firstCtrlId);
            EXPECT_TRUE(l.ctrls[0].doors.empty());
        }
        EXPECT_TRUE(l.lprs.empty() && l.ioboxes.empty() && l.dvrs.empty());
    }
}

// Each value is read in three places at once: as an integer key, as a string key and as an element
// of a string array.
TEST_F(DeviceListTest, ReadingRulesForIntegerAndStringKeys) {
    struct Case {
        const char* value;
        int32_t asInt;
        const char* asString;
    };
    // Fractions are cut towards zero, so 5.9 gives 5 and -5.9 gives -5. A number outside the
    // 32-bit range gives 0 and is not clipped to the limit: 2147483647 is kept, while 2147483648
    // reads as 0. Booleans convert both ways, but the string "12" is not turned into a number, nor
    // the number 12 into text.
    const std::vector<Case> cases = {
        {"12", 12, ""},
        {"-7", -7, ""},
        {"5.9", 5, ""},
        {"-5.9", -5, ""},
        {"2147483647", 2147483647, ""},
        {"-2147483648", -2147483648, ""},
        {"2147483648", 0, ""},  // beyond 32 bits
        {"18446744073709551615", 0, ""},
        {"1e300", 0, ""},
        {"true", 1, "true"},
        {"false", 0, "false"},
        {"null", 0, ""},
        {"\"12\"", 0, "12"},
        {"[1]", 0, ""},
        {"{\"a\":1}", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // For the value 12 this builds a controller with ctrl_id 12, name 12 and ctrl_status [12],
        // all unquoted.
        const std::string body = std::string(R"({"success":1,"ctrl":[{"ctrl_id":)") + c.value +
                                 R"(,"name":)" + c.value + R"(,"ctrl_status":[)" + c.value + "]}]}";
        const KYLDEVICELIST& l = Load(body.c_str());
        ASSERT_EQ(l.ctrls.size(), 1u);
        EXPECT_EQ(l.ctrls[0].ctrl_id, c.asInt);
        EXPECT_EQ(l.ctrls[0].name, c.asString);
        // An element that cannot be read as text stays in the list as an empty string, so the
        // number of status words always matches the reply.
        EXPECT_EQ(l.ctrls[0].ctrl_status, std::vector<std::string>{c.asString});
    }
}

// The first Load supplies the list that must survive all three bad replies that follow.
TEST_F(DeviceListTest, RefusedOrBrokenReplyKeepsThePreviousList) {
    Load();
    m_client.ClearCalls();
    Load(R"({"success":0,"errcode":12,"errmsg":"no right"})");
    // The code and message come from the reply itself, and 4 names the request that was refused.
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Error(12, 4, "no right")});
    Load(R"({"success":1,"ctrl":[)");
    Load(R"({"success":true})");
    // Three bad replies lead to two calls, so one of the last two is silent. The status test below
    // shows the same silence for text that is not JSON.
    EXPECT_EQ(m_client.Calls().size(), 2u);
    // A refusal without errcode and errmsg is reported with code 1 and an empty message. Success
    // has to be the number 1, so true is not enough.
    EXPECT_EQ(m_client.Calls()[1], HookCall::Error(1, 4, ""));
    EXPECT_EQ(m_host.DevList.ctrls.size(), 2u);
    EXPECT_EQ(m_host.DevList.dvrs.size(), 1u);
}

// Initial is not called here, so the client has no host to store into. The parse functions are
// called directly and must cope with that without reaching a hook.
TEST(DeviceList, DetachedClientParsesButStoresAndCallsNothing) {
    WebServiceTestClient client;
    client.ParseAllDevices(kFullReply);
    client.ParseUpdatedDeviceStatus(R"({"success":1,"ctrl":[{"ctrl_id":3}]})");
    EXPECT_TRUE(client.Calls().empty());
}

TEST_F(DeviceListTest, LookUpsReturnTheFirstMatch) {
    KYLDEVICELIST& l = m_host.DevList;
    Load();
    ASSERT_NE(FindController(l, 3), nullptr);
    // Two controllers have id 3, and the first in reply order wins. The record named "Same id"
    // cannot be reached by id.
    EXPECT_EQ(FindController(l, 3)->name, "Main");
    EXPECT_EQ(FindController(l, 4), nullptr);
    ASSERT_NE(FindDoor(l, 3, 2), nullptr);
    EXPECT_EQ(FindDoor(l, 3, 2)->name, "Back");
    EXPECT_EQ(FindDoor(l, 3, 9), nullptr);
    EXPECT_EQ(FindDoor(l, 8, 1), nullptr);
    // A record that came without an id is stored under 0, so looking up 0 finds it.
    EXPECT_EQ(FindLpr(l, 0)->name, "No id");
    EXPECT_EQ(FindLane(l, 5, 1)->name, "In");
    EXPECT_EQ(FindLane(l, 5, 2), nullptr);
    EXPECT_EQ(FindIoBox(l, 7)->name, "Box");
    EXPECT_EQ(FindIoPoint(l, 7, 1, 0)->name, "In 1");
    EXPECT_EQ(FindIoPoint(l, 7, 1, 1)->name, "Out 1");
    // The last argument is the io_type and has to match as well. Id 1 exists as types 0 and 1 but
    // not as 2.
    EXPECT_EQ(FindIoPoint(l, 7, 1, 2), nullptr);

    const KYLDEVICELIST copy = CopyDeviceList(l);
    // The source is changed after copying. Had the copy shared its nested lists, its door would
    // lose the status word too.
    l.ctrls[0].doors[0].dr_status.clear();
    EXPECT_EQ(copy.ctrls[0].doors[0].dr_status.size(), 1u);  // deep copy
    KYLDEVICELIST cleared = copy;
    // Set to false first, so that the check below shows that clearing puts the flag back to true.
    cleared.fullList = false;
    ClearDeviceList(cleared);
    EXPECT_TRUE(cleared.fullList);
    EXPECT_TRUE(cleared.ctrls.empty() && cleared.lprs.empty() && cleared.ioboxes.empty() &&
                cleared.dvrs.empty());
}

TEST_F(DeviceListTest, StatusRepliesMergeIntoTheList) {
    Load();
    // A status merge must leave this flag alone. Starting from false makes it visible if a merge
    // marks the list as full again.
    m_host.DevList.fullList = false;  // as after the first delivery

    struct Case {
        const char* name;
        const char* body;
        bool changed;
        int32_t dirty;
    };
    // The changed flag tells whether the reply carried device entries, not whether the list
    // differs afterwards: controller 99 does not exist, yet its entry sets the flag. A dirty value
    // given as text reads as 0 by the same integer rule as the device keys.
    const std::vector<Case> cases = {
        {"nothing changed", R"({"success":1,"dirty":0})", false, 0},
        {"unknown controller still counts", R"({"success":1,"ctrl":[{"ctrl_id":99,"ctrl_status":["X"]}]})",
         true, 0},
        {"dirty of wrong type reads 0", R"({"success":1,"dirty":"1"})", false, 0},
        {"dirty", R"({"success":1,"dirty":1,"lpr":[{"lpr_id":5,"lpr_status":["OFFLINE"]}]})", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_client.ClearCalls();
        m_client.Deliver(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, c.body);
        EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(5, false)});
        ASSERT_TRUE(m_client.m_lastStatus.has_value());
        EXPECT_EQ(m_client.m_lastStatus->changed, c.changed);
        EXPECT_EQ(m_client.m_lastStatus->dirty, c.dirty);
        EXPECT_FALSE(m_client.m_lastList->fullList);
    }
    EXPECT_EQ(FindLpr(m_host.DevList, 5)->lpr_status, std::vector<std::string>{"OFFLINE"});
    // The entry for controller 99 was dropped, and controller 3 still has both words from the full
    // reply.
    EXPECT_EQ(FindController(m_host.DevList, 3)->ctrl_status.size(), 2u);

    // Here doors, lanes and points arrive in flat top-level arrays and name their parent by id,
    // unlike the nested full reply. The merge must find the parent first and then the child.
    m_client.Deliver(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, R"({"success":1,
        "door":[{"ctrl_id":3,"dr_id":1,"dr_work_mode":"LOCKDOWN","dr_status":["OPEN","HELD_OPEN"]}],
        "lane":[{"lpr_id":5,"land_id":1,"lane_status":["BUSY"]}],
        "iobox":[{"iobox_id":7,"iobox_status":[]}],
        "io":[{"iobox_id":7,"io_id":1,"io_type":1,"io_status":["PULSE"]}]})");
    const KYLDEVICELIST& l = m_host.DevList;
    EXPECT_EQ(FindDoor(l, 3, 1)->dr_work_mode, "LOCKDOWN");
    EXPECT_EQ(FindDoor(l, 3, 1)->dr_status, (std::vector<std::string>{"OPEN", "HELD_OPEN"}));
    EXPECT_EQ(FindLane(l, 5, 1)->lane_status, std::vector<std::string>{"BUSY"});
    // An empty array is a real value that removes the old words. It does not mean that the status
    // is unchanged.
    EXPECT_TRUE(FindIoBox(l, 7)->iobox_status.empty());
    EXPECT_EQ(FindIoPoint(l, 7, 1, 1)->io_status, std::vector<std::string>{"PULSE"});
    EXPECT_EQ(FindIoPoint(l, 7, 1, 0)->io_status, std::vector<std::string>{"OFF"});  // the input kept its own
    // A merge writes the fields a status entry carries, so descriptive data such as the name stays
    // as the full reply set it.
    EXPECT_EQ(FindIoPoint(l, 7, 1, 0)->name, "In 1");

    m_client.ClearCalls();
    m_client.Deliver(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, R"({"success":0,"errcode":3,"errmsg":"expired"})");
    m_client.Deliver(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, "not json");
    // Two replies but one call: the refusal reaches the error hook, while the text that is not
    // JSON reaches none.
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Error(3, 5, "expired")});
}

namespace {

// The devices whose status words or work mode differ between two lists, found the slow way:
// every device of before against its twin in after.
std::vector<KYLDEVICECHANGE> BruteForceDiff(const KYLDEVICELIST& before, const KYLDEVICELIST& after) {
    std::vector<KYLDEVICECHANGE> out;
    for (size_t i = 0; i < before.ctrls.size(); ++i) {
        const KYLCTRLDATA &b = before.ctrls[i], &a = after.ctrls[i];
        // Levels that do not apply are filled with -1. The entries must match those of
        // MergeStatusReply exactly, as the test compares them whole.
        if (b.ctrl_status != a.ctrl_status) out.push_back({KYLDEVKIND::ctrl, b.ctrl_id, -1, -1});
        for (size_t j = 0; j < b.doors.size(); ++j)
            if (b.doors[j].dr_status != a.doors[j].dr_status ||
                b.doors[j].dr_work_mode != a.doors[j].dr_work_mode)
                out.push_back({KYLDEVKIND::door, b.ctrl_id, b.doors[j].dr_id, -1});
    }
    for (size_t i = 0; i < before.lprs.size(); ++i) {
        const KYLLPRDATA &b = before.lprs[i], &a = after.lprs[i];
        if (b.lpr_status != a.lpr_status) out.push_back({KYLDEVKIND::lpr, b.lpr_id, -1, -1});
        // Lanes are compared by their status words alone, whereas doors above also count a changed
        // work mode.
        for (size_t j = 0; j < b.lanes.size(); ++j)
            if (b.lanes[j].lane_status != a.lanes[j].lane_status)
                out.push_back({KYLDEVKIND::lane, b.lpr_id, b.lanes[j].land_id, -1});
    }
    for (size_t i = 0; i < before.ioboxes.size(); ++i) {
        const KYLIOBOXDATA &b = before.ioboxes[i], &a = after.ioboxes[i];
        if (b.iobox_status != a.iobox_status) out.push_back({KYLDEVKIND::iobox, b.iobox_id, -1, -1});
        for (size_t j = 0; j < b.points.size(); ++j)
            if (b.points[j].io_status != a.points[j].io_status)
                out.push_back({KYLDEVKIND::io, b.iobox_id, b.points[j].io_id, b.points[j].io_type});
    }
    // Changes are gathered here in list order but may come from the merge in reply order, so both
    // sides are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Random status replies over a small site, each entry drawn from few words so that repeats
// of the current state, entries undone later in the same reply and unknown devices all occur.
TEST(StatusChangeSets, EqualABruteForceDiffOverRandomSequences) {
    KYLDEVICELIST list;
    // An object without device keys gives an empty list, which the loops below fill by hand.
    DeviceListFromJson(Json::Value(Json::objectValue), list);
    for (int c = 1; c <= 3; ++c) {
        KYLCTRLDATA ctrl;
        ctrl.ctrl_id = c;
        for (int d = 1; d <= 4; ++d) ctrl.doors.push_back(KYLDOORDATA{d, "", "NORMAL", {"CLOSED"}, {}, {}});
        list.ctrls.push_back(ctrl);
    }
    KYLLPRDATA lpr;
    lpr.lpr_id = 5;
    lpr.lanes.resize(2);
    lpr.lanes[0].land_id = 1;
    lpr.lanes[1].land_id = 2;
    list.lprs.push_back(lpr);
    KYLIOBOXDATA box;
    box.iobox_id = 7;
    // Types 0 and 1 with ids 1 and 2 make four points, and each id exists as both types, so a
    // merge that ignores the type shows up as a wrong diff.
    for (int t = 0; t <= 1; ++t)
        for (int p = 1; p <= 2; ++p) box.points.push_back(KYLIODATA{p, t, "", 0, {"OFF"}, {}});
    list.ioboxes.push_back(box);

    // The empty entry lets a reply remove all words, and the two-word entry shares OPEN with a
    // shorter one, so that comparing first words alone would not be enough.
    const std::vector<std::vector<std::string>> words = {{},       {"OFF"},    {"ON"},
                                                         {"OPEN"}, {"CLOSED"}, {"OPEN", "ALARM"}};
    const std::vector<std::string> modes = {"NORMAL", "LOCKDOWN", "FREE"};
    // With a fixed seed every run draws the same sequence, so the round number in a failure
    // message is enough to reproduce it.
    std::mt19937 rng(20261215);
    // Gives a number from 0 to n - 1. The value of n must be positive, as it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto statusArray = [&] {
        Json::Value arr(Json::arrayValue);
        for (const std::string& w : words[pick(static_cast<int>(words.size()))]) arr.append(w);
        return arr;
    };

    // The list is carried from round to round and not rebuilt, so each reply meets the state that
    // all earlier ones left behind.
    for (int round = 0; round < 2000; ++round) {
        Json::Value root(Json::objectValue);
        root["success"] = 1;
        // From 0 to 7 entries. With 0 the reply holds only the success key, and the set of changes
        // must be empty.
        const int entries = pick(8);
        for (int e = 0; e < entries; ++e) {
            Json::Value entry(Json::objectValue);
            switch (pick(6)) {
                case 0:
                    entry["ctrl_id"] = 1 + pick(4);  // 4 is unknown
                    entry["ctrl_status"] = statusArray();
                    // The key does not exist before the first append. JsonCpp creates it as null
                    // and turns it into an array, so replies without such entries lack the key
                    // altogether.
                    root["ctrl"].append(entry);
                    break;
                case 1:
                    entry["ctrl_id"] = 1 + pick(3);
                    // Doors run from 1 to 4, so 5 is an unknown door under a known controller. The
                    // case above covers an unknown controller.
                    entry["dr_id"] = 1 + pick(5);
                    entry["dr_status"] = statusArray();
                    entry["dr_work_mode"] = modes[pick(3)];
                    root["door"].append(entry);
                    break;
                case 2:
                    entry["lpr_id"] = 5;
                    entry["lpr_status"] = statusArray();
                    root["lpr"].append(entry);
                    break;
                case 3:
                    entry["lpr_id"] = 5;
                    // Lanes 1 and 2 exist, so 3 is an unknown one.
                    entry["land_id"] = 1 + pick(3);
                    entry["lane_status"] = statusArray();
                    root["lane"].append(entry);
                    break;
                case 4:
                    entry["iobox_id"] = 7;
                    entry["iobox_status"] = statusArray();
                    root["iobox"].append(entry);
                    break;
                default:
                    entry["iobox_id"] = 7;
                    entry["io_id"] = 1 + pick(2);
                    entry["io_type"] = pick(2);
                    entry["io_status"] = statusArray();
                    root["io"].append(entry);
                    break;
            }
        }
        // The copy must be taken before the merge, which changes the list in place.
        const KYLDEVICELIST before = list;
        std::vector<KYLDEVICECHANGE> changes;
        MergeStatusReply(root, list, &changes);
        std::vector<KYLDEVICECHANGE> sorted = changes;
        std::sort(sorted.begin(), sorted.end());
        // A device may appear several times in one reply but must be listed once. Sorting puts
        // equal entries next to each other, so adjacent_find sees any repeat.
        ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "round " << round;
        // The net effect is what counts. A door that goes from CLOSED to OPEN and back to CLOSED
        // within one reply differs in neither list, so the merge must not report it.
        ASSERT_EQ(sorted, BruteForceDiff(before, list)) << "round " << round;
    }
}

}  // namespace
