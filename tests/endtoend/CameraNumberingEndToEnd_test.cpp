// One camera numbering in the running program: the door's first camera link, opened from the
// tree, from the log list's cameras of the door's access log and from that log's playback,
// plays the recorder camera the link names. Which camera plays is read from the frames (their
// camera row, CameraBlocks.h) in screenshots of the live-view child and the playback window.
#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"
#include "tests/support/PlaybackScene.h"
#include "tests/support/ProgramScreen.h"
#include "video/CameraBlocks.h"

using namespace std::chrono_literals;
using kyltest::Eventually;
using kyltest::RunShell;
using kylvideo::CAMERAMARK;

namespace {

std::string HexId(uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", id);
    return buf;
}

struct VIEW {
    uint32_t id = 0;
    int w = 0, h = 0, absY = 0;
};

// The live-view children's windows, top view first.
std::vector<VIEW> LiveViews(const std::string& display, uint32_t main) {
    const std::string text =
        RunShell("DISPLAY=" + display + " xwininfo -tree -id " + HexId(main) + " 2>/dev/null");
    const std::regex line(
        R"re(^\s+(0x[0-9a-f]+) "lumbox":.*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+-?\d+\+(-?\d+))re");
    std::vector<VIEW> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        out.push_back({uint32_t(std::stoul(m[1].str(), nullptr, 16)), std::stoi(m[2].str()),
                       std::stoi(m[3].str()), std::stoi(m[4].str())});
    }
    std::sort(out.begin(), out.end(), [](const VIEW& a, const VIEW& b) { return a.absY < b.absY; });
    return out;
}

// The camera a part of a view shows (x from, width as fractions of the view's width).
std::optional<CAMERAMARK> ShownCamera(const std::string& display, const VIEW& v, double from, double width) {
    std::string raw =
        RunShell("DISPLAY=" + display + " import -window " + HexId(v.id) + " -depth 8 rgb:- 2>/dev/null");
    if (v.w <= 0 || v.h <= 0 || raw.size() != size_t(v.w) * size_t(v.h) * 3) return std::nullopt;
    const int x0 = int(v.w * from), w = int(v.w * width);
    return kylvideo::ReadCameraBlocks({reinterpret_cast<uint8_t*>(raw.data()), v.w, v.h, v.w * 3, 3}, x0, 0,
                                      w, v.h);
}

std::string Text(const std::optional<CAMERAMARK>& m) {
    return m ? "DVR " + std::to_string(m->recorder) + " CAM " + std::to_string(m->camera) : "no camera";
}

// One controller with one door, so every access log is that door's; quiet until asked.
class CameraNumberingEndToEnd : public kyltest::CPlaybackEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CPlaybackEndToEndTest::MakeScenario();
        sc.server.controllers = 1;
        sc.server.doorsPerController = 1;
        return sc;
    }
};

TEST_F(CameraNumberingEndToEnd, ADoorsFirstCameraPlaysTheRecorderCameraItsLinkNames) {
    Json::Value root;
    Json::Reader().parse(m_sim->DeviceListJson(0), root);
    const Json::Value& link = root["ctrl"][0]["door"][0]["dvr"][0];
    ASSERT_TRUE(link.isObject()) << m_sim->DeviceListJson(0);
    const CAMERAMARK expected{link["dvr_id"].asInt(), link["cam_id"].asInt()};

    ASSERT_NE(Launch(), 0u) << m_caller->Text() << ProgramLog();
    // Wide enough for every column of the log list, the links at the right end.
    ASSERT_TRUE(ResizeMain(1600, 1000));
    ASSERT_TRUE(Eventually([&] { return LogHas(std::string("Tree host(") + kHost0 + "): up"); }, 20s))
        << ProgramLog();
    ASSERT_TRUE(Eventually([&] { return LogHas("OnMsgUpdateHost(1, 0)"); }, 20s)) << ProgramLog();
    ASSERT_TRUE(Eventually(
        [&] {
            return LogCount("Recv MsgType 0x00010000 from Lumbox0") >= 1 &&
                   LogCount("Recv MsgType 0x00010000 from Lumbox1") >= 1;
        },
        20s))
        << ProgramLog();
    std::vector<VIEW> views;
    ASSERT_TRUE(Eventually([&] { return (views = LiveViews(Display(), m_wnd)).size() == 2; }, 10s));

    // The tree, by keyboard so no row's position matters: a click on the tree's empty space below
    // its rows gives it the focus, Home takes the host; then, each opened in turn (all start
    // closed), the controllers, the controller and its door; the door's first camera is the
    // row after it, and Enter opens it, in view 0.
    const std::string w = kyltest::Hex(m_wnd);
    X("xdotool mousemove --window " + w + " 100 700 click 1");
    std::this_thread::sleep_for(300ms);
    X("xdotool key --delay 150 Home Down Right Down Right Down Right Down Return");
    std::optional<CAMERAMARK> shown;
    EXPECT_TRUE(Eventually([&] { return (shown = ShownCamera(Display(), views[0], 0, 1)) == expected; }, 15s))
        << "tree: " << Text(shown) << ", the link names " << Text(expected) << "\n"
        << ProgramLog();

    // The tree's tile is closed (a double click on it), so what view 0 shows next is the log
    // list's: the door's access log, its cameras (a double click on its row), the first to view 0.
    const size_t records = LogCount("Recv MsgType 0x000B0000 from Lumbox0");
    X("xdotool mousemove --window " + HexId(views[0].id) + " " + std::to_string(views[0].w / 2) + " " +
      std::to_string(views[0].h / 2) + " click --repeat 2 --delay 80 1");
    // Its close is reported (a live-view record) and the view shows no camera.
    ASSERT_TRUE(Eventually(
        [&] {
            return LogCount("Recv MsgType 0x000B0000 from Lumbox0") > records &&
                   !ShownCamera(Display(), views[0], 0, 1);
        },
        10s));
    const int before = m_sim->LastLogId(0, kylsim::LogCategory::access);
    m_sim->SetRates(0, {5, 0, 0, 0, 0, 0}, 0);
    Eventually([&] { return m_sim->LastLogId(0, kylsim::LogCategory::access) > before; }, 10s, 10ms);
    m_sim->SetRates(0, {0, 0, 0, 0, 0, 0}, 0);
    std::this_thread::sleep_for(200ms);
    const int logId = m_sim->LastLogId(0, kylsim::LogCategory::access);
    ASSERT_GT(logId, before);
    const std::string db = m_dir + "data/RemoteLog.db";
    ASSERT_TRUE(Eventually([&] {
        return !kyltest::QueryRows(db,
                                   "SELECT id FROM logs WHERE category=0 AND log_id=" + std::to_string(logId))
                    .empty();
    })) << ProgramLog();
    std::this_thread::sleep_for(500ms);  // the row's first paint
    kyltest::CProgramScreen screen(Display(), m_wnd);
    ASSERT_TRUE(screen.Find()) << screen.Error();
    screen.DoubleClickTopRow();
    EXPECT_TRUE(Eventually([&] { return (shown = ShownCamera(Display(), views[0], 0, 1)) == expected; }, 15s))
        << "log list: " << Text(shown) << ", the link names " << Text(expected) << "\n"
        << ProgramLog();
    if (const char* shots = std::getenv("KYL_CAMERA_SHOTS"))
        X("import -window " + w + " " + std::string(shots) + "/camera-numbering-live.png");

    // Playback of the same log: its DvrCamID is the link's camera.
    const size_t mark = ProgramLog().size();
    screen.ClickTopRowPlayback();
    ASSERT_TRUE(Eventually(
        [&] { return LogHas("[Playback] Connect(", mark) || LogHas("OnLogPlayback Fail!", mark); }, 10s))
        << ProgramLog().substr(mark);
    EXPECT_FALSE(LogHas("OnLogPlayback Fail!", mark)) << ProgramLog().substr(mark);
    EXPECT_TRUE(Eventually([&] { return (shown = screen.ReadFrameCamera()) == expected; }, 15s, 100ms))
        << "playback: " << Text(shown) << ", the link names " << Text(expected) << "\n"
        << ProgramLog().substr(mark);
    if (const char* shots = std::getenv("KYL_CAMERA_SHOTS"))
        X("import -window " + w + " " + std::string(shots) + "/camera-numbering-playback.png");
    EXPECT_TRUE(Exit());
}

}  // namespace
