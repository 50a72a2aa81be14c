// One host session against a simulated server: restart keeps the last log identifiers,
// and nothing is delivered once Stop has returned, whatever was in flight.
#include "session/KylMgrHost.h"

#include "tests/session/SessionTestSupport.h"

using namespace sessiontest;

namespace {

const std::string kGuid = "6FA459EA-EE8A-3CA4-894E-DB77E160355E";

KYLHOSTCONNINFO ConnTo(int port) {
    KYLHOSTCONNINFO conn;
    conn.HostName = "Site";
    kyl::GuidFromString(kGuid, conn.HostGUID);
    conn.Address = "127.0.0.1";
    conn.wWebPort = static_cast<uint16_t>(port);
    conn.LoginID = "admin";
    conn.LoginPW = "admin";
    return conn;
}

class KylMgrHostTest : public SessionFixture {
protected:
    CRecorder m_rec;
};

TEST_F(KylMgrHostTest, RestartLogsInAgainAndFetchesNoLogTwice) {
    for (int i = 0; i < 3; ++i) m_sim->InjectLog(0, kylsim::LogCategory::access, "{\"log_msg\":\"before\"}");
    CKylMgrHost host;
    ASSERT_TRUE(host.Start(ConnTo(Port(0)), &m_rec));
    ASSERT_TRUE(WaitFor([&] { return m_rec.Get(kGuid).accessIds.size() == 3; }));

    host.Restart(ConnTo(Port(0)));
    ASSERT_TRUE(WaitFor([&] { return m_sim->Counters(0).registrations == 2; })) << "a new log-in and client";
    EXPECT_EQ(m_sim->Counters(0).logouts, 1u) << "the old session is logged out, not left open";
    m_sim->InjectLog(0, kylsim::LogCategory::access, "{\"log_msg\":\"after\"}");
    ASSERT_TRUE(WaitFor([&] { return m_rec.Get(kGuid).accessIds.size() >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_rec.Get(kGuid).accessIds, (std::vector<int>{1, 2, 3, 4}));

    // The server agrees: the new client asked only for what came after the restart.
    const std::string newClient = m_sim->ClientGuids(0).back();
    EXPECT_EQ(m_sim->ServedLogIds(0, newClient, kylsim::LogCategory::access), (std::vector<int>{4}));
    EXPECT_EQ(host.CopyConnInfo().Token.empty(), false);
    host.Stop();
}

struct StopCase {
    const char* name;
    bool logsFlowing;  // logs with photos and plates are being fetched when Stop runs
    int delayMs;       // every reply of the server is this late
};

class KylMgrHostStopTest : public KylMgrHostTest, public ::testing::WithParamInterface<StopCase> {
protected:
    void Tune(kylsim::Scenario& sc) override {
        if (GetParam().logsFlowing) {
            sc.server.logRates = {20, 0, 0, 10, 0, 0};
            sc.server.statusChangesPerSecond = 5;
        }
    }
};

TEST_P(KylMgrHostStopTest, NoCallbackAfterStopReturns) {
    CKylMgrHost host;
    if (!GetParam().logsFlowing) {
        kylsim::FaultSettings slow;
        slow.delayMs = GetParam().delayMs;
        m_sim->SetFaults(0, slow);  // the log-in is still under way at Stop
    }
    ASSERT_TRUE(host.Start(ConnTo(Port(0)), &m_rec));
    if (GetParam().logsFlowing) {
        ASSERT_TRUE(WaitFor([&] { return m_rec.Get(kGuid).photos > 0 && m_rec.Get(kGuid).plates > 0; }));
        kylsim::FaultSettings slow;
        slow.delayMs = GetParam().delayMs;
        m_sim->SetFaults(0, slow);  // downloads and polls now hang in the server
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().delayMs / 2));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    host.Stop();
    m_rec.Close();
    EXPECT_FALSE(host.GetLogSnapshot("s0_acc_1_1.jpg"));
    EXPECT_FALSE(host.GetLogPlayback(
        "StartTime=20240101000000&EndTime=20240101000100&UTC=20240101000000&DvrID=1&DvrCamID=1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().delayMs + 500));
    EXPECT_EQ(m_rec.LateCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(InFlight, KylMgrHostStopTest,
                         ::testing::Values(StopCase{"DuringLogin", false, 800},
                                           StopCase{"DuringDownloads", true, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
