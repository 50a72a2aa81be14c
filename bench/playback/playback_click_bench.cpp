// Link click → first frame on screen in the running program: the program (a benchmark build,
// KYL_BENCH_PROBES=ON, for the window thread's slices) is started by its caller on a private
// Xvfb server against the simulator; each run makes one LPR log, clicks its row's "Playback"
// link with xdotool and takes screenshots of the playback window until one shows the log's
// recording start (its time blocks). The click-to-frame time comes from the program's probes:
// the list's mouse release to the start of the playback picture's first paint of a frame; the
// screenshots check that the frame is the log's and give an upper bound from outside. The window
// thread's longest slice comes from the probe lines for the periods from the click to three
// seconds after.
//
//   playback_click_bench [runs]     (default 5; a run takes about 18 s)
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"
#include "tests/support/PlaybackScene.h"
#include "tests/support/ProgramScreen.h"

using namespace std::chrono_literals;
using kyltest::Eventually;

namespace {

int g_runs = 5;

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

class PlaybackClickBench : public kyltest::CPlaybackEndToEndTest {
protected:
    // Probe periods (end, longest slice) whose end lies in (fromMs, toMs + 250].
    std::vector<double> Slices(int64_t fromMs, int64_t toMs) const {
        std::vector<double> out;
        const std::string log = ProgramLog();
        const std::regex re(R"(Probe window thread: t=(\d+) turns=\d+ longest=([\d.]+))");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it) {
            const int64_t t = std::stoll((*it)[1].str());
            if (t > fromMs && t <= toMs + 250) out.push_back(std::stod((*it)[2].str()));
        }
        return out;
    }
};

TEST_F(PlaybackClickBench, LinkClickToFirstFrame) {
    ASSERT_NE(Launch(), 0u) << ProgramLog();
    ASSERT_TRUE(Eventually([&] { return LogHas("OnMsgUpdateHost(1, 0)"); }, 20s)) << ProgramLog();
    ASSERT_TRUE(ResizeMain(1600, 1000));  // the log list shows its links column
    kyltest::CProgramScreen screen(Display(), m_wnd);
    ASSERT_TRUE(screen.Find()) << screen.Error();
    const std::string db = m_dir + "data/RemoteLog.db";
    std::vector<double> upper, longest, shotMs, probed;
    for (int run = 0; run < g_runs; ++run) {
        // A log 17 s after the last: the last recording (5 s before its log to 10 s after) has
        // ended, so no frame of it can pass for the new one's start.
        if (run) std::this_thread::sleep_for(17s);
        const int logId = kyltest::MakeOneLprLog(*m_sim);
        const uint32_t start =
            kyltest::RecordedMs32(m_sim->LogCreatedMs(0, kylsim::LogCategory::lpr, logId)) - 5000;
        ASSERT_TRUE(Eventually([&] {
            return !kyltest::QueryRows(db, "SELECT id FROM logs WHERE category=3 AND log_id=" +
                                               std::to_string(logId) + " AND hex(substr(plate,1,2))='FFD8'")
                        .empty();
        }));
        std::this_thread::sleep_for(500ms);

        const size_t mark = ProgramLog().size();
        const int64_t clickMs = MonotonicMs();
        screen.ClickTopRowPlayback();
        int64_t found = -1;
        while (MonotonicMs() - clickMs < 10000) {
            const int64_t shotStart = MonotonicMs();
            const auto t = screen.ReadFrameTime();
            const int64_t shotEnd = MonotonicMs();
            shotMs.push_back(double(shotEnd - shotStart));
            if (t && std::abs(int32_t(*t - start)) <= 1000) {
                found = shotStart;  // the picture was on screen when this grab began, or soon after
                break;
            }
        }
        ASSERT_GE(found, 0) << "run " << run << ": no frame of the log's recording\n" << ProgramLog();
        upper.push_back(double(found - clickMs) + shotMs.back());
        std::this_thread::sleep_for(3s);
        std::smatch m;
        const std::string after = ProgramLog().substr(mark);
        double clicked = -1, painted = -1;
        if (std::regex_search(after, m, std::regex(R"(Probe click: t=([\d.]+))")))
            clicked = std::stod(m[1].str());
        if (std::regex_search(after, m, std::regex(R"(Probe video frame painted: t=([\d.]+))")))
            painted = std::stod(m[1].str());
        if (clicked > 0 && painted > clicked) probed.push_back(painted - clicked);
        const auto s = Slices(clickMs, clickMs + 3000);
        if (!s.empty()) longest.push_back(*std::max_element(s.begin(), s.end()));
        std::printf(
            "run %d: click -> first frame %s ms (probe), by %.0f ms (screenshot); longest window-thread "
            "slice %s ms\n",
            run, clicked > 0 && painted > clicked ? std::to_string(painted - clicked).c_str() : "-",
            upper.back(), s.empty() ? "-" : std::to_string(*std::max_element(s.begin(), s.end())).c_str());
    }
    if (!LogHas("Probe window thread: "))
        std::printf("note: no probe lines; configure with -DKYL_BENCH_PROBES=ON\n");
    if (!probed.empty())
        std::printf("click -> first frame painted (probe): median %.0f ms, max %.0f ms (%zu runs)\n",
                    Percentile(probed, 0.5), Percentile(probed, 1.0), probed.size());
    std::printf("click -> frame of the log seen in a screenshot: median %.0f ms, max %.0f ms (%d runs)\n",
                Percentile(upper, 0.5), Percentile(upper, 1.0), g_runs);
    std::printf("screenshot of the playback window: median %.0f ms\n", Percentile(shotMs, 0.5));
    if (!longest.empty())
        std::printf("window thread, longest slice from click to +3 s: median %.1f ms, max %.1f ms\n",
                    Percentile(longest, 0.5), Percentile(longest, 1.0));
    EXPECT_TRUE(Exit());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_runs = std::max(1, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
