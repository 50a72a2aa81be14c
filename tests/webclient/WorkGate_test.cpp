// Turns for processor-heavy steps: never more than the turns at once, served in arrival
// order, and a waiter that stops wanting its turn leaves the line without taking one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "webclient/WorkGate.h"

namespace {

using namespace std::chrono_literals;

// Polls for about five seconds, 500 rounds of 10 ms, then asks once more. The assertion returns
// from this helper alone; the calling test carries on.
void WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(done());
}

TEST(WorkGate, NeverMoreThanItsTurnsAtOnce) {
    CWorkGate gate(3);
    std::atomic<int> inside{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 24; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                CWorkGate::CTurn turn(gate);
                // A failed assertion on this thread ends just the lambda, so done stays below 24
                // and the main thread notices.
                ASSERT_TRUE(turn.Held());
                const int now = ++inside;
                int seen = most.load();
                // Raises most to now unless another thread has already stored a higher value. A
                // failed exchange reloads seen, so the comparison is repeated against the current
                // maximum.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
                // Counted down while the turn is still held, because turn is destroyed at the end
                // of the iteration. Doing it later would let the next thread in first and make the
                // count exceed the real number inside.
                --inside;
            }
            ++done;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), 24);
    EXPECT_EQ(most.load(), 3);
    EXPECT_EQ(gate.Free(), 3u);
    EXPECT_EQ(gate.Waiting(), 0u);
}

TEST(WorkGate, WaitersAreServedInArrivalOrderAndNewcomersQueueBehindThem) {
    CWorkGate gate(1);
    ASSERT_TRUE(gate.Enter());
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i) {
        threads.emplace_back([&, i] {
            // The turn is declared before the lock and so released after it: the number is in the
            // list before the next waiter can enter.
            CWorkGate::CTurn turn(gate);
            std::lock_guard<std::mutex> lock(m);
            order.push_back(i);
        });
        // Each thread must be seen in the line before the next one starts, otherwise the arrival
        // order would be up to the scheduler.
        WaitUntil([&] { return gate.Waiting() == size_t(i + 1); });
    }
    gate.Leave();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(gate.Free(), 1u);
}

TEST(WorkGate, AWaiterThatStopsWantingLeavesTheLineWithoutATurn) {
    CWorkGate gate(1);
    ASSERT_TRUE(gate.Enter());
    std::atomic<bool> wanted{true};
    std::atomic<int> result{-1};
    std::thread quitter([&] { result = gate.Enter([&] { return wanted.load(); }) ? 1 : 0; });
    std::atomic<bool> nextIn{false};
    WaitUntil([&] { return gate.Waiting() == 1; });
    std::thread next([&] {
        CWorkGate::CTurn turn(gate);
        nextIn = true;
    });
    WaitUntil([&] { return gate.Waiting() == 2; });
    // Nothing signals the gate here, so the waiter has to notice the changed predicate by itself.
    wanted = false;
    quitter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(gate.Waiting(), 1u);
    EXPECT_FALSE(nextIn.load());
    gate.Leave();  // goes to the one still waiting
    next.join();
    EXPECT_TRUE(nextIn.load());
    EXPECT_EQ(gate.Free(), 1u);
}

}  // namespace
