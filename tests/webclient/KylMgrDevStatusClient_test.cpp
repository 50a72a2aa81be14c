// The device status client against a scripted web service on loopback: what each reply
// delivers and queues next, broken replies, restarts and the tear-down.
#include "webclient/KylMgrDevStatusClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/webclient/FakeWebService.h"

namespace {

// The four steps of a session in the order they are requested; the last one is the poll that keeps
// repeating.
const std::string kLogin = "LOGIN";
const std::string kRegister = "WEBCLIENT_LOGIN";
const std::string kAll = "GET_ALL_DEVICES";
const std::string kStatus = "GET_UPDATED_DEVICE_STATUS";

// One host with its service, its shared data, a recording owner and the client under test.
struct StatusRig {
    // Declared before the client so that service, host and owner outlive it; the client holds on
    // to the last two by pointer.
    FakeWebService service;
    KYLHOSTDATA host;
    RecordingHostCallback owner;
    CKylMgrDevStatusClient client;

    bool Start() {
        if (!service.Start()) return false;
        KYLHOSTCONNINFO info;
        info.HostName = "Lobby";
        info.HostGUID = kyl::NewGuid();
        info.Address = "127.0.0.1";
        info.wWebPort = service.Server().Port();
        info.LoginID = "admin";
        info.LoginPW = "pw";
        host.SetConnInfo(info);
        // Host comes first and owner second here, the reverse of the operation client's Initial.
        return client.Initial(&host, &owner) && client.Start();
    }
    ~StatusRig() {
        // Stops the client while all members still exist, also when a failed ASSERT leaves the
        // test early.
        client.Pause();
        client.Uninitial();
    }
};

const KYLDOORDATA& Door(const KYLDEVICELIST& l, int ctrl, int door) {
    // A missing door yields an empty record, so the comparison fails with a message instead of the
    // test crashing on a null pointer.
    static const KYLDOORDATA none;
    const KYLDOORDATA* d = FindDoor(l, ctrl, door);
    return d ? *d : none;
}

}  // namespace

TEST(DevStatusClient, InitialRefusesMissingHostOrCallback) {
    KYLHOSTDATA host;
    RecordingHostCallback owner;
    CKylMgrDevStatusClient client;
    EXPECT_FALSE(client.Initial(nullptr, &owner));
    EXPECT_FALSE(client.Initial(&host, nullptr));
    EXPECT_FALSE(client.Start());  // not initialised: nothing to run
    EXPECT_TRUE(client.Initial(&host, &owner));
    EXPECT_TRUE(client.Initial(&host, &owner));  // twice is harmless
    client.Uninitial();
    // Repeating the tear-down must be as harmless as repeating Initial.
    client.Uninitial();
}

TEST(DevStatusClient, StatusRepliesDecideWhatIsDeliveredAndWhatIsAskedNext) {
    using Check = std::function<void(const std::vector<RecordingHostCallback::ListCall>&)>;
    // One scripted status reply, with the complete request sequence and the deliveries it must
    // lead to. A null check means that the sequence and the flags say everything.
    struct Case {
        const char* name;
        const char* statusReply;
        std::vector<std::string> actions;  // every request, the last one held open
        std::vector<bool> fullFlags;       // of every delivered list
        Check check;
    };
    // The scripted reply answers the first status request and the second one is held open, so the
    // run comes to rest at five requests.
    const std::vector<std::string> plain = {kLogin, kRegister, kAll, kStatus, kStatus};
    const std::vector<Case> cases = {
        {"no change delivers nothing",
         R"({"success":1,"errcode":0,"errmsg":"","dirty":0})",
         plain,
         {true},
         nullptr},
        {"unknown controller still counts as a change",
         R"({"success":1,"ctrl":[{"ctrl_id":99,"ctrl_status":["DISCONNECTED"]}]})",
         plain,
         {true, false},
         [](const auto& l) {
             // Index 0 is the full list after the log-in, index 1 the delivery caused by the
             // status reply. Controller 99 is not in the tree, so a list is delivered but nothing
             // in it differs.
             EXPECT_EQ(FindController(l[1].list, 1)->ctrl_status, FindController(l[0].list, 1)->ctrl_status);
             EXPECT_EQ(l[1].list.ctrls.size(), 1u);
             EXPECT_TRUE(l[1].list.changes.empty()) << "no device changed";
         }},
        {"door entry replaces status and work mode",
         R"({"success":1,"door":[{"ctrl_id":1,"dr_id":2,"dr_work_mode":"LOCK_DOWN","dr_status":["OPEN","ALARM"]}]})",
         plain,
         {true, false},
         [](const auto& l) {
             EXPECT_EQ(Door(l[1].list, 1, 2).dr_work_mode, "LOCK_DOWN");
             // The change record names controller 1 and door 2, so a receiver can find the door
             // without comparing whole lists.
             EXPECT_EQ(l[1].list.changes, (std::vector<KYLDEVICECHANGE>{{KYLDEVKIND::door, 1, 2, -1}}));
             EXPECT_EQ(Door(l[1].list, 1, 2).dr_status, (std::vector<std::string>{"OPEN", "ALARM"}));
             EXPECT_EQ(Door(l[1].list, 1, 1).dr_status, std::vector<std::string>{"CLOSED"});
         }},
        {"io entry matches only its own io_type",
         R"({"success":1,"io":[{"iobox_id":7,"io_id":1,"io_type":1,"io_status":["ACTIVE"]}]})",
         plain,
         {true, false},
         [](const auto& l) {
             // Input and output of box 7 share io_id 1, so only the type (third number) tells them
             // apart: the output turns ACTIVE and the input stays OFF.
             EXPECT_EQ(FindIoPoint(l[1].list, 7, 1, 1)->io_status, std::vector<std::string>{"ACTIVE"});
             EXPECT_EQ(FindIoPoint(l[1].list, 7, 1, 0)->io_status, std::vector<std::string>{"OFF"});
         }},
        {"dirty delivers the change, then refetches the whole list",
         R"({"success":1,"dirty":1,"lane":[{"lpr_id":5,"land_id":1,"lane_status":["BUSY"]}]})",
         {kLogin, kRegister, kAll, kStatus, kAll, kStatus},
         {true, false, true},
         [](const auto& l) {
             // The change is delivered as BUSY first. The refetch then answers with the unchanged
             // small list, so IDLE in the third delivery proves that the whole tree was replaced.
             EXPECT_EQ(FindLane(l[1].list, 5, 1)->lane_status, std::vector<std::string>{"BUSY"});
             EXPECT_EQ(FindLane(l[2].list, 5, 1)->lane_status, std::vector<std::string>{"IDLE"});
         }},
        {"dirty without changes only refetches",
         R"({"success":1,"dirty":1})",
         {kLogin, kRegister, kAll, kStatus, kAll, kStatus},
         {true, true},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusRig rig;
        // The hold stops the polling after one reply; without it the last reply would repeat and
        // the request count would keep growing.
        rig.service.Script(kStatus, {JsonReply(c.statusReply), ScriptedReply::Hold()});
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.service.Server().WaitForRequests(c.actions.size(), 5000));
        // Waited for separately, since a request reaching the server does not prove that the owner
        // already has its list.
        ASSERT_TRUE(rig.owner.WaitForListCount(c.fullFlags.size(), 5000));
        // Anything extra would have been queued before the held request went out.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(rig.service.Actions(), c.actions);
        const auto lists = rig.owner.Lists();
        ASSERT_EQ(lists.size(), c.fullFlags.size());
        // True marks a list from GET_ALL_DEVICES, false one that follows a status change.
        for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(lists[i].list.fullList, c.fullFlags[i]) << i;
        EXPECT_EQ(lists[0].hostName, "Lobby");
        EXPECT_EQ(lists[0].address, "127.0.0.1");
        EXPECT_EQ(lists[0].list.ctrls.size(), 1u);
        if (c.check) c.check(lists);
        // The session's own list no longer claims to be undelivered.
        EXPECT_FALSE(rig.host.DevList.fullList);
    }
}

TEST(DevStatusClient, RequestsCarryTheSessionAndTheHoldTime) {
    StatusRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.service.Server().WaitForRequests(4, 5000));
    const auto lines = rig.service.Server().RequestLines();
    // No token exists at this point, so the log-in carries only the credentials. The fourth
    // request is the first poll and carries the token from reply one and the GUID from reply two.
    EXPECT_EQ(QueryOfRequestLine(lines[0]), "action=LOGIN&username=admin&password=pw");
    EXPECT_EQ(QueryOfRequestLine(lines[3]),
              "action=GET_UPDATED_DEVICE_STATUS&token=TOKEN1&client_guid=GUID-1&module=monitor&wait_time=10");
    // The client writes both values back into the shared host data, where other clients of the
    // same host read them.
    const KYLHOSTCONNINFO info = rig.host.CopyConnInfo();
    EXPECT_EQ(info.Token, "TOKEN1");
    EXPECT_EQ(info.ClientGUID, "GUID-1");
}

// A reply the client cannot read must not leave the host's tree frozen: the exchange counts
// as failed and the log-in cycle starts again. One case per test: each pays the re-log-in pause.
struct BrokenReplyCase {
    const char* name;
    std::string action;
    std::string body;
    // Found by GoogleTest through argument-dependent lookup, so a failure prints the case name
    // instead of the raw bytes of the struct.
    friend void PrintTo(const BrokenReplyCase& c, std::ostream* os) { *os << c.name; }
};

class DevStatusClientBrokenReply : public ::testing::TestWithParam<BrokenReplyCase> {};

TEST_P(DevStatusClientBrokenReply, StartsANewLogInInsteadOfStopping) {
    const BrokenReplyCase& c = GetParam();
    StatusRig rig;
    // Only the first reply to the chosen action is broken. A good one follows, so the second
    // log-in cycle can get through.
    std::vector<ScriptedReply> replies = {JsonReply(c.body)};
    if (c.action == kStatus)
        replies.push_back(ScriptedReply::Hold());
    else if (c.action == kAll)
        replies.push_back(JsonReply(kSmallDeviceList));
    else if (c.action == kLogin)
        replies.push_back(JsonReply(R"({"success":1,"errcode":0,"errmsg":"","token":"TOKEN1"})"));
    else
        replies.push_back(JsonReply(R"({"success":1,"client_guid":"GUID-1"})"));
    rig.service.Script(c.action, replies);
    ASSERT_TRUE(rig.Start());
    // A second LOGIN is the sign that the cycle started over, because an undisturbed session logs
    // in once.
    EXPECT_TRUE(rig.service.WaitForCount(kLogin, 2, 5000));
    // ...and the cycle runs through to polling again.
    EXPECT_TRUE(rig.owner.WaitForListCount(1, 5000));
    // When the status reply is the broken one, the first poll belongs to the failed cycle and a
    // second is needed to show recovery. In the other cases no poll can go out before the cycle
    // has recovered.
    EXPECT_TRUE(rig.service.WaitForCount(kStatus, c.action == kStatus ? 2 : 1, 5000));
    // Exactly two: the retry must succeed at once and not fall into a loop of log-ins.
    EXPECT_EQ(rig.service.CountOf(kLogin), 2u);
}

// Covers text that is not JSON, an empty body, a well-formed refusal and a success without its
// token. The case name becomes part of the test name, so it may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Replies, DevStatusClientBrokenReply,
    ::testing::Values(BrokenReplyCase{"StatusNotJson", kStatus, R"({"success":1,"ctrl":[)"},
                      BrokenReplyCase{"StatusEmpty", kStatus, ""},
                      BrokenReplyCase{"StatusRefused", kStatus,
                                      R"({"success":0,"errcode":11,"errmsg":"Invalid client"})"},
                      BrokenReplyCase{"DeviceListNotJson", kAll, "<html>busy</html>"},
                      BrokenReplyCase{"LogInNotJson", kLogin, "token=TOKEN1"},
                      BrokenReplyCase{"LogInWithoutToken", kLogin, R"({"success":1})"},
                      BrokenReplyCase{"RegistrationNotJson", kRegister, "{"}),
    [](const ::testing::TestParamInfo<BrokenReplyCase>& info) { return std::string(info.param.name); });

// A session restart while a poll is out must not leave the old poll's successor running
// beside the new log-in's chain.
TEST(DevStatusClient, RestartDuringAPollKeepsOnePollingChain) {
    StatusRig rig;
    // No hold here: each poll is answered after 150 ms and the next one follows, so the chain runs
    // on by itself.
    rig.service.Script(kStatus, {JsonReply(R"({"success":1,"dirty":0})")});
    rig.service.SetWorkMs(kStatus, 150);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.service.WaitForCount(kStatus, 1, 5000));
    // The first poll is still inside its 150 ms, so its answer comes in around the restart, when
    // it could wrongly queue a successor.
    rig.client.Pause();
    rig.client.Start();
    ASSERT_TRUE(rig.service.WaitForCount(kRegister, 2, 5000));
    // Enough polls for a second chain to overlap with the first, which would push the maximum
    // above 1.
    ASSERT_TRUE(rig.service.WaitForCount(kStatus, 8, 5000));
    EXPECT_EQ(rig.service.MaxConcurrent(), 1);
    const auto actions = rig.service.Actions();
    // Finds the second registration by searching on from just behind the first; the wait for two
    // registrations above guarantees that the first exists. The request right after it must fetch
    // the list, since a poll there would come from the old chain.
    const auto second =
        std::find(std::find(actions.begin(), actions.end(), kRegister) + 1, actions.end(), kRegister);
    ASSERT_NE(second, actions.end());
    EXPECT_EQ(*(second + 1), kAll);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), kLogin), 2);
}

TEST(DevStatusClient, UninitialLogsOutEndsTheHeldPollAndDeliversNothingAfter) {
    auto rig = std::make_unique<StatusRig>();
    ASSERT_TRUE(rig->Start());
    // The default script holds this poll open, so the tear-down below has to end a request that
    // would get no answer.
    ASSERT_TRUE(rig->service.WaitForCount(kStatus, 1, 5000));
    ASSERT_TRUE(rig->owner.WaitForListCount(1, 5000));
    rig->client.Pause();
    rig->client.Uninitial();
    const size_t delivered = rig->owner.ListCount();
    const auto lines = rig->service.Server().RequestLines();
    // Nothing may follow the logout, not even a poll that was already queued.
    ASSERT_EQ(ActionOfRequestLine(lines.back()), "LOGOUT");
    EXPECT_EQ(QueryOfRequestLine(lines.back()), "action=LOGOUT&token=TOKEN1");
    EXPECT_TRUE(rig->host.CopyConnInfo().Token.empty());
    // The held poll's connection has to be closed by the client, as the service does not end it.
    EXPECT_TRUE(rig->service.Server().WaitForNoOpenConnections(2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rig->owner.ListCount(), delivered);
    EXPECT_EQ(rig->service.Server().RequestCount(), lines.size());
    // After Uninitial the client refuses to start, just as it did before Initial.
    EXPECT_FALSE(rig->client.Start());
}

TEST(DevStatusClient, PausedClientQueuesNothing) {
    StatusRig rig;
    rig.service.Script(kStatus, {JsonReply(R"({"success":1,"dirty":0})")});
    // Each poll takes 100 ms, so the pause falls while one is very likely still being answered.
    rig.service.SetWorkMs(kStatus, 100);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.service.WaitForCount(kStatus, 2, 5000));
    rig.client.Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the poll out finishes
    // Counted only after the running poll had time to finish, so its own request cannot blur the
    // comparison.
    const size_t requests = rig.service.Server().RequestCount();
    // Time for about four more polls, so an unchanged count means that the finished one queued no
    // successor.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(rig.service.Server().RequestCount(), requests);
}
