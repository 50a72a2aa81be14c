// Playback of an LPR log in the running program: the operator clicks the "Playback" link of the
// log's row in the log-list module's window (a real click on the private Xvfb server), and the
// playback window plays the recorder's video of the log: its frames' time blocks, read from
// screenshots of the window, start at the log's time less the five seconds the server puts
// before it and reach the log's own time.
#include <time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"
#include "tests/support/PlaybackScene.h"
#include "tests/support/ProgramScreen.h"

using namespace std::chrono_literals;
using kyltest::Eventually;
using kyltest::MakeOneLprLog;
using kyltest::RecordedMs32;

namespace {

class PlaybackEndToEnd : public kyltest::CPlaybackEndToEndTest {};

TEST_F(PlaybackEndToEnd, AnLprLogsPlaybackLinkPlaysTheRecordingOfItsTime) {
    ASSERT_NE(Launch(), 0u) << m_caller->Text() << ProgramLog();
    // Wide enough for every column of the log list, the links at the right end.
    ASSERT_TRUE(ResizeMain(1600, 1000));
    ASSERT_TRUE(Eventually([&] { return LogHas(std::string("Tree host(") + kHost0 + "): up"); }, 20s))
        << ProgramLog();
    // The recorders are in the tree (playback looks the log's recorder up there).
    ASSERT_TRUE(Eventually([&] { return LogHas("OnMsgUpdateHost(1, 0)"); }, 20s)) << ProgramLog();

    // One LPR log, then quiet: it is the newest, so the top row of the list.
    const int logId = MakeOneLprLog(*m_sim);
    ASSERT_GT(logId, 0);
    const int64_t createdMs = m_sim->LogCreatedMs(0, kylsim::LogCategory::lpr, logId);
    ASSERT_GT(createdMs, 0);
    // In the list with its plate.
    const std::string db = m_dir + "data/RemoteLog.db";
    ASSERT_TRUE(Eventually([&] {
        return !kyltest::QueryRows(db, "SELECT id FROM logs WHERE category=3 AND log_id=" +
                                           std::to_string(logId) + " AND hex(substr(plate,1,2))='FFD8'")
                    .empty();
    })) << ProgramLog();
    std::this_thread::sleep_for(500ms);  // the row's first paint

    if (const char* shots = std::getenv("KYL_PLAYBACK_SHOTS"))
        X("import -window " + kyltest::Hex(m_wnd) + " " + std::string(shots) + "/playback-link-before.png");
    kyltest::CProgramScreen screen(Display(), m_wnd);
    ASSERT_TRUE(screen.Find()) << screen.Error();
    const size_t mark = ProgramLog().size();
    screen.ClickTopRowPlayback();
    ASSERT_TRUE(Eventually(
        [&] { return LogHas("[Playback] Connect(", mark) || LogHas("OnLogPlayback Fail!", mark); }, 10s))
        << ProgramLog().substr(mark);
    EXPECT_FALSE(LogHas("OnLogPlayback Fail!", mark)) << ProgramLog().substr(mark);

    // The first frame that shows is the start of the log's recording: five seconds before it.
    const uint32_t logTime = RecordedMs32(createdMs);
    std::optional<uint32_t> first;
    ASSERT_TRUE(Eventually([&] { return (first = screen.ReadFrameTime()).has_value(); }, 10s, 20ms))
        << "no frame in the playback window\n"
        << ProgramLog().substr(mark);
    EXPECT_LE(std::abs(int32_t(*first - (logTime - 5000))), 1000) << *first << " vs " << logTime;
    // Played on in real time, it reaches the log's own moment.
    std::optional<uint32_t> at;
    EXPECT_TRUE(Eventually(
        [&] {
            at = screen.ReadFrameTime();
            return at && std::abs(int32_t(*at - logTime)) <= 1000;
        },
        12s, 100ms))
        << (at ? std::to_string(int32_t(*at - logTime)) : std::string("no frame"));
    if (const char* shots = std::getenv("KYL_PLAYBACK_SHOTS"))
        X("import -window " + kyltest::Hex(m_wnd) + " " + std::string(shots) + "/playback-link-playing.png");
    EXPECT_TRUE(Exit());
}

}  // namespace
