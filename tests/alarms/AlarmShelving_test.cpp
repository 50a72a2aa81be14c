/*
 * Checks when shelving an alarm is refused and how long it lasts. CheckShelve decides from
 * settings, priority and reason; ShelveUntilMs and ShiftStartMs find the shift ends on either side
 * of a moment. Shift ends are local wall-clock times, so those tests set a zone and compare
 * against UTC values.
 */
#include "alarms/AlarmShelving.h"

#include <gtest/gtest.h>

#include "tests/alarms/AlarmTestFiles.h"

using namespace kylalarm;
using kyltest::UtcMs;

TEST(AlarmShelvingTest, Refusals) {
    ALARMSETTINGS s;
    EXPECT_EQ(CheckShelve(s, AlarmPriority::critical, "patrol on site"), ShelveRefusal::critical);
    // Both rules are broken here, and the priority is the one reported.
    EXPECT_EQ(CheckShelve(s, AlarmPriority::critical, ""), ShelveRefusal::critical);
    EXPECT_EQ(CheckShelve(s, AlarmPriority::high, "patrol on site"), ShelveRefusal::none);
    // A reason of nothing but blanks counts as none.
    EXPECT_EQ(CheckShelve(s, AlarmPriority::low, " \t\n"), ShelveRefusal::noReason);
    s.shelveCritical = true;
    EXPECT_EQ(CheckShelve(s, AlarmPriority::critical, "drill"), ShelveRefusal::none);
    EXPECT_EQ(CheckShelve(s, AlarmPriority::critical, ""), ShelveRefusal::noReason);
}

TEST(AlarmShelvingTest, FixedPeriods) {
    const ALARMSETTINGS s;
    // The odd seconds and milliseconds would expose any rounding to whole minutes.
    const int64_t now = UtcMs(2027, 1, 3, 9, 0, 7) + 123;
    EXPECT_EQ(ShelveUntilMs(s, ShelvePeriod::minutes15, now), now + 15 * 60000);
    EXPECT_EQ(ShelveUntilMs(s, ShelvePeriod::hour1, now), now + 3600000);
    EXPECT_EQ(ShelveUntilMs(s, ShelvePeriod::hours8, now), now + 8 * 3600000);
}

// Shift ends 06:00, 14:00, 22:00 local time in Berlin (UTC+1 in winter, +2 in summer).
TEST(AlarmShelvingTest, ShiftEndsInLocalTime) {
    kyltest::CZone zone("Europe/Berlin");
    const ALARMSETTINGS s;
    // The start is the last shift end at or before now and the end is strictly after it, so at
    // 13:00 UTC the start equals now. Shift lengths follow the clock: the night of 28 March runs
    // from 21:00 to 04:00 UTC, 7 hours, and that of 31 October from 20:00 to 05:00, 9 hours.
    struct CASE {
        const char* name;
        int64_t now, until, start;
    } cases[] = {
        {"morning", UtcMs(2027, 1, 3, 9, 0), UtcMs(2027, 1, 3, 13, 0), UtcMs(2027, 1, 3, 5, 0)},
        {"at a shift end: the next one", UtcMs(2027, 1, 3, 13, 0), UtcMs(2027, 1, 3, 21, 0),
         UtcMs(2027, 1, 3, 13, 0)},
        {"night shift across midnight", UtcMs(2027, 1, 3, 22, 30), UtcMs(2027, 1, 4, 5, 0),
         UtcMs(2027, 1, 3, 21, 0)},
        {"after midnight", UtcMs(2027, 1, 4, 1, 0), UtcMs(2027, 1, 4, 5, 0), UtcMs(2027, 1, 3, 21, 0)},
        {"New Year's night", UtcMs(2026, 12, 31, 23, 30), UtcMs(2027, 1, 1, 5, 0),
         UtcMs(2026, 12, 31, 21, 0)},
        // 28 March 2027: clocks go from 02:00 to 03:00; 06:00 is already summer time.
        {"spring forward", UtcMs(2027, 3, 28, 0, 0), UtcMs(2027, 3, 28, 4, 0), UtcMs(2027, 3, 27, 21, 0)},
        {"day after spring forward", UtcMs(2027, 3, 28, 8, 0), UtcMs(2027, 3, 28, 12, 0),
         UtcMs(2027, 3, 28, 4, 0)},
        // 31 October 2027: 03:00 goes back to 02:00; 06:00 is winter time again.
        {"fall back", UtcMs(2027, 10, 30, 22, 0), UtcMs(2027, 10, 31, 5, 0), UtcMs(2027, 10, 30, 20, 0)},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(ShelveUntilMs(s, ShelvePeriod::endOfShift, c.now), c.until) << c.name;
        EXPECT_EQ(ShiftStartMs(s, c.now), c.start) << c.name;
    }
}

TEST(AlarmShelvingTest, SingleShiftEndAndOtherZone) {
    kyltest::CZone zone("Asia/Tokyo");  // UTC+9, no daylight saving
    ALARMSETTINGS s;
    // With one shift end a day the search must cross into the neighbouring day: at 09:00 the next
    // 07:00 is tomorrow's, 22:00 UTC today.
    s.shiftEndsMinutes = {7 * 60};
    const int64_t now = UtcMs(2027, 1, 3, 0, 0);  // 09:00 in Tokyo
    EXPECT_EQ(ShelveUntilMs(s, ShelvePeriod::endOfShift, now), UtcMs(2027, 1, 3, 22, 0));
    EXPECT_EQ(ShiftStartMs(s, now), UtcMs(2027, 1, 2, 22, 0));
}
