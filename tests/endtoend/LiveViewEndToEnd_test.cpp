// Live view on a private Xvfb server: the program embeds its two live-view children in the
// title windows, replaces a killed or stopped child, and leaves none behind even when it is
// killed; a live-view child shows the simulator's recorder video (its time blocks, read from a
// screenshot of the window, advance).
#include <json/json.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "abi/lumbox/LumboxCommandLine.h"
#include "abi/lumbox/LumboxHostList.h"
#include "abi/lumbox/LumboxMsg.h"
#include "platform/CopyDataChannel.h"
#include "tests/support/EndToEndTest.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/TimeBlocks.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kyltest::Alive;
using kyltest::Eventually;
using kyltest::RunShell;

namespace {

std::string ReadAll(const std::string& path) { return kyltest::ReadText(path); }

struct GEOMETRY {
    uint32_t id = 0;
    std::string name;
    int w = 0, h = 0, x = 0, y = 0;  // x, y relative to the parent
};

// Every window under root as xwininfo -tree lists it, with its depth of nesting.
std::vector<std::pair<int, GEOMETRY>> Tree(const std::string& display, uint32_t root) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", root);
    const std::string text = RunShell("DISPLAY=" + display + " xwininfo -tree -id " + hex + " 2>/dev/null");
    std::vector<std::pair<int, GEOMETRY>> out;
    const std::regex line(R"re(^(\s+)(0x[0-9a-f]+) (\(has no name\)|"([^"]*)"):.*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s)re");
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        l += " ";
        if (!std::regex_search(l, m, line)) continue;
        GEOMETRY g;
        g.id = uint32_t(std::stoul(m[2].str(), nullptr, 16));
        g.name = m[4].str();
        g.w = std::stoi(m[5].str());
        g.h = std::stoi(m[6].str());
        g.x = std::stoi(m[7].str());
        g.y = std::stoi(m[8].str());
        out.push_back({int(m[1].str().size()), g});
    }
    return out;
}

class LiveViewEndToEnd : public kyltest::CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.videoPort = 0;
        return sc;
    }
    std::vector<std::string> RequiredTools() const override { return {"xwininfo", "xdotool"}; }

    std::string Log() const { return ProgramLog(); }
    // Pids of "Lumbox<index> started (pid N)" lines, in order.
    std::vector<pid_t> Started(int index) const {
        std::vector<pid_t> pids;
        const std::regex re("Lumbox" + std::to_string(index) + R"( started \(pid (\d+)\))");
        const std::string log = Log();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
            pids.push_back(pid_t(std::stoi((*it)[1].str())));
        return pids;
    }
    size_t Count(const std::string& text) const { return LogCount(text); }
    uint32_t Launch() { return CEndToEndTest::Launch({0}); }
};

}  // namespace

TEST_F(LiveViewEndToEnd, ChildrenAreEmbeddedReplacedWhenKilledOrStoppedAndNeverOutliveTheProgram) {
    const uint32_t wnd = Launch();
    ASSERT_NE(wnd, 0u) << Log();
    ASSERT_TRUE(Eventually([&] {
        return Count("Recv MsgType 0x00010000 from Lumbox0") >= 1 && Count("Recv MsgType 0x00010000 from Lumbox1") >= 1;
    }, 20s)) << Log();

    // Each child's window lies in its title window, below the 20-pixel bar, filling the rest.
    std::vector<GEOMETRY> titles, children;
    ASSERT_TRUE(Eventually([&] {
        titles.clear();
        children.clear();
        const auto tree = Tree(Display(), wnd);
        for (size_t i = 0; i < tree.size(); ++i)
            if (tree[i].second.name == "lumbox" && i > 0) {
                for (size_t j = i; j-- > 0;)
                    if (tree[j].first < tree[i].first) {
                        titles.push_back(tree[j].second);
                        break;
                    }
                children.push_back(tree[i].second);
            }
        if (children.size() != 2 || titles.size() != 2) return false;
        for (int k = 0; k < 2; ++k)
            if (children[k].x != 0 || children[k].y != 20 || children[k].w != titles[k].w ||
                children[k].h != titles[k].h - 20)
                return false;
        return true;
    }, 10s)) << RunShell("DISPLAY=" + Display() + " xwininfo -tree -id " + std::to_string(wnd));
    // The two views are stacked in the view zone, 2 pixels apart, the same size.
    std::sort(titles.begin(), titles.end(), [](const GEOMETRY& a, const GEOMETRY& b) { return a.y < b.y; });
    EXPECT_EQ(titles[0].x, titles[1].x);
    EXPECT_EQ(titles[0].w, titles[1].w);
    EXPECT_EQ(titles[1].y, titles[0].y + titles[0].h + 2);

    // Killed: relaunched by the watchdog (5 s after its launch at the earliest).
    const pid_t first = Started(0).at(0);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(Eventually([&] { return Started(0).size() == 2; }, 15s)) << Log();
    ASSERT_TRUE(Eventually([&] { return Count("Recv MsgType 0x00010000 from Lumbox0") >= 2; }, 15s));
    EXPECT_FALSE(Alive(first));

    // Stopped: the window keeps answering the caller within a second, and the child is replaced.
    const pid_t stopped = Started(1).at(0);
    ::kill(stopped, SIGSTOP);
    m_caller->WriteStdin("title Still answering\n");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(Eventually([&] {
        return RunShell("DISPLAY=" + Display() + " xdotool getwindowname " + std::to_string(wnd)).find("Still answering") !=
               std::string::npos;
    }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    // Any record to it (a repaint) finds it mute; it is ended and started again.
    RunShell("DISPLAY=" + Display() + " xdotool windowactivate " + std::to_string(wnd) + " 2>/dev/null");
    ASSERT_TRUE(Eventually([&] { return Started(1).size() >= 2; }, 20s)) << Log();
    EXPECT_TRUE(Eventually([&] { return !Alive(stopped); }, 5s));

    // The program is killed outright: its children go with it.
    const pid_t a = Started(0).back(), b = Started(1).back();
    ASSERT_TRUE(Alive(a) && Alive(b));
    ::kill(m_programPid, SIGKILL);
    EXPECT_TRUE(Eventually([&] { return !Alive(a) && !Alive(b); }, 5s));
    m_programPid = -1;
}

TEST_F(LiveViewEndToEnd, TreeCamerasOpenInTurnAndPlay) {
    const uint32_t wnd = Launch();
    ASSERT_NE(wnd, 0u) << Log();
    ASSERT_TRUE(Eventually([&] { return Log().find("Tree host(6FA459EA-EE8A-3CA4-894E-DB77E1603550): up") != std::string::npos; }, 20s));
    ASSERT_TRUE(Eventually([&] {
        return Count("Recv MsgType 0x00010000 from Lumbox0") >= 1 && Count("Recv MsgType 0x00010000 from Lumbox1") >= 1;
    }, 20s)) << Log();
    const std::string x = "DISPLAY=" + Display() + " xdotool ";
    const std::string w = std::to_string(wnd);
    // Opened by double clicks, row by row (37 pixels each, the first 28 pixels below the top of
    // the tree panel's search bar): the controllers, the first controller, its first door; the
    // door's first camera is on the next row.
    auto dblClick = [&](int px, int py) {
        RunShell(x + "mousemove --window " + w + " " + std::to_string(px) + " " + std::to_string(py) +
                 " click --repeat 2 --delay 80 1");
        std::this_thread::sleep_for(400ms);
    };
    dblClick(100, 139);
    dblClick(130, 176);
    dblClick(150, 213);
    // Enter on a camera is its double click: views 0, 1, 0.
    const char* order[] = {"from Lumbox0", "from Lumbox1", "from Lumbox0"};
    size_t seen[2] = {Count("Recv MsgType 0x000B0000 from Lumbox0"), Count("Recv MsgType 0x000B0000 from Lumbox1")};
    for (const char* who : order) {
        const int index = who[std::strlen(who) - 1] - '0';
        const int other = index ^ 1;
        dblClick(170, 250);
        ASSERT_TRUE(Eventually([&] {
            return Count(std::string("Recv MsgType 0x000B0000 ") + who) > seen[index];
        }, 10s)) << who << "\n" << Log();
        seen[index] = Count(std::string("Recv MsgType 0x000B0000 ") + who);
        std::this_thread::sleep_for(500ms);
        seen[other] = Count(std::string("Recv MsgType 0x000B0000 from Lumbox") + char('0' + other));
    }
    // Both views play.
    ASSERT_TRUE(Eventually([&] { return Count("Stream http://127.0.0.1:") >= 2; }, 15s)) << Log();
    std::this_thread::sleep_for(1500ms);
    if (const char* shots = std::getenv("KYL_LIVEVIEW_SHOTS")) {
        RunShell("DISPLAY=" + Display() + " import -window " + w + " " + std::string(shots) + "/liveview-playing.png");
        m_sim->Video()->SetFault(-1, kylsim::VideoFault::stop);
        std::this_thread::sleep_for(2500ms);
        RunShell("DISPLAY=" + Display() + " import -window " + w + " " + std::string(shots) + "/liveview-nosignal.png");
        m_sim->Video()->SetFault(-1, kylsim::VideoFault::none);
    }
    m_caller->WriteStdin("exit\n");
    EXPECT_EQ(m_caller->Wait(20000), 0);
    m_programPid = -1;
    // A normal end leaves no child behind.
    for (int i = 0; i < 2; ++i)
        for (pid_t p : Started(i)) EXPECT_TRUE(Eventually([&] { return !Alive(p); }, 5s)) << p;
}

TEST_F(LiveViewEndToEnd, AChildShowsTheRecordersVideoWithAdvancingTimeBlocks) {
    // The test is the child's owner: an endpoint for its records, and the host list.
    Json::Value root;
    Json::Reader().parse(m_sim->DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][0];
    lumbox::LUMBOXHOST host;
    host.guid = kyl::NewGuid();
    host.name = d["name"].asString();
    host.loginId = d["username"].asString();
    host.loginPassword = d["password"].asString();
    host.addresses = {d["address"].asString()};
    host.videoPort = uint32_t(d["port"].asInt());
    for (const auto& c : d["camera"]) {
        lumbox::LUMBOXCAMERA cam;
        cam.name = c.asString();
        host.cameras.push_back(cam);
    }
    fs::create_directories(m_dir + "data");
    ASSERT_TRUE(lumbox::LumboxHostList_Save(m_dir + "data/LumboxHost.rec", {host}));
    const uint32_t owner = 0x74000000u | (uint32_t(::getpid()) & 0xFFFFFF);
    std::mutex lock;
    uint32_t childWnd = 0;
    std::vector<int> codes;
    kyl::CCopyDataEndpoint endpoint;
    ASSERT_TRUE(endpoint.Open(
        owner,
        [&](const kyl::COPYDATARECORD& r) -> int64_t {
            const auto h = lumbox::ReadHeader(r.data.data(), r.data.size());
            std::lock_guard<std::mutex> g(lock);
            if (h && h->type == lumbox::LUMBOX_MSG_APP_READY) childWnd = h->window;
            if (auto l = lumbox::ReadLog(r.data.data(), r.data.size())) codes.push_back(l->code);
            return 1;
        },
        [](uint32_t) -> int64_t { return -1; }));
    CChildProcess child;
    auto args = lumbox::ChildArguments(0, owner, 0, m_dir + "data/", KYL_LUMBOX_EXE);
    ASSERT_TRUE(child.Start(args, m_dir + "lumbox.log"));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        return childWnd != 0;
    })) << ReadAll(m_dir + "lumbox.log");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", childWnd);
    RunShell("DISPLAY=" + Display() + " xdotool windowsize " + std::string(hex) + " 480 270");
    lumbox::LUMBOXDROP drop;
    drop.owner = host.guid;
    drop.camera = 0;
    const auto rec = lumbox::BuildDropObj(0, owner, drop);
    ASSERT_EQ(kyl::SendCopyData(childWnd, owner, lumbox::kTag, rec.data(), uint32_t(rec.size())), kyl::CopyDataSend::ok);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        return std::find(codes.begin(), codes.end(), 11) != codes.end();
    }, 15s)) << ReadAll(m_dir + "lumbox.log");

    // Screenshots of the child's window: the picture fills it; its time row is read back.
    auto shot = [&]() -> std::optional<uint32_t> {
        const std::string info = RunShell("DISPLAY=" + Display() + " xwininfo -id " + hex);
        std::smatch m;
        int w = 0, h = 0;
        if (std::regex_search(info, m, std::regex(R"(Width: (\d+))"))) w = std::stoi(m[1].str());
        if (std::regex_search(info, m, std::regex(R"(Height: (\d+))"))) h = std::stoi(m[1].str());
        if (w <= 0 || h <= 0) return std::nullopt;
        std::string raw = RunShell("DISPLAY=" + Display() + " import -window " + hex + " -depth 8 rgb:- 2>/dev/null");
        if (raw.size() != size_t(w) * h * 3) return std::nullopt;
        return kylvideo::ReadTimeBlocks({reinterpret_cast<uint8_t*>(raw.data()), w, h, w * 3, 3}, 0, 0, w, h);
    };
    std::optional<uint32_t> t1, t2;
    ASSERT_TRUE(Eventually([&] { return (t1 = shot()).has_value(); }, 10s));
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(Eventually([&] { return (t2 = shot()).has_value(); }, 10s));
    EXPECT_GT(int32_t(*t2 - *t1), 300);
    const int32_t age = int32_t(kylvideo::WallClockMs32() - *t2);
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 3000);

    // The stream stops: the tile says so; EXIT ends the child cleanly.
    m_sim->Video()->SetFault(0, kylsim::VideoFault::stop);
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        return std::find(codes.begin(), codes.end(), 12) != codes.end();
    }, 15s));
    const auto exitRec = lumbox::BuildExit(0, owner, {});
    kyl::SendCopyData(childWnd, owner, lumbox::kTag, exitRec.data(), uint32_t(exitRec.size()));
    EXPECT_EQ(child.Wait(10000), 0);
}
