// What the operator reads about alarms: the band's two counts, how long an alarm has waited
// and the state a row is in.
#include "modules/remotelog/AlarmTexts.h"

#include <gtest/gtest.h>

using namespace rlmod;

// BandText is expected to look at the active count first and to mention returned alarms only by
// leaving them out: with 5 active and 2 returned it says 5, not 7. ReturnedText covers the other
// count and is empty when that is zero.
TEST(AlarmTexts, BandShowsActiveAndReturnedApart) {
    const ALARMWORDS w;
    struct CASE {
        int64_t active, returned;
        const char* band;
        const char* apart;
    };
    const CASE cases[] = {
        {0, 0, "No unacknowledged alarms", ""},
        {1, 0, "1 unacknowledged alarm(s) - click to go to the oldest", ""},
        {5, 2, "5 unacknowledged alarm(s) - click to go to the oldest",
         "2 returned to normal, unacknowledged"},
        // Nothing active, yet alarms still wait: the band must not say none are unacknowledged.
        {0, 3, "No active unacknowledged alarms", "3 returned to normal, unacknowledged"},
    };
    for (const CASE& c : cases) {
        // Acknowledged alarms still active need no action: they never change the band.
        const ALARMCOUNTS counts{c.active, c.returned, 7};
        // The counts go into the failure message because all cases share these two lines.
        EXPECT_EQ(BandText(counts, w), c.band) << c.active << "/" << c.returned;
        EXPECT_EQ(ReturnedText(counts, w), c.apart) << c.active << "/" << c.returned;
    }
}

// Ages are cut down, not rounded: 59999 ms is still 59 s, and 3 min 59 s reads 3 min. From a day
// up the hours stay even when they are zero.
TEST(AlarmTexts, AgeInTheLargestUnitsThatMatter) {
    const ALARMWORDS w;
    // Ages are 64-bit because 400 days are 34,560,000,000 ms, more than a 32-bit int holds; the LL
    // factors keep the products from overflowing before they are stored.
    const std::pair<int64_t, const char*> cases[] = {
        {-5000, "0 s"},  // the desk's clock went back
        {0, "0 s"},
        {59999, "59 s"},
        {60000, "1 min"},
        {3 * 60000 + 59000, "3 min"},
        {59 * 60000, "59 min"},
        {(2 * 60 + 10) * 60000LL, "2 h 10 min"},
        {(23 * 60 + 59) * 60000LL, "23 h 59 min"},
        {(3 * 24 + 4) * 3600000LL + 1234, "3 d 4 h"},
        {400 * 86400000LL, "400 d 0 h"},
    };
    for (auto [ms, text] : cases) EXPECT_EQ(AgeText(ms, w), text) << ms;
}

TEST(AlarmTexts, TranslatedPatternsTakeTheirNumbersInOrder) {
    ALARMWORDS w;
    // Two marks, filled left to right: 125 minutes give 2 and then 5.
    w.hours = "%d 時間 %d 分";
    w.alarms = "Unquittierte Alarme: %d";
    EXPECT_EQ(AgeText((2 * 60 + 5) * 60000LL, w), "2 時間 5 分");
    EXPECT_EQ(BandText({12, 0, 0}, w), "Unquittierte Alarme: 12");
    // A pattern with more marks than numbers keeps the rest as it is; a lone % stays.
    EXPECT_EQ(FillNumbers("%d of %d, 100%", {3}), "3 of %d, 100%");
}

// For a log alarm the acknowledgement alone decides the text; for a status alarm the active flag
// counts too, so the same unacknowledged, active row reads differently for kinds 0 and 1.
TEST(AlarmTexts, RowStateOfLogsAndStatusAlarms) {
    const ALARMWORDS w;
    struct CASE {
        const char* name;
        int32_t kind;
        AckState ack;
        bool active;
        const char* text;
    };
    const CASE cases[] = {
        {"log alarm", 0, AckState::unacknowledged, true, "unacknowledged alarm"},
        {"log alarm acknowledged", 0, AckState::acknowledged, true, "acknowledged alarm"},
        {"door flag raised", 1, AckState::unacknowledged, true, "active"},
        {"door flag cleared first", 1, AckState::unacknowledged, false, "returned to normal"},
        {"door flag acknowledged, still raised", 1, AckState::acknowledged, true, "acknowledged, active"},
        {"host back, acknowledged", 2, AckState::acknowledged, false, "acknowledged alarm"},
    };
    for (const CASE& c : cases) {
        LOGROW r;
        r.alarm = true;
        // Kind 0 becomes a log alarm row, any other kind a status row.
        r.category = c.kind ? Category::status : Category::alarm;
        r.alarmKind = c.kind;
        r.ack = c.ack;
        r.active = c.active;
        EXPECT_EQ(RowStateText(r, w), c.text) << c.name;
    }
    LOGROW plain;
    plain.category = Category::access;
    EXPECT_EQ(RowStateText(plain, w), "");
}

TEST(AlarmTexts, BandCountsByPriorityAndNamesAFloodWithItsDoors) {
    const ALARMWORDS w;
    ALARMCOUNTS counts;
    EXPECT_EQ(PriorityText(counts, w), "");
    counts.unacknowledgedByPriority[0] = 3;
    counts.unacknowledgedByPriority[1] = 5;
    // Index 0 is the most urgent priority and 3 the least.
    counts.unacknowledgedByPriority[3] = 1;  // none medium: left out
    EXPECT_EQ(PriorityText(counts, w), "3 critical \u00b7 5 high \u00b7 1 low");

    ALARMFIGURES f;
    // A high count alone is no flood: the text hangs on inFlood, not on the number.
    f.recent = 37;
    EXPECT_EQ(FloodText(f, w), "") << "no flood, no text";
    f.inFlood = true;
    EXPECT_EQ(FloodText(f, w), "Flood: 37 alarms in 10 min");
    f.floodBySource = {{"Gate \u203a Front door", 30}, {"Gate \u203a Dock", 5}, {"Lab \u203a Door 2", 2}};
    // The limit of 2 drops the third source, and no line break follows the last line.
    EXPECT_EQ(FloodSourcesText(f, 2), "Gate \u203a Front door: 30\nGate \u203a Dock: 5");
}
