// What colours a door in alarm and a row's alarm count: the most urgent set flag decides,
// through the built-in priorities or the site's own table.
#include <gtest/gtest.h>

#include "devicetree/TreeAlarmPriority.h"

namespace {

using kylalarm::AlarmPriority;

// Door mask bits: 0 alarm, 1 forced open, 2 duress, 3 tamper, 4 fire, 5 held open,
// 6 tailgating, 7 urgent code.
constexpr uint32_t Bit(int b) { return 1u << b; }

TEST(TreeAlarmPriority, DoorTakesTheMostUrgentSetFlag) {
    const kylalarm::ALARMSETTINGS defaults;
    struct CASE {
        const char* name;
        uint32_t mask;
        AlarmPriority want;
    };
    // The bit's position does not decide: in the fourth row, mask 0xA3, forced open at bit 1
    // outranks urgent code at bit 7.
    const CASE cases[] = {
        {"door alarm alone", Bit(0), AlarmPriority::low},
        {"held open", Bit(5), AlarmPriority::medium},
        {"tamper over held open", Bit(3) | Bit(5), AlarmPriority::high},
        {"forced open over everything", Bit(0) | Bit(1) | Bit(5) | Bit(7), AlarmPriority::critical},
        {"urgent code over tailgating", Bit(6) | Bit(7), AlarmPriority::high},
    };
    for (const CASE& c : cases) {
        const auto got = DoorAlarmPriority(c.mask, defaults);
        // An empty result ends the test here, before the next line would dereference it.
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.want) << c.name;
    }
    // No flag set gives no priority at all, which a caller can tell apart from low.
    EXPECT_FALSE(DoorAlarmPriority(0, defaults).has_value());
}

TEST(TreeAlarmPriority, SiteTableOverridesTheDefaults) {
    kylalarm::ALARMSETTINGS settings;
    // The table turns the built-in order round: held open rises from medium to critical, forced
    // open drops from critical to low.
    settings.byKind = {{"door.heldOpen", AlarmPriority::critical}, {"door.forcedOpen", AlarmPriority::low}};
    EXPECT_EQ(DoorAlarmPriority(Bit(5), settings), AlarmPriority::critical);
    EXPECT_EQ(DoorAlarmPriority(Bit(1), settings), AlarmPriority::low);
    // Each flag gets its own priority before they are compared: forced open is low by the table,
    // tamper is not listed and keeps its built-in high, so high wins.
    EXPECT_EQ(DoorAlarmPriority(Bit(1) | Bit(3), settings), AlarmPriority::high);

    // This replaces the whole table. Only the lost state is listed, so a host that is not
    // answering still gets the built-in low.
    settings.byKind = {{"host.lost", AlarmPriority::high}};
    EXPECT_EQ(HostStatePriority(HOSTNODESTATE::lost, settings), AlarmPriority::high);
    EXPECT_EQ(HostStatePriority(HOSTNODESTATE::notAnswering, settings), AlarmPriority::low);
    EXPECT_FALSE(HostStatePriority(HOSTNODESTATE::up, settings).has_value());
    EXPECT_FALSE(HostStatePriority(HOSTNODESTATE::connecting, settings).has_value());
}

TEST(TreeAlarmPriority, ColoursAreDistinctAndLowKeepsThePresentColour) {
    // Red is 0xC6, green and blue are 0x28 each; low must hand this value back unchanged.
    const uint32_t present = 0x2828C6;
    const uint32_t critical = AlarmPriorityColor(AlarmPriority::critical, present);
    const uint32_t high = AlarmPriorityColor(AlarmPriority::high, present);
    const uint32_t medium = AlarmPriorityColor(AlarmPriority::medium, present);
    EXPECT_EQ(AlarmPriorityColor(AlarmPriority::low, present), present);
    EXPECT_NE(critical, high);
    EXPECT_NE(high, medium);
    EXPECT_NE(critical, medium);
    // 0x00BBGGRR: red leads in critical, green joins it towards amber.
    EXPECT_GT(critical & 0xFF, (critical >> 8) & 0xFF);
    EXPECT_GT((medium >> 8) & 0xFF, (high >> 8) & 0xFF);

    // An empty side loses to any priority, so a running maximum can start from nullopt.
    EXPECT_EQ(MoreUrgent(std::nullopt, AlarmPriority::low), AlarmPriority::low);
    EXPECT_EQ(MoreUrgent(AlarmPriority::high, AlarmPriority::critical), AlarmPriority::critical);
    EXPECT_FALSE(MoreUrgent(std::nullopt, std::nullopt).has_value());
}

}  // namespace
