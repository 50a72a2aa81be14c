// The device operation client against a scripted web service on loopback.
#include "webclient/KylMgrDevOpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/webclient/FakeWebService.h"

namespace {

// Matches the token and GUID that OpRig stores in the host data; the requests carry it between the
// action and the operation's own parameters.
const char* const kSession = "token=TOKEN1&client_guid=GUID-1&module=monitor";

// The client is given pointers to owner and host, so it is declared after them and destroyed
// before them.
struct OpRig {
    FakeWebService service;
    KYLHOSTDATA host;
    RecordingHostCallback owner;
    CKylMgrDevOpClient client;

    // The status client of the session would have logged in; here the session is given.
    bool Start(bool loggedIn = true) {
        // The service must be listening first, because its port goes into the connection data that
        // the client connects with.
        if (!service.Start()) return false;
        KYLHOSTCONNINFO info;
        info.HostName = "Lobby";
        info.Address = "127.0.0.1";
        info.wWebPort = service.Server().Port();
        // With token and GUID left empty the client counts as not logged in and reports an
        // operation instead of sending it.
        if (loggedIn) {
            info.Token = "TOKEN1";
            info.ClientGUID = "GUID-1";
        }
        host.SetConnInfo(info);
        return client.Initial(&owner, &host) && client.Start();
    }
    ~OpRig() {
        client.Pause();
        client.Uninitial();
    }
};

}  // namespace

TEST(DevOpClient, OperationsBecomeTheirRequests) {
    struct Case {
        const char* name;
        KYLDEVOPREQ request;
        std::string query;  // after the session part; empty: nothing sent
    };
    // The first three numbers are action, device and sub-device. For doors and lanes (6, 7) the
    // fourth is the operation code, as 10 for UNLOCK_DOOR. For IO boxes (8) the fourth is the
    // kind, 1 sent as io_type=1 and 2 as io_type=0, and the fifth is the operation: {8, 7, 2, 2,
    // 2} becomes io_type=0 with TRIGGER_OUTPUT_ON.
    const std::vector<Case> cases = {
        {"door unlock", {6, 3, 2, 10, 0}, "&ctrl_id=3&dr_id=2&operation=UNLOCK_DOOR"},
        {"door, all doors of all controllers",
         {6, -1, -1, 11, 0},
         "&ctrl_id=-1&dr_id=-1&operation=LOCK_DOWN"},
        {"lane recognition", {7, 5, 1, 2, 0}, "&lpr_id=5&lane_id=1&operation=LANE_RECOG"},
        {"output trigger", {8, 7, 2, 1, 1}, "&iobox_id=7&io_id=2&&io_type=1&operation=TRIGGER_OUTPUT"},
        {"input kind sends io_type 0",
         {8, 7, 2, 2, 2},
         "&iobox_id=7&io_id=2&&io_type=0&operation=TRIGGER_OUTPUT_ON"},
        {"box reconnect addresses the box",
         {8, 7, 2, 1, 4},
         "&iobox_id=7&io_id=0&&io_type=0&operation=RECONNECT"},
    };
    OpRig rig;
    ASSERT_TRUE(rig.Start());
    // All cases are pushed before the wait, so comparing by index below also proves that they go
    // out in push order.
    for (const Case& c : cases) EXPECT_TRUE(rig.client.PushOperation(c.request)) << c.name;
    ASSERT_TRUE(rig.service.Server().WaitForRequests(cases.size(), 5000));
    const auto lines = rig.service.Server().RequestLines();
    ASSERT_EQ(lines.size(), cases.size());
    // Indexed by the action number: 6 gives DOOR_OPERATION. The empty entries 0 to 5 only fill up
    // the places before it.
    const char* const names[] = {
        "", "", "", "", "", "", "DOOR_OPERATION", "LANE_OPERATION", "IOBOX_IO_OPERATION"};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(QueryOfRequestLine(lines[i]),
                  std::string("action=") + names[cases[i].request.action] + "&" + kSession + cases[i].query);
    }
    EXPECT_TRUE(rig.owner.OpFails().empty());
}

// The operator has to learn that a command did not happen, whatever the reason.
TEST(DevOpClient, OperationsThatDoNotHappenAreReportedWithTheirAction) {
    using Kind = KYLDEVOPRESULT::Kind;
    struct Case {
        const char* name;
        KYLDEVOPREQ request;
        bool loggedIn;
        bool sent;
        KYLDEVOPRESULT result;  // what travels with the failure
    };
    const std::vector<Case> cases = {
        {"unknown action", {9, 1, 1, 1, 0}, true, false, {Kind::notSent, 0, "", 0}},
        {"door code outside the table", {6, 1, 1, 17, 0}, true, false, {Kind::notSent, 0, "", 0}},
        {"lane code 0", {7, 1, 1, 0, 0}, true, false, {Kind::notSent, 0, "", 0}},
        {"not logged in yet", {6, 1, 1, 10, 0}, false, false, {Kind::notSent, 0, "", 0}},
        {"refused by the server", {6, 999, 1, 10, 0}, true, true, {Kind::refused, 20, "Unknown device", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpRig rig;
        rig.service.Script("DOOR_OPERATION",
                           {JsonReply(R"({"success":0,"errcode":20,"errmsg":"Unknown device"})")});
        ASSERT_TRUE(rig.Start(c.loggedIn));
        ASSERT_TRUE(rig.client.PushOperation(c.request));
        ASSERT_TRUE(rig.owner.WaitForOpFails(1, 5000));
        const auto fails = rig.owner.OpFails();
        ASSERT_EQ(fails.size(), 1u);
        EXPECT_EQ(fails[0].value, c.request.action);
        EXPECT_EQ(fails[0].hostName, "Lobby");
        EXPECT_EQ(rig.service.Server().RequestCount(), c.sent ? 1u : 0u);
        ASSERT_EQ(rig.owner.OpResults().size(), 1u);
        EXPECT_EQ(rig.owner.OpResults()[0], c.result);
    }
}

TEST(DevOpClient, AnOperationStillQueuedWhenTheSessionStopsIsReportedNotSent) {
    OpRig rig;
    rig.service.SetWorkMs("DOOR_OPERATION", 1000);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.client.PushOperation({6, 1, 1, 10, 0}));
    ASSERT_TRUE(rig.client.PushOperation({6, 1, 2, 10, 0}));
    ASSERT_TRUE(rig.service.WaitForCount("DOOR_OPERATION", 1, 5000));
    // The first is on the wire; the session stops before the second goes.
    rig.client.Pause();
    ASSERT_TRUE(WaitUntil([&] { return rig.owner.OpResults().size() >= 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto results = rig.owner.OpResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, KYLDEVOPRESULT::Kind::notQueued);
    EXPECT_EQ(rig.service.Server().RequestCount(), 1u);
}

TEST(DevOpClient, RefusedOperationReconnectsOnceAndTheNextOneStillGoesOut) {
    OpRig rig;
    // The second reply repeats, so pushes two and three both succeed and only the first may be
    // reported.
    rig.service.Script("DOOR_OPERATION",
                       {JsonReply(R"({"success":0,"errcode":20,"errmsg":"Unknown device"})"),
                        JsonReply(R"({"success":1,"errcode":0,"errmsg":""})")});
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.client.PushOperation({6, 999, 1, 10, 0}));
    ASSERT_TRUE(rig.client.PushOperation({6, 1, 1, 10, 0}));
    ASSERT_TRUE(rig.client.PushOperation({6, 1, 2, 10, 0}));
    ASSERT_TRUE(rig.service.Server().WaitForRequests(3, 5000));
    // The refused one on the first connection, both others on the one after the reconnect.
    EXPECT_EQ(rig.service.Server().ConnectionCount(), 2);
    // Gives a wrongly repeated failure report time to arrive before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.owner.OpFails().size(), 1u);
    const auto lines = rig.service.Server().RequestLines();
    ASSERT_EQ(lines.size(), 3u);
    // Door 1 still goes before door 2, so the reconnect neither loses nor reorders what was
    // waiting.
    EXPECT_NE(lines[1].find("ctrl_id=1&dr_id=1&"), std::string::npos);
    EXPECT_NE(lines[2].find("ctrl_id=1&dr_id=2&"), std::string::npos);
}

TEST(DevOpClient, StoppedClientDropsOperations) {
    KYLHOSTDATA host;
    RecordingHostCallback owner;
    CKylMgrDevOpClient client;
    EXPECT_FALSE(client.Initial(nullptr, &host));
    EXPECT_FALSE(client.Initial(&owner, nullptr));
    EXPECT_FALSE(client.PushOperation({6, 1, 1, 10, 0}));  // never initialised
    ASSERT_TRUE(client.Initial(&owner, &host));
    EXPECT_FALSE(client.PushOperation({6, 1, 1, 10, 0}));  // initialised, not started
    client.Uninitial();

    OpRig rig;
    ASSERT_TRUE(rig.Start());
    rig.client.Pause();
    EXPECT_FALSE(rig.client.PushOperation({6, 1, 1, 10, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After the pause the operation must not go out late, and the false result is the only notice:
    // no failure is reported as well.
    EXPECT_EQ(rig.service.Server().RequestCount(), 0u);
    EXPECT_TRUE(rig.owner.OpFails().empty());
}
