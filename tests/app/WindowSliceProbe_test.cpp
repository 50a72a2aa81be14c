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
