#include "alarms/FloodMeter.h"

#include <gtest/gtest.h>

using namespace kylalarm;

namespace {

constexpr int64_t kS = 1000;

struct EVENT {
    char op;  // 'r' raised, 'c' cleared
    const char* key;
    int64_t seconds;
};

void Feed(CFloodMeter& meter, std::initializer_list<EVENT> events) {
    for (const EVENT& e : events) {
        if (e.op == 'r')
            meter.Raised(e.key, std::string("Door ") + e.key, e.seconds * kS);
        else
            meter.Cleared(e.key, e.seconds * kS);
    }
}

}  // namespace

TEST(FloodMeterTest, FloodWindowAndSources) {
    const ALARMSETTINGS s;  // more than 10 within 10 minutes
    CFloodMeter meter(s);
    // 11 raises in five minutes: A six times, B three, C twice.
    Feed(meter, {{'r', "A", 0},
                 {'r', "B", 30},
                 {'r', "A", 60},
                 {'r', "C", 90},
                 {'r', "A", 120},
                 {'r', "B", 150},
                 {'r', "A", 180},
                 {'r', "C", 210},
                 {'r', "A", 240},
                 {'r', "A", 270}});
    EXPECT_EQ(meter.RecentCount(270 * kS), 10);
    EXPECT_FALSE(meter.InFlood(270 * kS));  // exactly FloodCount is no flood
    Feed(meter, {{'r', "B", 300}});
    EXPECT_TRUE(meter.InFlood(300 * kS));
    const auto bySource = meter.FloodBySource(300 * kS);
    ASSERT_EQ(bySource.size(), 3u);
    EXPECT_EQ(bySource[0].sourceKey, "A");
    EXPECT_EQ(bySource[0].sourceName, "Door A");
    EXPECT_EQ(bySource[0].count, 6);
    EXPECT_EQ(bySource[1].sourceKey, "B");
    EXPECT_EQ(bySource[1].count, 3);
    EXPECT_EQ(bySource[2].count, 2);

    struct {
        int64_t seconds;
        int recent;
    } later[] = {{599, 11}, {600, 10}, {601, 10}, {631, 9}, {899, 1}, {900, 0}};
    for (const auto& c : later) EXPECT_EQ(meter.RecentCount(c.seconds * kS), c.recent) << c.seconds;
    EXPECT_FALSE(meter.InFlood(600 * kS));
    EXPECT_TRUE(meter.FloodBySource(900 * kS).empty());
}

TEST(FloodMeterTest, ChatteringOnRecordedSequences) {
    const ALARMSETTINGS s;  // 3 raise-and-clear cycles within 60 s
    CFloodMeter meter(s);
    Feed(meter, {
                    {'c', "A", 0},  // a clear without a raise is no cycle
                    {'r', "A", 1},
                    {'c', "A", 5},
                    {'r', "A", 20},
                    {'c', "A", 25},
                    {'r', "B", 0},
                    {'c', "B", 5},
                    {'r', "B", 30},
                    {'c', "B", 35},
                    {'r', "C", 10},
                    {'r', "C", 20},
                    {'r', "C", 30},  // raised again, never cleared
                    {'r', "D", 38},
                    {'c', "D", 39},
                });
    EXPECT_FALSE(meter.IsChattering("A", 30 * kS));  // two cycles so far
    Feed(meter, {{'r', "A", 40}, {'c', "A", 45}, {'r', "B", 70}, {'c', "B", 75}});

    struct CASE {
        const char* key;
        int64_t seconds;
        bool chattering;
    } cases[] = {
        {"A", 45, true},                     // raises at 1, 20, 40
        {"A", 60, true},                     //
        {"A", 61, false},                    // the raise at 1 has left the minute
        {"B", 75, false},                    // raises at 0, 30, 70: never three within a minute
        {"C", 45, false},                    // raises without clears are no cycles
        {"D", 45, false}, {"Z", 45, false},  // never seen
    };
    for (const CASE& c : cases)
        EXPECT_EQ(meter.IsChattering(c.key, c.seconds * kS), c.chattering) << c.key << c.seconds;
    EXPECT_EQ(meter.Chattering(45 * kS), std::vector<std::string>{"A"});

    // Two more cycles of B put three of its raises within a minute.
    Feed(meter, {{'r', "B", 80}, {'c', "B", 81}, {'r', "B", 90}, {'c', "B", 91}});
    EXPECT_EQ(meter.Chattering(91 * kS), std::vector<std::string>{"B"});  // A has calmed down
}

TEST(FloodMeterTest, ForgetsWhatLeftTheWindows) {
    const ALARMSETTINGS s;
    CFloodMeter meter(s);
    // A busy hour of 10,000 doors, each raising and clearing.
    for (int i = 0; i < 20000; ++i) {
        const std::string key = "door" + std::to_string(i % 10000);
        meter.Raised(key, key, i * 180);
        meter.Cleared(key, i * 180 + 50);
    }
    EXPECT_GT(meter.SourcesKept(), 3000u);
    // An hour later one raise prunes everything older than the larger window.
    const int64_t later = 20000 * 180 + 3600 * kS;
    meter.Raised("late", "Late door", later);
    EXPECT_EQ(meter.SourcesKept(), 1u);
    EXPECT_EQ(meter.EventsKept(), 1u);
    EXPECT_EQ(meter.RecentCount(later), 1);
    // Still open (raised, not cleared): kept until it clears, whatever its age.
    meter.Cleared("late", later + 3600 * kS);
    EXPECT_EQ(meter.SourcesKept(), 0u);
}
