// Recorders that speak RTSP/H.264, end to end on a private Xvfb server: the program learns
// their RTSP port and command from the device list, and both live-view children play the
// cameras opened from the tree over RTSP (the time blocks, read from screenshots of the
// children's windows, are fresh and advance); a stopped camera shows "No signal" and plays
// again once it is back; no recorder's password reaches any log.
#include <json/json.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"
#include "tools/kylweb-sim/RtspServer.h"
#include "video/TimeBlocks.h"

using namespace std::chrono_literals;
using kyltest::Eventually;
using kyltest::RunShell;

namespace {

class RtspEndToEnd : public kyltest::CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.videoPort = 0;
        sc.server.rtspVideo = true;
        return sc;
    }
    std::vector<std::string> RequiredTools() const override { return {"xwininfo", "xdotool"}; }
    void SetUp() override {
        if (!kylsim::CRtspServer::Available()) GTEST_SKIP() << "built without the RTSP server library";
        CEndToEndTest::SetUp();
    }

    // The live-view children's windows under the main window, as xwininfo -tree names them.
    std::vector<std::string> ChildWindows(uint32_t wnd) const {
        const std::string text =
            RunShell("DISPLAY=" + Display() + " xwininfo -tree -id " + std::to_string(wnd));
        std::vector<std::string> ids;
        const std::regex line(R"re(^\s+(0x[0-9a-f]+) "lumbox":)re");
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l)) {
            std::smatch m;
            if (std::regex_search(l, m, line)) ids.push_back(m[1].str());
        }
        return ids;
    }
    // The time row of a screenshot of a child's window; nullopt when it shows none.
    std::optional<uint32_t> Shown(const std::string& id) const {
        const std::string info = RunShell("DISPLAY=" + Display() + " xwininfo -id " + id);
        std::smatch m;
        int w = 0, h = 0;
        if (std::regex_search(info, m, std::regex(R"(Width: (\d+))"))) w = std::stoi(m[1].str());
        if (std::regex_search(info, m, std::regex(R"(Height: (\d+))"))) h = std::stoi(m[1].str());
        if (w <= 0 || h <= 0) return std::nullopt;
        std::string raw =
            RunShell("DISPLAY=" + Display() + " import -window " + id + " -depth 8 rgb:- 2>/dev/null");
        if (raw.size() != size_t(w) * h * 3) return std::nullopt;
        return kylvideo::ReadTimeBlocks({reinterpret_cast<uint8_t*>(raw.data()), w, h, w * 3, 3}, 0, 0, w, h);
    }
    // Both children show a picture made less than 3 s ago, and a later one a moment after.
    void ExpectBothPlayFresh(const std::vector<std::string>& children) {
        for (const std::string& id : children) {
            std::optional<uint32_t> t1, t2;
            ASSERT_TRUE(Eventually([&] { return (t1 = Shown(id)).has_value(); }, 15s)) << id << "\n"
                                                                                       << ProgramLog();
            std::this_thread::sleep_for(500ms);
            ASSERT_TRUE(Eventually([&] { return (t2 = Shown(id)).has_value(); }, 10s)) << id;
            EXPECT_GT(int32_t(*t2 - *t1), 200) << id;
            const int32_t age = int32_t(kylvideo::WallClockMs32() - *t2);
            EXPECT_GE(age, 0) << id;
            EXPECT_LT(age, 3000) << id;
        }
    }
};

}  // namespace

TEST_F(RtspEndToEnd, BothViewsPlayTreeCamerasOverRtspLoseAStoppedCameraAndPlayAgain) {
    const uint32_t wnd = Launch();
    ASSERT_NE(wnd, 0u) << ProgramLog();
    ASSERT_TRUE(Eventually([&] { return LogHas(std::string("Tree host(") + kHost0 + "): up"); }, 20s));
    ASSERT_TRUE(Eventually(
        [&] {
            return LogCount("Recv MsgType 0x00010000 from Lumbox0") >= 1 &&
                   LogCount("Recv MsgType 0x00010000 from Lumbox1") >= 1;
        },
        20s))
        << ProgramLog();
    // From the keyboard, which does not depend on the tree's row heights: down the site's
    // branches to the first camera and the one below it (Enter is a double click): views 0
    // and 1.
    const std::string w = std::to_string(wnd);
    RunShell("DISPLAY=" + Display() + " xdotool mousemove --window " + w + " 60 102 click 1");
    std::this_thread::sleep_for(300ms);
    for (const char* key : {"Right", "Down", "Right", "Down", "Right", "Down", "Right", "Down", "Return"}) {
        RunShell("DISPLAY=" + Display() + " xdotool key " + key);
        std::this_thread::sleep_for(150ms);
    }
    std::this_thread::sleep_for(600ms);
    RunShell("DISPLAY=" + Display() + " xdotool key Down Return");
    ASSERT_TRUE(Eventually([&] { return LogCount("Stream rtsp://127.0.0.1:") >= 2; }, 20s)) << ProgramLog();
    EXPECT_EQ(LogCount("Stream http://"), 0u);
    std::vector<std::string> children;
    ASSERT_TRUE(Eventually([&] { return (children = ChildWindows(wnd)).size() == 2; }, 10s));
    ExpectBothPlayFresh(children);
    if (const char* shots = std::getenv("KYL_LIVEVIEW_SHOTS"))
        RunShell("DISPLAY=" + Display() + " import -window " + w + " " + std::string(shots) +
                 "/liveview-rtsp-playing.png");

    // Every camera stopped: each view loses its picture and says so, then plays again.
    const size_t lostBefore = LogCount(" lost: ");
    m_sim->Rtsp()->SetFault(-1, kylsim::VideoFault::stop);
    ASSERT_TRUE(Eventually([&] { return LogCount(" lost: ") >= lostBefore + 2; }, 15s)) << ProgramLog();
    for (const std::string& id : children)
        EXPECT_TRUE(Eventually([&] { return !Shown(id).has_value(); }, 10s)) << id;
    m_sim->Rtsp()->SetFault(-1, kylsim::VideoFault::none);
    ExpectBothPlayFresh(children);

    // The log-ins went to the recorders and nowhere else: no log line names a password or a
    // URL with user information.
    const std::string log = ProgramLog();
    Json::Value root;
    Json::Reader().parse(m_sim->DeviceListJson(0), root);
    for (const Json::Value& d : root["dvr"]) {
        const std::string password = d["password"].asString();
        EXPECT_EQ(log.find(password), std::string::npos) << password;
    }
    EXPECT_FALSE(std::regex_search(log, std::regex(R"(rtsp://[^/\s]*@)")));
    EXPECT_TRUE(Exit());
}
