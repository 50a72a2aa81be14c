// What the alarm management widgets say: durations, when a shelving ends, the report's lines,
// the days of the report's chart and whether an instruction text is Markdown.
#include "modules/remotelog/AlarmManagementTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace rlmod;

namespace {

constexpr int64_t kMin = 60000;
constexpr int64_t kHour = 60 * kMin;

// Local times in a zone the test sets, so "14:00" means the same on every machine.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_oldTz = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Local wall time in the test's zone.
    static int64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        return int64_t(std::mktime(&tm)) * 1000;
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

}  // namespace

TEST(AlarmManagementTexts, DurationsInTheTwoLargestUnits) {
    const DURATIONWORDS w;
    struct CASE {
        int64_t ms;
        bool roundUp;
        const char* text;
    };
    const CASE cases[] = {
        {-5000, false, "0 s"},
        {0, false, "0 s"},
        {59999, false, "59 s"},
        {60000, false, "1 min"},
        {23 * kMin + 50000, false, "23 min"},
        {kHour, false, "1 h"},
        {kHour + 20 * kMin + 59000, false, "1 h 20 min"},
        {8 * kHour, false, "8 h"},
        {24 * kHour, false, "1 d"},
        {51 * kHour + 30 * kMin, false, "2 d 3 h"},
        // A time left: a started second or minute counts whole, so a fresh 15 min shelving
        // reads 15 min and the last moments never read "0 s".
        {1, true, "1 s"},
        {59001, true, "1 min"},
        {15 * kMin - 1, true, "15 min"},
        {59 * kMin + 1, true, "1 h"},
        {kHour + 19 * kMin + 1, true, "1 h 20 min"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(DurationText(c.ms, w, c.roundUp), c.text) << c.ms << " " << c.roundUp;

    DURATIONWORDS ja;
    ja.hoursMinutes = "%d 時間 %d 分";
    EXPECT_EQ(DurationText(kHour + 20 * kMin, ja), "1 時間 20 分");
}

TEST(AlarmManagementTexts, ValuesFillTheirMarksInOrder) {
    EXPECT_EQ(FillValues("%s, %s: %s", {"Head office", "Back door", "Forced open"}),
              "Head office, Back door: Forced open");
    EXPECT_EQ(FillValues("peak %d at %s", {"12", "10:40"}), "peak 12 at 10:40");
    // A value that itself holds a mark is not filled again; marks past the values stay.
    EXPECT_EQ(FillValues("%s and %s", {"100%s"}), "100%s and %s");
    EXPECT_EQ(FillValues("100% sure", {}), "100% sure");
}

TEST_F(LocalZone, UntilSaysTheLocalTimeAndWhatIsLeft) {
    const SHELVEWORDS s;
    const DURATIONWORDS d;
    const int64_t now = At(2027, 1, 3, 13, 37);
    EXPECT_EQ(UntilText(At(2027, 1, 3, 14, 0), now, s, d), "until 14:00 (in 23 min)");
    EXPECT_EQ(UntilText(now + 15 * kMin, now, s, d), "until 13:52 (in 15 min)");
    // Past midnight: the date says which 06:00.
    EXPECT_EQ(UntilText(At(2027, 1, 4, 6, 0), At(2027, 1, 3, 22, 10), s, d),
              "until 2027-01-04 06:00 (in 7 h 50 min)");
    // The end came and the alarm is not back yet.
    EXPECT_EQ(UntilText(now, now, s, d), "until 13:37 (ending)");
    EXPECT_EQ(UntilText(now - 1000, now, s, d), "until 13:36 (ending)");
}

TEST_F(LocalZone, ReportLines) {
    const REPORTWORDS r;
    const DURATIONWORDS d;
    EXPECT_EQ(Per10MinText(1.24, 12, At(2027, 1, 3, 10, 40), r), "mean 1.2, peak 12 at 2027-01-03 10:40");
    EXPECT_EQ(Per10MinText(0, 0, 0, r), "no alarms");
    EXPECT_EQ(FloodText(70 * kMin, 7, r, d), "1 h 10 min in flood (7 ten-minute periods)");
    EXPECT_EQ(FloodText(0, 0, r, d), "never in flood");
    EXPECT_EQ(AckText(120, 45000, 3 * kMin, r, d), "median 45 s, 90th percentile 3 min (120 acknowledged)");
    // -1: nothing acknowledged, whatever the count says.
    EXPECT_EQ(AckText(0, -1, -1, r, d), "none acknowledged");
    EXPECT_EQ(AckText(3, -1, -1, r, d), "none acknowledged");
}

TEST_F(LocalZone, DaySeriesGivesEveryDayOnceAcrossSummerTime) {
    // 2027-03-28 has 23 hours in Berlin: a 24 h step would fall on 01:00 and drift.
    const int64_t from = At(2027, 3, 26, 14, 0);
    const int64_t to = At(2027, 3, 30, 9, 0);
    const auto days = DaySeries({{At(2027, 3, 28, 0, 0), 5}, {At(2027, 3, 29, 17, 30), 2}}, from, to);
    ASSERT_EQ(days.size(), 5u);
    const char* labels[] = {"03-26", "03-27", "03-28", "03-29", "03-30"};
    const int64_t counts[] = {0, 0, 5, 2, 0};
    for (size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(DayLabel(days[i].first), labels[i]) << i;
        EXPECT_EQ(days[i].second, counts[i]) << i;
    }
    EXPECT_EQ(days[3].first, At(2027, 3, 29, 0, 0));
    // A period that ends before it starts shows the days it was given, no more.
    EXPECT_EQ(DaySeries({{At(2027, 3, 28, 0, 0), 5}}, to, from).size(), 1u);
    // A broken period cannot make the chart endless.
    EXPECT_LE(DaySeries({}, 0, At(2027, 1, 1, 0, 0)).size(), 400u);
}

TEST(AlarmManagementTexts, MarkdownOrPlainText) {
    const std::pair<const char*, bool> cases[] = {
        {"# Forced open\nCall the patrol.", true},
        {"Steps:\n- call the patrol\n- check camera 3", true},
        {"1. Call the patrol\n2. Check camera 3", true},
        {"> Do not enter alone", true},
        {"Call **at once**", true},
        {"See [the plan](https://intranet.example/plan)", true},
        {"Code `4711` opens the box", true},
        {"```\nraw\n```", true},
        {"| Door | Guard |\n|---|---|", true},
        // Plain texts as sites write them: marks only inside a line, or alone.
        {"Forced open: call the patrol, check camera 3, note the badge of the last access", false},
        {"Call the patrol - then check camera 3", false},
        {"#3 is the back door", false},
        {"Room 2.5 on floor 1", false},
        {"5 * 3 guards", false},
        {"", false},
    };
    for (const auto& [text, markdown] : cases) EXPECT_EQ(LooksLikeMarkdown(text), markdown) << text;
}
