// The five-second playback gate on a clock the test moves, across the 32-bit wrap and under
// threads that all ask at the same tick.
#include "playback/PlaybackGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// One question to the gate: the clock is set to tick, then TryPass must answer passes. The steps
// of a case share one gate, so an answer depends on the passes before it.
struct STEP {
    uint32_t tick;
    bool passes;
};

struct CASE {
    const char* name;
    std::vector<STEP> steps;
};

}  // namespace

TEST(PlaybackGate, OpensOnceEveryFiveSecondsOfTheLastOneLetThrough) {
    // The first case passes at tick 0 and is refused at 1, so a stored 0 must not read as "nothing
    // let through yet". In the wrap case 0xFFFFF000 lies 4096 ticks before zero, so 5000 ticks
    // later the clock reads 904, or 0x388; the step at 0x387 is 4999 ticks on and still refused.
    const CASE cases[] = {
        {"first at tick 0 and right after", {{0, true}, {1, false}, {4999, false}, {5000, true}}},
        {"first at any tick", {{123456, true}, {128455, false}, {128456, true}}},
        // Refusals do not move the gate: 5000 after the pass opens it, not 5000 after them.
        {"refused ones do not extend",
         {{10, true}, {4000, false}, {4900, false}, {5010, true}, {5011, false}}},
        {"across the wrap", {{0xFFFFF000u, true}, {0x00000387u, false}, {0x00000388u, true}}},
        {"a long quiet", {{7, true}, {900000, true}, {900001, false}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t now = 0;
        // The clock holds now by reference, so setting now moves the gate's time.
        CPlaybackGate gate([&now] { return now; });
        for (const STEP& s : c.steps) {
            now = s.tick;
            EXPECT_EQ(gate.TryPass(), s.passes) << "at " << s.tick;
        }
    }
}

TEST(PlaybackGate, ThreadsAskingAtOnceLetOnePlaybackThrough) {
    for (uint32_t tick : {0u, 5u, 0xFFFFFFFFu}) {
        for (int round = 0; round < 100; ++round) {
            CPlaybackGate gate([tick] { return tick; });
            // Holds the threads back until the whole group exists, so that their calls to TryPass
            // overlap.
            std::atomic<bool> go{false};
            std::atomic<int> passed{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([&] {
                    while (!go.load()) std::this_thread::yield();
                    if (gate.TryPass()) ++passed;
                });
            go = true;
            for (std::thread& t : threads) t.join();
            ASSERT_EQ(passed.load(), 1) << "tick " << tick << ", round " << round;
        }
    }
}

TEST(PlaybackGate, WithoutAClockItRunsOnTheTickCount) {
    CPlaybackGate gate;
    EXPECT_TRUE(gate.TryPass());
}
