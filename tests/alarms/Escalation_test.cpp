#include "alarms/Escalation.h"

#include <gtest/gtest.h>

using namespace kylalarm;

namespace {

constexpr int64_t kS = 1000;

// "key:step@seconds" for each step, so a failure shows the whole sequence.
std::vector<std::string> Steps(const std::vector<CEscalation::STEP>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps)
        out.push_back(s.key + ":" + std::to_string(s.step) + "@" + std::to_string(s.dueMs / kS));
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(EscalationTest, StepsOnceEachAndAJumpPastSeveral) {
    const ALARMSETTINGS s;  // critical 60 s, high 300 s, medium and low never; 3 steps
    CEscalation e(s);
    e.Track("A", AlarmPriority::critical, 0);
    e.Track("B", AlarmPriority::high, 0);
    EXPECT_TRUE(e.Due(59 * kS).empty());
    EXPECT_EQ(Steps(e.Due(60 * kS)), V{"A:1@60"});
    EXPECT_TRUE(e.Due(60 * kS).empty());       // once
    e.Track("A", AlarmPriority::critical, 0);  // told again: the step taken stays taken
    EXPECT_TRUE(e.Due(60 * kS).empty());
    EXPECT_EQ(e.StepOf("A"), 1);
    EXPECT_EQ(e.StepOf("B"), 0);
    EXPECT_EQ(e.EscalatedCount(), 1u);

    // The clock jumps a quarter of an hour: every step, each once, in due order, up to three.
    EXPECT_EQ(Steps(e.Due(1000 * kS)), (V{"A:2@120", "A:3@180", "B:1@300", "B:2@600", "B:3@900"}));
    EXPECT_TRUE(e.Due(100000 * kS).empty());
    EXPECT_EQ(e.StepOf("A"), 3);
    EXPECT_EQ(e.EscalatedCount(), 2u);

    e.Stop("A");  // acknowledged
    EXPECT_EQ(e.StepOf("A"), 0);
    EXPECT_EQ(e.EscalatedCount(), 1u);
    e.Stop("A");  // twice is harmless
    EXPECT_EQ(e.EscalatedCount(), 1u);

    // Raised again: counting starts afresh from its new time.
    e.Track("B", AlarmPriority::high, 2000 * kS);
    EXPECT_EQ(e.StepOf("B"), 0);
    EXPECT_EQ(e.EscalatedCount(), 0u);
    EXPECT_EQ(Steps(e.Due(2300 * kS)), V{"B:1@2300"});
}

TEST(EscalationTest, StopAndPrioritiesWithoutTime) {
    const ALARMSETTINGS s;
    CEscalation e(s);
    e.Track("M", AlarmPriority::medium, 0);
    e.Track("L", AlarmPriority::low, 0);
    e.Track("C", AlarmPriority::critical, 0);
    e.Stop("C");  // acknowledged before its time
    e.Track("X", AlarmPriority::critical, 0);
    e.Track("X", AlarmPriority::medium, 10 * kS);  // now a priority that never escalates
    EXPECT_TRUE(e.Due(1000000 * kS).empty());
    EXPECT_EQ(e.EscalatedCount(), 0u);

    // Ties come out by key; a stopped alarm's stale entries never come back after re-tracking.
    e.Track("b", AlarmPriority::critical, 0);
    e.Track("a", AlarmPriority::critical, 0);
    for (int i = 0; i < 5000; ++i) {
        e.Track("churn", AlarmPriority::critical, i);
        e.Stop("churn");
    }
    EXPECT_EQ(Steps(e.Due(60 * kS)), (V{"a:1@60", "b:1@60"}));

    ALARMSETTINGS none;
    none.escalateSteps = 0;
    CEscalation off(none);
    off.Track("A", AlarmPriority::critical, 0);
    EXPECT_TRUE(off.Due(1000000 * kS).empty());
}
