/*
 * Checks the alarm report from raw figures to printed output. NightShift builds one set of input
 * whose totals can be worked out by hand; ComputeReport turns it into figures, and ReportText and
 * ReportJson render two such reports, the last shift and the last 30 days. Days are cut at local
 * midnight, so the tests that compute a report set the time zone first.
 */
#include "alarms/AlarmReport.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include "tests/alarms/AlarmTestFiles.h"

using namespace kylalarm;
using kyltest::UtcMs;

namespace {

// The type is 64-bit because the products outgrow 32 bits: 30 * 24 * kH, used below, is
// 2,592,000,000.
constexpr int64_t kS = 1000, kMin = 60 * kS, kH = 60 * kMin;

// A night shift in Berlin, 22:00 to 06:00 local (21:00 to 05:00 UTC), across local midnight.
REPORTDATA NightShift() {
    REPORTDATA d;
    // The period includes its start and excludes its end: the slot at 21:00 UTC counts, the one at
    // 05:00 does not. Its 8 hours hold 48 slots of ten minutes.
    d.fromMs = UtcMs(2027, 1, 2, 21, 0);
    d.toMs = UtcMs(2027, 1, 3, 5, 0);
    // Inside the period the slots add up to 5 + 12 + 11 + 10 + 2 = 40. The two slots of 100 lie
    // just outside, so a wrong comparison at either end shows at once in the total.
    d.per10Min = {
        {UtcMs(2027, 1, 2, 20, 50), 100},                                  // before the period
        {UtcMs(2027, 1, 2, 21, 0), 5},                                     // 22:00 local, 2 January
        {UtcMs(2027, 1, 2, 22, 50), 12},                                   // 23:50: a flood
        {UtcMs(2027, 1, 2, 23, 0), 11},                                    // 00:00, 3 January: a flood
        {UtcMs(2027, 1, 2, 23, 10), 10},                                   // exactly FloodCount: none
        {UtcMs(2027, 1, 3, 4, 50), 2},    {UtcMs(2027, 1, 3, 5, 0), 100},  // after it
    };
    // Door X comes in two rows, 3 + 4 = 7, which ties with Door A and makes the name decide. Doors
    // B and K tie at 5 in the same way, though K is listed first.
    d.sources = {
        {"h/1/1", "Door K", "srv1", 5}, {"h/1/2", "Door B", "srv1", 5}, {"h/1/3", "Door A", "srv2", 7},
        {"h/1/4", "Door X", "srv2", 3}, {"h/1/5", "Door Q", "srv1", 0}, {"h/1/4", "Door X", "srv2", 4},
    };
    // Four doors and ten lanes make fourteen sources with alarms, more than the ten the report
    // lists, so Lane 6 to Lane 9 must fall off.
    for (int i = 0; i < 10; ++i)
        d.sources.push_back({"h/2/" + std::to_string(i), "Lane " + std::to_string(i), "srv3", 1});
    // Ten acknowledgements: four after 3 s, one after 45 s, four after 2 min, one after 10 h.
    d.ackHistogram[AckBucketOf(3 * kS)] += 4;
    d.ackHistogram[AckBucketOf(45 * kS)] += 1;
    d.ackHistogram[AckBucketOf(2 * kMin)] += 4;
    d.ackHistogram[AckBucketOf(10 * kH)] += 1;
    // Age is measured at the end of the period, 05:00 UTC on 3 January: Door K has stood for 49
    // hours and Lane 1 for more than four days.
    d.standing = {
        {"srv1", "Door K", "Door Held Open", UtcMs(2027, 1, 1, 4, 0)},
        {"srv2", "Door A", "Tamper Alarm", UtcMs(2027, 1, 2, 6, 0)},  // 23 h: not standing yet
        {"srv3", "Lane 1", "Forced\x1b[2J", UtcMs(2026, 12, 30, 0, 0)},
    };
    // Alice's two rows merge to 3 shelvings and 150 minutes. Bob also has 3, so the count alone
    // does not settle their order.
    d.shelving = {{"bob", 3, 45 * kMin}, {"alice", 2, 2 * kH}, {"alice", 1, 30 * kMin}};
    return d;
}

}  // namespace

// A bucket includes its upper edge: exactly 1 s stays in the first, one millisecond more goes to
// the next. Negative delays land in the first bucket and everything over 8 hours in the last,
// whose edge reads 24 hours even for a delay of 30 days.
TEST(AlarmReportTest, AckBuckets) {
    struct {
        int64_t delayMs, upperMs;
    } cases[] = {
        {-5, 1 * kS},           {0, 1 * kS},
        {1 * kS, 1 * kS},       {1 * kS + 1, 2 * kS},
        {10 * kS, 10 * kS},     {11 * kS, 15 * kS},
        {59999, 60 * kS},       {60 * kS + 1, 90 * kS},
        {7 * kMin, 7 * kMin},   {11 * kMin, 15 * kMin},
        {59 * kMin, 60 * kMin}, {61 * kMin, 90 * kMin},
        {5 * kH, 6 * kH},       {8 * kH, 8 * kH},
        {8 * kH + 1, 24 * kH},  {30 * 24 * kH, 24 * kH},
    };
    for (const auto& c : cases) EXPECT_EQ(AckBucketUpperMs(AckBucketOf(c.delayMs)), c.upperMs) << c.delayMs;
    // Even the largest delay must give a valid index, since the result is used directly to index
    // the histogram.
    EXPECT_EQ(AckBucketOf(INT64_MAX), kAckBuckets - 1);
    for (int b = 1; b < kAckBuckets; ++b) EXPECT_LT(AckBucketUpperMs(b - 1), AckBucketUpperMs(b)) << b;
}

TEST(AlarmReportTest, FiguresOfANightShift) {
    kyltest::CZone zone("Europe/Berlin");
    const ALARMSETTINGS s;
    const ALARMREPORT r = ComputeReport(s, NightShift());

    EXPECT_EQ(r.total, 40);
    ASSERT_EQ(r.perDay.size(), 2u);
    // A day is keyed by the UTC time of its local midnight, which may lie before the period
    // starts. Its count is 5 + 12 = 17; the slot at 23:00 UTC is already 3 January in Berlin.
    EXPECT_EQ(r.perDay[0],
              std::make_pair(UtcMs(2027, 1, 1, 23, 0), int64_t{17}));  // local midnight, 2 January
    EXPECT_EQ(r.perDay[1], std::make_pair(UtcMs(2027, 1, 2, 23, 0), int64_t{23}));
    // Slots without alarms count in the mean, hence the division by all 48 slots and not by the
    // five that have entries.
    EXPECT_DOUBLE_EQ(r.per10MinMean, 40.0 / 48.0);
    EXPECT_EQ(r.per10MinPeak, 12);
    EXPECT_EQ(r.peakAtMs, UtcMs(2027, 1, 2, 22, 50));
    EXPECT_EQ(r.floodPeriods, 2);
    EXPECT_EQ(r.floodMs, 20 * kMin);

    // Most first, then by name; one source in two rows is added up; silent sources left out.
    std::vector<std::string> names;
    for (const auto& src : r.noisiest) names.push_back(src.sourceName + "=" + std::to_string(src.count));
    EXPECT_EQ(names, (std::vector<std::string>{"Door A=7", "Door X=7", "Door B=5", "Door K=5", "Lane 0=1",
                                               "Lane 1=1", "Lane 2=1", "Lane 3=1", "Lane 4=1", "Lane 5=1"}));

    EXPECT_EQ(r.ackCount, 10);
    // The running counts over the filled buckets are 4, 5, 9 and 10, so the 5th falls in the 45 s
    // bucket and the 9th in the 2 min one. The reported value is the bucket's upper edge, not the
    // exact delay.
    EXPECT_EQ(r.ackMedianMs, 45 * kS);  // the 5th of 10
    EXPECT_EQ(r.ackP90Ms, 2 * kMin);    // the 9th of 10

    ASSERT_EQ(r.standing.size(), 2u);  // oldest first
    EXPECT_EQ(r.standing[0].server, "srv3");
    EXPECT_EQ(r.standing[1].server, "srv1");

    ASSERT_EQ(r.shelving.size(), 2u);
    EXPECT_EQ(r.shelving[0].user, "alice");
    EXPECT_EQ(r.shelving[0].count, 3);
    EXPECT_EQ(r.shelving[0].totalMs, 150 * kMin);
    EXPECT_EQ(r.shelving[1].user, "bob");
}

TEST(AlarmReportTest, EmptyPeriodAndDaylightSavingDay) {
    kyltest::CZone zone("Europe/Berlin");
    const ALARMSETTINGS s;
    REPORTDATA d;
    // 27 to 29 March 2027 local, the 28th being 23 hours long.
    d.fromMs = UtcMs(2027, 3, 26, 23, 0);
    // The period is 47 hours long. Stepping by a fixed 24 hours from midnight on the 28th would
    // end an hour past it.
    d.toMs = UtcMs(2027, 3, 28, 22, 0);
    // Both slots are 23:50 local time, on the 27th in winter time and on the 28th in summer time.
    d.per10Min = {{UtcMs(2027, 3, 27, 22, 50), 1}, {UtcMs(2027, 3, 28, 21, 50), 2}};
    const ALARMREPORT r = ComputeReport(s, d);
    ASSERT_EQ(r.perDay.size(), 2u);
    EXPECT_EQ(r.perDay[0], std::make_pair(UtcMs(2027, 3, 26, 23, 0), int64_t{1}));
    EXPECT_EQ(r.perDay[1], std::make_pair(UtcMs(2027, 3, 27, 23, 0), int64_t{2}));
    EXPECT_EQ(r.ackCount, 0);
    // -1 marks that nothing was acknowledged, which 0 could not tell from an instant answer.
    EXPECT_EQ(r.ackMedianMs, -1);
    EXPECT_EQ(r.ackP90Ms, -1);
    EXPECT_TRUE(r.noisiest.empty());
}

TEST(AlarmReportTest, TextAndJson) {
    kyltest::CZone zone("Europe/Berlin");
    const ALARMSETTINGS s;
    const ALARMREPORT shift = ComputeReport(s, NightShift());
    REPORTDATA month = NightShift();
    // 23:00 UTC on 4 December is midnight on the 5th in Berlin; from there to 3 January are 27 + 3
    // = 30 local days, the last one partial.
    month.fromMs = UtcMs(2026, 12, 4, 23, 0);
    month.ackHistogram = {};
    // 20 hours falls in the last bucket, which has no real upper limit, so the text must say "over
    // 8 h" instead of quoting its 24-hour edge.
    month.ackHistogram[AckBucketOf(20 * kH)] = 3;
    const ALARMREPORT days30 = ComputeReport(s, month);

    const std::string text = ReportText(shift, days30);
    EXPECT_NE(text.find("Last shift (22:00\u201306:00)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Last 30 days (2026-12-05 \u2013 2027-01-03)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("median 45 s, 90th percentile 2 min (10 acknowledged)"), std::string::npos) << text;
    EXPECT_NE(text.find("median over 8 h, 90th percentile over 8 h (3 acknowledged)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("20 min (2 periods of 10 minutes)"), std::string::npos) << text;
    EXPECT_NE(text.find("alice                   3 shelvings, 2 h 30 min in all"), std::string::npos) << text;
    EXPECT_LT(text.find("Door A (srv2)"), text.find("Door X (srv2)"));
    EXPECT_EQ(text.find('\x1b'),
              std::string::npos);  // a server's control characters never reach the terminal
    // Every figure's value starts in the same column.
    const size_t alarms = text.find("  Alarms "), flood = text.find("  Time in flood ");
    // The offsets 8 and 15 are the lengths of the two labels with their indent, so each search
    // starts right behind its label. Subtracting the label's position turns both results into
    // columns.
    EXPECT_EQ(text.find_first_not_of(' ', alarms + 8) - alarms,
              text.find_first_not_of(' ', flood + 15) - flood);

    const std::string json = ReportJson(shift, days30);
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &root, &errors)) << errors << json;
    const Json::Value& js = root["last_shift"];
    EXPECT_EQ(js["total"].asInt64(), 40);
    // Times are written in UTC, while the day names below are local dates.
    EXPECT_EQ(js["from"].asString(), "2027-01-02T21:00:00.000Z");
    EXPECT_EQ(js["per_day"][1]["day"].asString(), "2027-01-03");
    EXPECT_EQ(js["noisiest"][0]["source_name"].asString(), "Door A");
    EXPECT_EQ(js["ack_median_ms"].asInt64(), 45000);
    EXPECT_EQ(js["standing"][0]["message"].asString(), "Forced\x1b[2J");  // escaped, not altered
    // Only two days have alarms; the other 28 must still be listed.
    EXPECT_EQ(root["last_30_days"]["per_day"].size(), 30u);
    // The mean is rounded to two decimals in the JSON: 40 / 48 = 0.8333 would miss this narrow
    // tolerance.
    EXPECT_NEAR(js["per_10min_mean"].asDouble(), 0.83, 1e-9);
}
