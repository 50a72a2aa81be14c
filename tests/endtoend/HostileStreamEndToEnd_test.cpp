// Hostile recorders in the running program: every recorder sends an endless part, then
// JPEGs whose headers say 60000 x 60000, then random bytes, to a live-view child playing a
// camera and to the playback window playing a log's recording (the player runs in the
// program's process). Each stream is dropped with its reason, the program and its children
// stay under 400 MB at their peak, the window keeps answering its caller, and once the
// recorders behave both the live view and the playback window play again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"
#include "tests/support/PlaybackScene.h"
#include "tests/support/ProgramScreen.h"
#include "tools/kylweb-sim/LogGenerator.h"
#include "tools/kylweb-sim/VideoStream.h"

using namespace std::chrono_literals;
using kylsim::HostileMode;
using kyltest::Eventually;

namespace {

constexpr long kMaxPeakKb = 400 * 1024;

// The peak resident size of a running process (VmHWM), in kB; -1 when it is gone.
long PeakKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

class HostileStreamEndToEnd : public kyltest::CPlaybackEndToEndTest {
protected:
    std::vector<pid_t> Children() const {
        std::vector<pid_t> pids;
        const std::regex re(R"(Lumbox\d started \(pid (\d+)\))");
        const std::string log = ProgramLog();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
            pids.push_back(pid_t(std::stoi((*it)[1].str())));
        return pids;
    }
    // A dropped stream's line: "Stream <url> dropped: <reason>", for live video or a recording.
    bool Dropped(const char* path, const std::string& reason, size_t from) const {
        const std::string log = ProgramLog();
        for (size_t at = log.find(path, from); at != std::string::npos; at = log.find(path, at + 1)) {
            const size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.find(" dropped: ") != std::string::npos && line.find(reason) != std::string::npos)
                return true;
        }
        return false;
    }
    void DoubleClick(int x, int y) {
        X("xdotool mousemove --window " + std::to_string(m_wnd) + " " + std::to_string(x) + " " +
          std::to_string(y) + " click --repeat 2 --delay 80 1");
        std::this_thread::sleep_for(400ms);
    }
    // Clicks the top row's Playback link until the program asks the recorder (a click that
    // comes with no pointer motion can go unnoticed).
    bool RequestPlayback(const kyltest::CProgramScreen& screen) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const size_t mark = ProgramLog().size();
            X("xdotool mousemove --window " + std::to_string(m_wnd) + " 5 5");
            screen.ClickTopRowPlayback();
            if (Eventually([&] { return LogHas("[Playback] Connect(", mark); }, 3s)) return true;
        }
        return false;
    }
    // A live-view child says how many frames a second it showed, ten seconds after its first.
    bool LiveViewPlays(size_t from) const {
        const std::string log = ProgramLog().substr(from);
        std::smatch m;
        return std::regex_search(log, m, std::regex(R"(/video\?\S*: ([0-9.]+) frames/s shown)")) &&
               std::stod(m[1].str()) >= 1.0;
    }
    // Figures for bench/streams/hostile_memory.py when it asks for them.
    void Note(const std::string& line) const {
        if (const char* path = std::getenv("KYL_HOSTILE_FIGURES")) {
            std::ofstream out(path, std::ios::app);
            out << line << "\n";
        }
    }
};

}  // namespace

TEST_F(HostileStreamEndToEnd, LiveViewAndPlaybackDropEachHostileStreamStaySmallAndPlayAfterwards) {
    ASSERT_NE(Launch(), 0u) << m_caller->Text() << ProgramLog();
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
    const int logId = kyltest::MakeOneLprLog(*m_sim);
    ASSERT_GT(logId, 0);
    const std::string db = m_dir + "data/RemoteLog.db";
    ASSERT_TRUE(Eventually([&] {
        return !kyltest::QueryRows(db,
                                   "SELECT id FROM logs WHERE category=3 AND log_id=" + std::to_string(logId))
                    .empty();
    })) << ProgramLog();
    std::this_thread::sleep_for(500ms);  // the row's first paint
    kyltest::CProgramScreen screen(Display(), m_wnd);
    ASSERT_TRUE(screen.Find()) << screen.Error();
    // The streams this test makes hostile are lost in the live views, and each loss is an
    // alarm row of its own above the LPR log: the list is searched for the log's plate, so its
    // row stays the top one.
    screen.SearchList(kylsim::CLogGenerator::PlateTextOf(logId));
    std::this_thread::sleep_for(1s);

    // Every recorder turns hostile; the first camera of the tree opens in view 0 (the
    // controllers, the first controller, its first door, the door's camera) and the top row's
    // recording is asked for.
    m_sim->Video()->SetHostileMode("", "", HostileMode::endlessPart);
    size_t mark = ProgramLog().size();
    const size_t opened = LogCount("Recv MsgType 0x000B0000 from Lumbox0");
    // (28 pixels lower for the tree's search bar above it.)
    DoubleClick(100, 139);
    DoubleClick(130, 176);
    DoubleClick(150, 213);
    DoubleClick(170, 250);
    ASSERT_TRUE(Eventually([&] { return LogCount("Recv MsgType 0x000B0000 from Lumbox0") > opened; }, 10s))
        << ProgramLog().substr(mark);

    struct STEP {
        HostileMode mode;
        const char* reason;
    } steps[] = {
        {HostileMode::endlessPart, "without a boundary"},
        {HostileMode::hugeJpeg, "60000 x 60000 pixels"},
        {HostileMode::randomBytes, "not an MJPEG stream"},
    };
    for (const STEP& s : steps) {
        SCOPED_TRACE(kylsim::HostileModeName(s.mode));
        m_sim->Video()->SetHostileMode("", "", s.mode);
        mark = ProgramLog().size();
        EXPECT_TRUE(RequestPlayback(screen)) << ProgramLog().substr(mark);
        // The child retries with its back-off (1, 2, 4 s); the player drops at once.
        EXPECT_TRUE(Eventually([&] { return Dropped("/recording?", s.reason, mark); }, 15s))
            << ProgramLog().substr(mark);
        EXPECT_TRUE(Eventually([&] { return Dropped("/video?", s.reason, mark); }, 15s))
            << ProgramLog().substr(mark);
    }

    // The window answers its caller meanwhile.
    m_caller->WriteStdin("title Still answering\n");
    EXPECT_TRUE(
        Eventually([&] { return WindowName(m_wnd).find("Still answering") != std::string::npos; }, 3s));

    // The peaks of the whole run so far, the program's (with the player) and each child's.
    const long programKb = PeakKb(m_programPid);
    EXPECT_GT(programKb, 0);
    EXPECT_LT(programKb, kMaxPeakKb);
    Note("program peak_rss_kb " + std::to_string(programKb));
    for (pid_t child : Children()) {
        const long kb = PeakKb(child);
        if (kb < 0) continue;  // a child replaced earlier
        EXPECT_LT(kb, kMaxPeakKb) << child;
        Note("child " + std::to_string(child) + " peak_rss_kb " + std::to_string(kb));
    }

    // The recorders behave again: the child reopens its camera after its back-off, and the
    // next playback request plays the recording.
    m_sim->Video()->SetHostileMode("", "", HostileMode::none);
    mark = ProgramLog().size();
    EXPECT_TRUE(RequestPlayback(screen)) << ProgramLog().substr(mark);
    EXPECT_TRUE(Eventually([&] { return screen.ReadFrameTime().has_value(); }, 15s, 100ms))
        << "no frame in the playback window\n"
        << ProgramLog().substr(mark);
    EXPECT_TRUE(Eventually([&] { return LiveViewPlays(mark); }, 25s, 200ms)) << ProgramLog().substr(mark);
    EXPECT_TRUE(Exit());
}
