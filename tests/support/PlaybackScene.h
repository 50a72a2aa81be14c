#pragma once
// What the playback end-to-end test and the link-click benchmark share: the program against a
// simulator whose recorders stream video, one LPR log made on demand, and the time blocks a
// recording carries for a moment.
#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"
#include "video/TimeBlocks.h"

namespace kyltest {

// The time blocks a recording carries for a moment: its local calendar time taken as written,
// to the second (the server's playback text has no milliseconds).
inline uint32_t RecordedMs32(int64_t realtimeMs) {
    const time_t t = static_cast<time_t>(realtimeMs / 1000);
    tm v{};
    localtime_r(&t, &v);
    return kylvideo::CalendarMs32(v.tm_year + 1900, v.tm_mon + 1, v.tm_mday, v.tm_hour, v.tm_min, v.tm_sec,
                                  0);
}

// Lets the first server make LPR logs until a new one exists, then stops it; the newest one's id.
inline int MakeOneLprLog(kylsim::CSimulator& sim) {
    using namespace std::chrono_literals;
    const int before = sim.LastLogId(0, kylsim::LogCategory::lpr);
    sim.SetRates(0, {0, 0, 0, 5, 0, 0}, 0);
    Eventually([&] { return sim.LastLogId(0, kylsim::LogCategory::lpr) > before; }, 10s, 10ms);
    sim.SetRates(0, {0, 0, 0, 0, 0, 0}, 0);
    std::this_thread::sleep_for(200ms);  // a tick already under way ends
    return sim.LastLogId(0, kylsim::LogCategory::lpr);
}

// The recorders stream video at 25 frames a second; the X tools click links and take
// screenshots of the playback window.
class CPlaybackEndToEndTest : public CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.videoPort = 0;
        sc.videoFps = 25;
        return sc;
    }
    std::vector<std::string> RequiredTools() const override { return {"xdotool", "xwininfo", "import"}; }
};

}  // namespace kyltest
