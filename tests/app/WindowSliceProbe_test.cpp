// The window thread's slice probe: the longest gap between ticks, by minute, and the file it
// replaces whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/WindowSliceProbe.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WindowSliceProbe, LongestGapOfTheRunAndOfEachMinute) {
    CWindowSliceProbe probe("");
    const struct {
        int64_t atUs;
    } ticks[] = {{1'000'000}, {1'010'000}, {1'250'000} /* 240 ms */, {1'260'000},
                 {70'000'000} /* minute 1 ends a 68.7 s gap */, {70'010'000}, {130'000'000} /* minute 2 */,
                 {130'100'000} /* 100 ms in minute 2 */};
    for (const auto& t : ticks) probe.Tick(t.atUs);
    EXPECT_EQ(probe.LongestUs(), 68'740'000);
    EXPECT_EQ(probe.Text(),
              "{\"period_ms\":10,\"ticks\":8,\"longest_ms\":68740.0,\"minute_longest_ms\":[240.0,68740.0,59990.0]}\n");
    // The allocator's figures, once known, ride along.
    probe.SetHeap(52'428'800, 73'400'320);
    EXPECT_EQ(probe.Text(),
              "{\"period_ms\":10,\"ticks\":8,\"longest_ms\":68740.0,\"minute_longest_ms\":[240.0,68740.0,59990.0],"
              "\"allocated_bytes\":52428800,\"allocator_resident_bytes\":73400320}\n");
}

TEST(WindowSliceProbe, ThreadTimesWithinEachMinutesLongestGap) {
    CWindowSliceProbe probe("");
    // {wall, ran, queued}: minute 0's longest gap (900 ms) ran 50 ms and queued 600 ms, and a
    // shorter busier gap does not replace it; minute 1's longest (59.8 s) ran 69 ms, and its
    // 2 s gap that ran 1.5 s is not the longest.
    const struct {
        int64_t atUs, ranUs, queuedUs;
    } ticks[] = {{0, 1'000, 0},
                 {300'000, 281'000, 10'000} /* 300 ms, 280 ms run */,
                 {1'200'000, 331'000, 610'000},
                 {61'000'000, 400'000, 620'000},
                 {63'000'000, 1'900'000, 700'000}};
    for (const auto& t : ticks) probe.Tick(t.atUs, {t.ranUs, t.queuedUs});
    EXPECT_EQ(probe.Text(),
              "{\"period_ms\":10,\"ticks\":5,\"longest_ms\":59800.0,\"minute_longest_ms\":[900.0,59800.0],"
              "\"minute_longest_ran_ms\":[50.0,69.0],\"minute_longest_queued_ms\":[600.0,10.0]}\n");

    CWindowSliceProbe::THREADTIMES times;
    ASSERT_TRUE(CWindowSliceProbe::ParseSchedStat("123456789 2000000 345\n", times));
    EXPECT_EQ(times.ranUs, 123456);
    EXPECT_EQ(times.queuedUs, 2000);
    EXPECT_FALSE(CWindowSliceProbe::ParseSchedStat("", times));
    EXPECT_FALSE(CWindowSliceProbe::ParseSchedStat("12", times));
}

TEST(WindowSliceProbe, WritesTheWholeFileAboutOnceASecondAndNeverWithoutAPath) {
    const std::string path = std::filesystem::temp_directory_path() / ("kyl-slice-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    CWindowSliceProbe probe(path);
    probe.Tick(0);
    probe.Tick(500'000);
    EXPECT_FALSE(std::filesystem::exists(path)) << "written before a second had passed";
    probe.Tick(1'000'000);
    EXPECT_EQ(ReadAll(path), probe.Text());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    probe.Tick(1'300'000);
    EXPECT_NE(ReadAll(path), probe.Text()) << "rewritten within the second";
    EXPECT_TRUE(probe.Write());
    EXPECT_EQ(ReadAll(path), probe.Text());
    std::filesystem::remove(path);

    EXPECT_FALSE(CWindowSliceProbe("").Write());
    EXPECT_FALSE(CWindowSliceProbe("/nonexistent-folder/slice.json").Write());
}

}  // namespace
