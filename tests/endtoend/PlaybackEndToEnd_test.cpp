// Playback of an LPR log in the running program: the operator clicks the "Playback" link of the
// log's row in the log-list module's window (a real click on the private Xvfb server), and the
// playback window plays the recorder's video of the log: its frames' time blocks, read from
// screenshots of the window, start at the log's time less the five seconds the server puts
// before it and reach the log's own time.
#include <time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"
#include "tests/support/PlaybackScene.h"
#include "tests/support/ProgramScreen.h"
#include "tools/kylweb-sim/VideoStream.h"

using namespace std::chrono_literals;
using kyltest::Eventually;
using kyltest::MakeOneLprLog;
using kyltest::RecordedMs32;

namespace {

class PlaybackEndToEnd : public kyltest::CPlaybackEndToEndTest {
protected:
    // The program up, one LPR log in its list as the top row; the log's recorded time.
    uint32_t LaunchWithOneLprLog() {
        if (Launch() == 0) return 0;
        if (!ResizeMain(1600, 1000)) return 0;
        if (!Eventually([&] { return LogHas(std::string("Tree host(") + kHost0 + "): up"); }, 20s)) return 0;
        if (!Eventually([&] { return LogHas("OnMsgUpdateHost(1, 0)"); }, 20s)) return 0;
        const int logId = MakeOneLprLog(*m_sim);
        const int64_t createdMs = m_sim->LogCreatedMs(0, kylsim::LogCategory::lpr, logId);
        if (logId <= 0 || createdMs <= 0) return 0;
        const std::string db = m_dir + "data/RemoteLog.db";
        if (!Eventually([&] {
                return !kyltest::QueryRows(
                            db, "SELECT id FROM logs WHERE category=3 AND log_id=" + std::to_string(logId))
                            .empty();
            }))
            return 0;
        std::this_thread::sleep_for(500ms);  // the row's first paint
        return RecordedMs32(createdMs);
    }
    // The first frame time that shows within the time, and its distance from want.
    bool PlaysFrom(const kyltest::CProgramScreen& screen, uint32_t want, std::string& why) {
        std::optional<uint32_t> first;
        if (!Eventually([&] { return (first = screen.ReadFrameTime()).has_value(); }, 10s, 20ms)) {
            why = "no frame in the playback window";
            return false;
        }
        why = std::to_string(int32_t(*first - want)) + " ms from the asked start";
        return std::abs(int32_t(*first - want)) <= 1000;
    }
};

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

// The link's playback carries its log: the caption over the video names the server, the
// recorder's camera, the log's time and its kind, as the window shows it.
TEST_F(PlaybackEndToEnd, APlaybackLinkPlaysUnderItsLogsCaption) {
    const uint32_t logTime = LaunchWithOneLprLog();
    ASSERT_NE(logTime, 0u) << ProgramLog();
    kyltest::CProgramScreen screen(Display(), m_wnd);
    ASSERT_TRUE(screen.Find()) << screen.Error();
    const size_t mark = ProgramLog().size();
    screen.ClickTopRowPlayback();
    std::string why;
    EXPECT_TRUE(PlaysFrom(screen, logTime - 5000, why)) << why << "\n" << ProgramLog().substr(mark);
    const std::string log = ProgramLog().substr(mark);
    const size_t at = log.find("[Playback] Caption: ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string caption = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(caption.find("Site 0"), std::string::npos) << caption;
    EXPECT_NE(caption.find("LPR / "), std::string::npos) << caption;
    // The recorder and its camera, by their names in the device list.
    EXPECT_TRUE(caption.find("DVR ") != std::string::npos || caption.find("Recorder ") != std::string::npos ||
                caption.find("IP Camera ") != std::string::npos)
        << caption;
    // The log's own time as the list shows it: its date at least.
    const time_t created = time_t(
        (m_sim->LogCreatedMs(0, kylsim::LogCategory::lpr, m_sim->LastLogId(0, kylsim::LogCategory::lpr))) /
        1000);
    tm local{};
    localtime_r(&created, &local);
    char date[40];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    EXPECT_NE(caption.find(date), std::string::npos) << caption;
    if (const char* shots = std::getenv("KYL_PLAYBACK_SHOTS"))
        X("import -window " + kyltest::Hex(m_wnd) + " " + std::string(shots) + "/playback-link-caption.png");
    EXPECT_TRUE(Exit());
}

// A recorder that refuses: the pane says so in words, and Retry, once the recorder is well,
// plays the same request from its start.
TEST_F(PlaybackEndToEnd, ARefusedRecordingShowsItsReasonAndRetryPlaysIt) {
    const uint32_t logTime = LaunchWithOneLprLog();
    ASSERT_NE(logTime, 0u) << ProgramLog();
    kyltest::CProgramScreen screen(Display(), m_wnd);
    ASSERT_TRUE(screen.Find()) << screen.Error();
    m_sim->Video()->SetRecordingFault("", "", kylsim::RecordingFault::refuse);
    const size_t mark = ProgramLog().size();
    screen.ClickTopRowPlayback();
    ASSERT_TRUE(Eventually(
        [&] { return LogHas("[Playback] Failure: The recorder refused the playback.", mark); }, 10s))
        << ProgramLog().substr(mark);
    EXPECT_FALSE(screen.ReadFrameTime().has_value());
    if (const char* shots = std::getenv("KYL_PLAYBACK_SHOTS"))
        X("import -window " + kyltest::Hex(m_wnd) + " " + std::string(shots) + "/playback-link-refused.png");
    m_sim->Video()->SetRecordingFault("", "", kylsim::RecordingFault::none);
    const size_t retried = ProgramLog().size();
    screen.ClickPlaybackRetry();
    ASSERT_TRUE(Eventually([&] { return LogHas("[Playback] Connect(", retried); }, 5s))
        << "Retry asked nothing\n"
        << ProgramLog().substr(retried);
    std::string why;
    EXPECT_TRUE(PlaysFrom(screen, logTime - 5000, why)) << why << "\n" << ProgramLog().substr(retried);
    EXPECT_TRUE(Exit());
}

}  // namespace
