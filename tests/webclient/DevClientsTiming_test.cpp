// Wall-clock behaviour of the device clients against the simulated server: the pause
// between log-in attempts, the reconnect after a refused operation, and the tear-down of a
// client whose status poll the server is holding.
#include <gtest/gtest.h>

#include "tests/webclient/DevClientsSimFixture.h"

TEST_F(DevClientsSimTest, RefusedLogInsRepeatAfterAPauseWithoutLimit) {
    kylsim::FaultSettings f;
    f.refuseLogin = true;
    ASSERT_TRUE(m_sim->SetFaults(0, f));
    StartClients();
    ASSERT_TRUE(WaitUntil([&] { return m_status.Errors() >= 4; }, 8000));
    const auto ticks = m_status.ErrorTicks();
    for (size_t i = 1; i < ticks.size(); ++i) {
        const uint32_t gap = ticks[i] - ticks[i - 1];
        EXPECT_GE(gap, 900u) << i;   // disconnect and pause before every new attempt
        EXPECT_LE(gap, 3000u) << i;  // and no stall either
    }
    EXPECT_GE(m_sim->Counters(0).failedLogins, 4u);
}

TEST_F(DevClientsSimTest, RefusedOperationReconnectsBeforeTheNextOne) {
    StartClients(true);
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    const auto [ctrl, door] = FirstDoor();
    ASSERT_TRUE(m_op.PushOperation({6, 999, 1, 10, 0}));
    ASSERT_TRUE(m_op.PushOperation({6, ctrl, door, 10, 0}));
    ASSERT_TRUE(WaitUntil([&] { return m_sim->Operations(0).size() >= 2; }, 5000));
    const auto ops = m_sim->Operations(0);
    EXPECT_GE(ops[1].timeMs - ops[0].timeMs, 900);
    EXPECT_LE(ops[1].timeMs - ops[0].timeMs, 3000);
}

class DevClientsLongHoldTest : public DevClientsSimTest {
protected:
    int MaxWaitSeconds() const override { return 10; }
};

TEST_F(DevClientsLongHoldTest, UninitialEndsAHeldPollWithinASecond) {
    StartClients(true);
    ASSERT_TRUE(m_owner.WaitForListCount(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the poll is now held
    ASSERT_EQ(Requests("GET_UPDATED_DEVICE_STATUS"), 1u);

    // The session's stop: flags first, then tear-down.
    const uint32_t start = kyl::GetTickCount();
    m_status.Pause();
    m_op.Pause();
    m_status.Uninitial();
    m_op.Uninitial();
    const uint32_t took = kyl::GetTickCount() - start;
    EXPECT_LT(took, 1000u);

    const size_t delivered = m_owner.ListCount();
    EXPECT_EQ(m_sim->Counters(0).logouts, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_owner.ListCount(), delivered);
    EXPECT_EQ(m_sim->Counters(0).logins, 1u);
}
