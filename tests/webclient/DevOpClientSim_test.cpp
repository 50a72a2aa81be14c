// The device operation client against the simulated server, logged in by the status client
// of the same host as in a running session.
#include <gtest/gtest.h>

#include "tests/webclient/DevClientsSimFixture.h"

namespace {

using Args = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// The four requests are pushed back to back and compared with what the simulator logged, index by
// index. Both the order of the operations and the order of the arguments within each one therefore
// count.
TEST_F(DevClientsSimTest, OperationsReachTheServerWithTheirArguments) {
    StartClients(true);
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    const KYLDEVICELIST list = m_owner.Lists()[0].list;
    ASSERT_FALSE(list.ctrls.empty());
    ASSERT_FALSE(list.lprs.empty());
    ASSERT_FALSE(list.ioboxes.empty());
    const int ctrl = list.ctrls[0].ctrl_id, door = list.ctrls[0].doors.at(0).dr_id;
    const int lpr = list.lprs[0].lpr_id, lane = list.lprs[0].lanes.at(0).land_id;
    const int box = list.ioboxes[0].iobox_id;
    // The output case needs a point with io_type 1. The loop keeps the last such point, and -1 is
    // left if the box has none, which the assertion after it catches.
    int output = -1;
    for (const KYLIODATA& p : list.ioboxes[0].points)
        if (p.io_type == 1) output = p.io_id;
    ASSERT_GE(output, 0);
    const std::string c = std::to_string(ctrl), d = std::to_string(door), l = std::to_string(lpr),
                      n = std::to_string(lane), b = std::to_string(box), o = std::to_string(output);

    struct Case {
        KYLDEVOPREQ request;
        std::string action;
        Args args;
    };
    // The first value picks the action: 6 for a door, 7 for a lane, 8 for an I/O box. The last two
    // cases differ in their fifth value: 1 triggers the named output, while 4 reconnects the box
    // and sends io_id and io_type as 0 even though the request names a point.
    const std::vector<Case> cases = {
        {{6, ctrl, door, 10, 0},
         "DOOR_OPERATION",
         {{"ctrl_id", c}, {"dr_id", d}, {"operation", "UNLOCK_DOOR"}}},
        {{7, lpr, lane, 2, 0},
         "LANE_OPERATION",
         {{"lpr_id", l}, {"lane_id", n}, {"operation", "LANE_RECOG"}}},
        {{8, box, output, 1, 1},
         "IOBOX_IO_OPERATION",
         {{"iobox_id", b}, {"io_id", o}, {"io_type", "1"}, {"operation", "TRIGGER_OUTPUT"}}},
        {{8, box, output, 1, 4},
         "IOBOX_IO_OPERATION",
         {{"iobox_id", b}, {"io_id", "0"}, {"io_type", "0"}, {"operation", "RECONNECT"}}},
    };
    for (const Case& k : cases) ASSERT_TRUE(m_op.PushOperation(k.request));
    ASSERT_TRUE(WaitUntil([&] { return m_sim->Operations(0).size() >= cases.size(); }, 5000));
    const auto ops = m_sim->Operations(0);
    // The wait above accepts four or more operations, so the exact count is checked separately
    // before indexing.
    ASSERT_EQ(ops.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i].action, cases[i].action);
        EXPECT_EQ(ops[i].args, cases[i].args);
        EXPECT_TRUE(ops[i].accepted);
    }
    // The unlock shows up in the tree through the status poll.
    EXPECT_TRUE(m_owner.WaitForLists(
        [&](const auto& lists) {
            // The newest list alone is searched. A door that is not found counts as not open yet
            // and the wait goes on.
            const KYLDOORDATA* dr = FindDoor(lists.back().list, ctrl, door);
            if (!dr) return false;
            for (const std::string& w : dr->dr_status)
                if (w == "OPEN") return true;
            return false;
        },
        5000));
    EXPECT_TRUE(m_owner.OpFails().empty());
}

TEST_F(DevClientsSimTest, RefusedOperationIsReportedAndTheNextOneIsAccepted) {
    StartClients(true);
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    const auto [ctrl, door] = FirstDoor();
    ASSERT_TRUE(m_op.PushOperation({6, 999, 1, 10, 0}));
    ASSERT_TRUE(m_op.PushOperation({6, ctrl, door, 11, 0}));
    ASSERT_TRUE(WaitUntil([&] { return m_sim->Operations(0).size() >= 2; }, 5000));
    const auto ops = m_sim->Operations(0);
    EXPECT_FALSE(ops[0].accepted);
    EXPECT_TRUE(ops[1].accepted);
    const auto fails = m_owner.OpFails();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].value, 6);
    EXPECT_EQ(fails[0].hostName, "Sim host");
    // The operation client never logs in on its own.
    EXPECT_EQ(m_sim->Counters(0).logins, 1u);
    // The reply's reason travels with the failure; the success is reported too.
    const auto results = m_owner.OpResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0],
              (KYLDEVOPRESULT{KYLDEVOPRESULT::Kind::refused, 20, "Unknown device or operation", 0}));
    EXPECT_EQ(results[1].kind, KYLDEVOPRESULT::Kind::accepted);
}

TEST_F(DevClientsSimTest, EachWayAnOperationFailsCarriesItsOwnReason) {
    StartClients(true);
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    const auto [ctrl, door] = FirstDoor();
    const struct {
        const char* name;
        kylsim::FaultSettings faults;
        KYLDEVOPRESULT::Kind kind;
        int32_t errcode;
        std::string errmsg;
    } cases[] = {
        {"refused",
         [] {
             kylsim::FaultSettings f;
             f.refuseOperations = true;
             return f;
         }(),
         KYLDEVOPRESULT::Kind::refused, 21, "Operation refused"},
        {"not JSON",
         [] {
             kylsim::FaultSettings f;
             f.malformedJson = true;
             return f;
         }(),
         KYLDEVOPRESULT::Kind::badReply, 0, ""},
        // The transport's code is not taken for a server's error code.
        {"server error",
         [] {
             kylsim::FaultSettings f;
             f.httpStatus = 500;
             return f;
         }(),
         KYLDEVOPRESULT::Kind::transport, 0, ""},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim->SetFaults(0, c.faults);
        ASSERT_TRUE(m_op.PushOperation({6, ctrl, door, 11, 0}));
        ASSERT_TRUE(WaitUntil([&] { return m_owner.OpResults().size() > seen; }, 10000));
        const KYLDEVOPRESULT r = m_owner.OpResults()[seen++];
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.errcode, c.errcode);
        EXPECT_EQ(r.errmsg, c.errmsg);
        // The old slot still hears every failure.
        EXPECT_EQ(m_owner.OpFails().size(), seen);
    }
}
