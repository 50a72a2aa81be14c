// The gate between a session's clients and the window: reports pass while it is open, none
// after Close, and Close waits for a report already inside the receiver, but not forever.
#include "session/HostCallbackGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CCountingReceiver : public CKylMgrHostCallback {
public:
    int32_t OnConnState(kyl::GUID, std::string, std::string, KYLCONNSTATUS) override {
        m_inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_holdMs.load()));
        ++m_reports;
        m_inside = false;
        return 7;
    }
    int32_t OnDevOpFail(kyl::GUID, std::string, std::string, int32_t value) override {
        m_lastOpFail = value;
        ++m_reports;
        return 0;
    }

    std::atomic<int> m_holdMs{0};
    std::atomic<bool> m_inside{false};
    std::atomic<int> m_reports{0};
    std::atomic<int> m_lastOpFail{0};
};

TEST(HostCallbackGateTest, ForwardsUntilClosedThenDropsEverything) {
    CCountingReceiver receiver;
    CHostCallbackGate gate;
    gate.SetTarget(&receiver);
    EXPECT_EQ(gate.OnConnState({}, "h", "a", {}), 7);
    KYLDEVOPREQ request;
    request.action = 42;
    // The request form reaches the receiver's own slot, which falls back to the short one.
    gate.OnDevOpFailed({}, "h", "a", request);
    EXPECT_EQ(receiver.m_lastOpFail, 42);
    EXPECT_EQ(receiver.m_reports, 2);

    EXPECT_TRUE(gate.Close(100));
    EXPECT_EQ(gate.OnConnState({}, "h", "a", {}), 0);
    gate.OnDevOpFailed({}, "h", "a", request);
    EXPECT_EQ(receiver.m_reports, 2);
}

TEST(HostCallbackGateTest, CloseWaitsForAReportInsideButNotForever) {
    struct Case {
        const char* name;
        int holdMs;
        int waitMs;
        bool closed;
    } cases[] = {
        {"leaves in time", 100, 5000, true},
        {"stays too long", 2000, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCountingReceiver receiver;
        receiver.m_holdMs = c.holdMs;
        CHostCallbackGate gate;
        gate.SetTarget(&receiver);
        std::thread reporter([&] { gate.OnConnState({}, "h", "a", {}); });
        while (!receiver.m_inside) std::this_thread::yield();
        EXPECT_EQ(gate.Close(c.waitMs), c.closed);
        if (c.closed) {
            EXPECT_EQ(receiver.m_reports, 1) << "Close returned while the report was inside";
        }
        reporter.join();
    }
}

}  // namespace
