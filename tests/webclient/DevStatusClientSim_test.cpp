// The device status client against the simulated server: the whole polling cycle, a
// configuration change, and every fault switch ending in a new log-in, never a silent stop.
#include <gtest/gtest.h>

#include "tests/webclient/DevClientsSimFixture.h"

namespace {

const char* const kStatus = "GET_UPDATED_DEVICE_STATUS";

}  // namespace

TEST_F(DevClientsSimTest, LogInListAndStatusChangesReachTheOwner) {
    StartClients();
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    // This is a copy, not a reference into the recorder. The box and output pointers used further
    // down point into it and must stay valid while newer lists arrive.
    const auto first = m_owner.Lists()[0];
    EXPECT_TRUE(first.list.fullList);
    EXPECT_EQ(first.hostName, "Sim host");
    EXPECT_EQ(first.address, "127.0.0.1");
    EXPECT_EQ(first.list.ctrls.size(), 3u);
    EXPECT_EQ(first.list.lprs.size(), 2u);
    EXPECT_EQ(first.list.ioboxes.size(), 2u);
    EXPECT_FALSE(first.list.dvrs.empty());

    const kylsim::ServerCounters counters = m_sim->Counters(0);
    EXPECT_EQ(counters.logins, 1u);
    EXPECT_EQ(counters.registrations, 1u);
    const auto guids = m_sim->ClientGuids(0);
    ASSERT_EQ(guids.size(), 1u);
    // The GUID the server registered must be the one kept in the shared host data, since that is
    // where the session's identity is read from.
    EXPECT_EQ(m_host.CopyConnInfo().ClientGUID, guids[0]);

    const auto [ctrl, door] = FirstDoor();
    ASSERT_TRUE(DoorChangeArrives(ctrl, door, "OPEN"));

    // An output and the input that shares its io_id are told apart by io_type.
    const KYLIOBOXDATA& box = first.list.ioboxes[0];
    const KYLIODATA* output = nullptr;
    for (const KYLIODATA& p : box.points)
        if (p.io_type == 1) output = &p;
    ASSERT_NE(output, nullptr);
    // The last value is the io_type. It must be 1 here, because an input with the same io_id would
    // otherwise be addressed.
    kylsim::DeviceRef ref{kylsim::DeviceKind::io, box.iobox_id, output->io_id, 1};
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, ref, {"ACTIVE"}));
    const int boxId = box.iobox_id, ioId = output->io_id;
    ASSERT_TRUE(m_owner.WaitForLists(
        [&](const auto& lists) {
            // The whole word list is compared, so a status that merely gained ACTIVE next to older
            // words does not end the wait.
            const KYLIODATA* p = FindIoPoint(lists.back().list, boxId, ioId, 1);
            return p && p->io_status == std::vector<std::string>{"ACTIVE"};
        },
        5000));
    const KYLDEVICELIST last = m_owner.Lists().back().list;
    const KYLIODATA* input = FindIoPoint(last, boxId, ioId, 0);
    // The box may have no input with this io_id. The check is then skipped, as there is nothing
    // that could have been mixed up.
    if (input) {
        EXPECT_NE(input->io_status, std::vector<std::string>{"ACTIVE"});
    }
    EXPECT_EQ(m_sim->Counters(0).logins, 1u);  // polling went on without a new log-in
}

TEST_F(DevClientsSimTest, ConfigurationChangeRefetchesTheWholeList) {
    StartClients();
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    ASSERT_TRUE(m_sim->SetDirty(0));
    // A second delivery alone proves little, as a status change causes one too. The fullList flag
    // is what tells a refetched list from one updated by a status reply.
    ASSERT_TRUE(m_owner.WaitForLists(
        [](const auto& lists) { return lists.size() >= 2 && lists.back().list.fullList; }, 5000));
    EXPECT_EQ(m_owner.Lists().back().list.ctrls.size(), 3u);
    // One request belongs to the start and one to the change. A third would mean that the dirty
    // mark is handled more than once.
    EXPECT_EQ(Requests("GET_ALL_DEVICES"), 2u);
    EXPECT_EQ(m_sim->Counters(0).logins, 1u);
    // Polling goes on after the refetch.
    const auto [ctrl, door] = FirstDoor();
    EXPECT_TRUE(DoorChangeArrives(ctrl, door, "HELD_OPEN"));
}

// A fault switched on while the client polls: the client must notice, log in again once the
// server is healthy, and deliver changes again.
struct FaultCase {
    const char* name;
    kylsim::FaultSettings faults;
    unsigned receiveTimeoutMs = 0;  // 0: the transport's default
    // GoogleTest finds this overload when it prints a parameter, so a failing case shows its name
    // instead of the raw bytes of the struct.
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

// The simulator fixture supplies the clients and helpers, and WithParamInterface supplies
// GetParam. No further members are needed.
class DevStatusClientFault : public DevClientsSimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DevStatusClientFault, WhilePollingEndsInANewLogIn) {
    const FaultCase& c = GetParam();
    // The time-out has to be in place before the clients start. Cases that leave it at 0 skip the
    // call and keep the default.
    if (c.receiveTimeoutMs) m_status.SetReceiveTimeoutMs(c.receiveTimeoutMs);
    StartClients();
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    const auto [ctrl, door] = FirstDoor();
    // The log-in count before the fault is the baseline. Any higher count later means that a new
    // session was opened.
    const uint64_t logins = m_sim->Counters(0).logins;

    // The fault is switched on before the status change. In the opposite order the held poll could
    // be answered normally and the client would meet the fault only on a later exchange.
    ASSERT_TRUE(m_sim->SetFaults(0, c.faults));
    kylsim::DeviceRef ref{kylsim::DeviceKind::door, ctrl, door, 0};
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, ref, {"FORCED_OPEN"}));  // ends the held poll
    // The fault stays on until the client has counted an error. Clearing it earlier could let the
    // client pass through without noticing anything.
    ASSERT_TRUE(WaitUntil([&] { return m_status.Errors() >= 1; }, 8000));

    ASSERT_TRUE(m_sim->SetFaults(0, kylsim::FaultSettings{}));
    EXPECT_TRUE(WaitUntil([&] { return m_sim->Counters(0).logins > logins; }, 6000));
    // A full second list shows that the new session ran its whole start sequence and not just the
    // log-in.
    EXPECT_TRUE(m_owner.WaitForLists(
        [](const auto& lists) { return lists.size() >= 2 && lists.back().list.fullList; }, 6000));
    // A word different from FORCED_OPEN is used because that status was already set during the
    // fault and may be part of the refetched list, so seeing it would not prove that polling works
    // again.
    EXPECT_TRUE(DoorChangeArrives(ctrl, door, "TAMPER"));
}

// All other switches keep their defaults, so the HTTP status is the one thing wrong with the
// server.
kylsim::FaultSettings Http(int status) {
    kylsim::FaultSettings f;
    f.httpStatus = status;
    return f;
}

// Each lambda is called on the spot: it starts from default settings and turns on one fault, so a
// failing case points to one cause.
INSTANTIATE_TEST_SUITE_P(Sim, DevStatusClientFault,
                         ::testing::Values(FaultCase{"NotFound", Http(404)},
                                           FaultCase{"ServerError", Http(500)},
                                           FaultCase{"Slow",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         // The answer is delayed by 2500 ms while this case
                                                         // sets a receive time-out of 1500 ms, so the client
                                                         // gives up about 1000 ms before the answer would
                                                         // come.
                                                         f.delayMs = 2500;
                                                         return f;
                                                     }(),
                                                     1500},
                                           FaultCase{"CutBody",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         f.cutBody = true;
                                                         return f;
                                                     }()},
                                           FaultCase{"Reset",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         f.resetConnection = true;
                                                         return f;
                                                     }()},
                                           FaultCase{"MalformedJson",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         f.malformedJson = true;
                                                         return f;
                                                     }()},
                                           FaultCase{"Down",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         f.down = true;
                                                         return f;
                                                     }()}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             // The returned text becomes part of the test name. GoogleTest
                             // requires it to be unique within the suite and made of letters and
                             // digits, so new cases need names without spaces or dashes.
                             return std::string(info.param.name);
                         });

// A fault present from the start: log-ins keep being tried (with pauses) and nothing is
// delivered; once it is cleared the whole cycle runs and changes arrive.
class DevStatusClientFaultAtStart : public DevClientsSimTest,
                                    public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DevStatusClientFaultAtStart, KeepsTryingAndRecovers) {
    const FaultCase& c = GetParam();
    // The fault is set before the clients start so that the very first log-in already meets it.
    ASSERT_TRUE(m_sim->SetFaults(0, c.faults));
    StartClients();
    // One error would only show that the first attempt failed. The second shows that the client
    // tried again by itself.
    ASSERT_TRUE(WaitUntil([&] { return m_status.Errors() >= 2; }, 6000));
    EXPECT_EQ(m_owner.ListCount(), 0u);

    ASSERT_TRUE(m_sim->SetFaults(0, kylsim::FaultSettings{}));
    ASSERT_TRUE(m_owner.WaitForListCount(1, 6000));
    EXPECT_TRUE(m_owner.Lists()[0].list.fullList);
    EXPECT_EQ(m_owner.Lists()[0].list.ctrls.size(), 3u);
    const auto [ctrl, door] = FirstDoor();
    EXPECT_TRUE(DoorChangeArrives(ctrl, door, "OPEN"));
    EXPECT_GE(Requests(kStatus), 1u);
}

// WrongTypes belongs here and not in the polling suite, because it spoils a log-in but does not
// count as an error for a client that is already polling, as the last test of the file shows.
INSTANTIATE_TEST_SUITE_P(Sim, DevStatusClientFaultAtStart,
                         ::testing::Values(FaultCase{"RefusedLogIn",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         f.refuseLogin = true;
                                                         return f;
                                                     }()},
                                           // The token arrives as a number: no usable log-in.
                                           FaultCase{"WrongTypes",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         f.wrongTypes = true;
                                                         return f;
                                                     }()},
                                           FaultCase{"MalformedJson",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         f.malformedJson = true;
                                                         return f;
                                                     }()},
                                           FaultCase{"ServerError", Http(500)},
                                           FaultCase{"Down",
                                                     [] {
                                                         kylsim::FaultSettings f;
                                                         f.down = true;
                                                         return f;
                                                     }()}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// Wrong-typed fields in the status replies of a running client: the entries match no
// device, but polling goes on and picks up changes once the types are right again.
TEST_F(DevClientsSimTest, WrongTypedStatusRepliesDoNotStopPolling) {
    StartClients();
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    const auto [ctrl, door] = FirstDoor();
    kylsim::FaultSettings f;
    f.wrongTypes = true;
    ASSERT_TRUE(m_sim->SetFaults(0, f));
    // The count is taken after the switch is on and before the status change, so the requests
    // awaited below are ones sent under wrong types.
    const uint64_t polls = Requests(kStatus);
    kylsim::DeviceRef ref{kylsim::DeviceKind::door, ctrl, door, 0};
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, ref, {"FORCED_OPEN"}));
    // Two further requests are needed: the first follows the reply that ends the current poll, the
    // second shows that the client also got past the next one. From a count of 1 the wait ends at
    // 3.
    EXPECT_TRUE(WaitUntil([&] { return Requests(kStatus) >= polls + 2; }, 5000));
    ASSERT_TRUE(m_sim->SetFaults(0, kylsim::FaultSettings{}));
    // A poll the server took while the switch was on still answers with wrong types.
    const uint64_t after = Requests(kStatus);
    // Waiting for two more requests lets such a poll finish first. Otherwise the TAMPER change
    // could be carried by a wrong-typed reply and be lost to the client.
    ASSERT_TRUE(WaitUntil([&] { return Requests(kStatus) >= after + 2; }, 5000));
    EXPECT_TRUE(DoorChangeArrives(ctrl, door, "TAMPER"));
    // Entries that match no device are ignored without being counted as a failed exchange, so no
    // new log-in is caused either.
    EXPECT_EQ(m_status.Errors(), 0);
}
