// Log client behaviour that shows only over wall-clock time: the reconnect pace before
// log-in, one polling chain after a failure, and a quick, silent tear-down of a held poll.
// Bounds are generous; the test carries the "timing" label.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/session/LogClientTestSupport.h"

using namespace logtest;

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST_F(LogClientSimTest, BeforeLogInItReconnectsAboutOnceASecondAndSendsNoPoll) {
    StartSession(/*withStatus=*/false);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const uint64_t connects = m_log.GetConnectCount();
    EXPECT_GE(connects, 2u);
    EXPECT_LE(connects, 6u);
    EXPECT_EQ(Requests("GET_LOGS"), 0u);
    EXPECT_EQ(m_log.Errors(), 0);

    // The first poll follows the registration within about a second.
    ASSERT_TRUE(m_status.Start());
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }, 5000));
    const auto registered = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return Requests("GET_LOGS") >= 1; }, 5000));
    EXPECT_LE(MsSince(registered), 2500);
}

TEST_F(LogClientSimTest, EachTransportFailureGivesOneReconnectAndOnePollingChainRemains) {
    StartSession();
    ASSERT_TRUE(WaitUntil([&] { return Requests("GET_LOGS") >= 2; }, 8000));

    const uint64_t connectsBefore = m_log.GetConnectCount();
    const int errorsBefore = m_log.Errors();
    SetFaults([](auto& f) { f.resetConnection = true; });
    ASSERT_TRUE(WaitUntil([&] { return m_log.Errors() >= errorsBefore + 3; }, 10000));
    SetFaults([](auto&) {});
    ASSERT_TRUE(WaitUntil(
        [&] {
            return m_log.GetConnectCount() >=
                   connectsBefore + static_cast<uint64_t>(m_log.Errors() - errorsBefore);
        },
        3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_log.GetConnectCount() - connectsBefore, static_cast<uint64_t>(m_log.Errors() - errorsBefore));

    // The server holds each poll for a second: one chain sends about one poll a second,
    // a second chain would double that.
    const uint64_t polls = Requests("GET_LOGS");
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    const uint64_t sent = Requests("GET_LOGS") - polls;
    EXPECT_GE(sent, 3u);
    EXPECT_LE(sent, 5u);
}

class HeldPollTimingTest : public LogClientSimTest {
protected:
    int MaxWaitSeconds() const override { return 30; }
};

TEST_F(HeldPollTimingTest, UninitialDuringAHeldPollIsQuickAndNothingArrivesAfterIt) {
    StartSession();
    ASSERT_TRUE(m_sim->SetRates(0, {0, 0, 0, 0, 0, 0}, 0));
    ASSERT_TRUE(WaitUntil([&] { return Requests("GET_LOGS") >= 1; }, 8000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // held by the server now
    ASSERT_TRUE(m_log.RequestPlayback("DvrID=1&DvrCamID=1"));

    // The session's stop order: flags first, then the clients.
    const auto start = Clock::now();
    m_status.Pause();
    m_log.Pause();
    m_log.Uninitial();
    EXPECT_LT(MsSince(start), 1000);
    m_owner.Close();

    // Logs that the dropped poll would have carried find nobody listening.
    m_sim->InjectLog(0, kylsim::LogCategory::access, "{\"ch_photo\":\"ch_100.jpg\"}");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_owner.LateCalls(), 0);
    EXPECT_FALSE(m_log.IsInitialisedClient());
}

TEST_F(LogClientSimTest, UninitialWhileLogsStreamDeliversNothingAfterItReturns) {
    ASSERT_TRUE(m_sim->SetRates(0, {30, 10, 10, 20, 5, 10}, 0));
    StartSession();
    ASSERT_TRUE(m_owner.WaitForCount("logs", 2, 8000));
    ASSERT_TRUE(m_owner.WaitForCount("carplate:", 1, 8000));

    const auto start = Clock::now();
    m_status.Pause();
    m_log.Pause();
    m_log.Uninitial();
    EXPECT_LT(MsSince(start), 1000);
    m_owner.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_owner.LateCalls(), 0);
}

// A server that never answers the snapshot must not hold a session stop for the request's
// 10 s time-out: the stop ends the fetch, and nothing is delivered for it.
TEST_F(LogClientSimTest, AStopEndsASnapshotFetchAtOnceAndDeliversNothing) {
    StartSession();
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }, 8000));
    SetFaults([](auto& f) { f.silent = true; });
    ASSERT_TRUE(m_log.RequestSnapshot("s0_alm_1_1.jpg"));
    ASSERT_TRUE(WaitUntil([&] { return Requests("IMG") >= 1; }, 5000));
    const auto stop = Clock::now();
    m_log.Pause();
    m_log.Uninitial();
    EXPECT_LE(MsSince(stop), 3000);
    EXPECT_EQ(m_owner.Count("snapshot"), 0u);
}

}  // namespace
