// Playback of an LPR log whose recorder speaks RTSP/H.264, in the running program: the
// operator clicks the log's "Playback" link and the playback window plays the recording over
// RTSP; its frames' time blocks, read from screenshots, start at the log's time less the five
// seconds the server puts before it and reach the log's own time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/EndToEndTest.h"
#include "tests/support/PlaybackScene.h"
#include "tests/support/ProgramScreen.h"
#include "tools/kylweb-sim/RtspServer.h"

using namespace std::chrono_literals;
using kyltest::Eventually;
using kyltest::MakeOneLprLog;
using kyltest::RecordedMs32;

namespace {

class RtspPlaybackEndToEnd : public kyltest::CPlaybackEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CPlaybackEndToEndTest::MakeScenario();
        sc.server.rtspVideo = true;
        return sc;
    }
    void SetUp() override {
        if (!kylsim::CRtspServer::Available()) GTEST_SKIP() << "built without the RTSP server library";
        CPlaybackEndToEndTest::SetUp();
    }
};

TEST_F(RtspPlaybackEndToEnd, AnLprLogsPlaybackLinkPlaysItsRtspRecordingAtTheLogsTime) {
    ASSERT_NE(Launch(), 0u) << m_caller->Text() << ProgramLog();
    ASSERT_TRUE(ResizeMain(1600, 1000));
    ASSERT_TRUE(Eventually([&] { return LogHas(std::string("Tree host(") + kHost0 + "): up"); }, 20s))
        << ProgramLog();
    ASSERT_TRUE(Eventually([&] { return LogHas("OnMsgUpdateHost(1, 0)"); }, 20s)) << ProgramLog();
    const int logId = MakeOneLprLog(*m_sim);
    ASSERT_GT(logId, 0);
    const int64_t createdMs = m_sim->LogCreatedMs(0, kylsim::LogCategory::lpr, logId);
    const std::string db = m_dir + "data/RemoteLog.db";
    ASSERT_TRUE(Eventually([&] {
        return !kyltest::QueryRows(db,
                                   "SELECT id FROM logs WHERE category=3 AND log_id=" + std::to_string(logId))
                    .empty();
    })) << ProgramLog();
    std::this_thread::sleep_for(500ms);  // the row's first paint

    kyltest::CProgramScreen screen(Display(), m_wnd);
    ASSERT_TRUE(screen.Find()) << screen.Error();
    const size_t mark = ProgramLog().size();
    screen.ClickTopRowPlayback();
    ASSERT_TRUE(Eventually(
        [&] { return LogHas("[Playback] Connect(", mark) || LogHas("OnLogPlayback Fail!", mark); }, 10s))
        << ProgramLog().substr(mark);
    EXPECT_FALSE(LogHas("OnLogPlayback Fail!", mark)) << ProgramLog().substr(mark);

    const uint32_t logTime = RecordedMs32(createdMs);
    std::optional<uint32_t> first;
    ASSERT_TRUE(Eventually([&] { return (first = screen.ReadFrameTime()).has_value(); }, 10s, 20ms))
        << "no frame in the playback window\n"
        << ProgramLog().substr(mark);
    // Fed by the recorder's RTSP side: its MJPEG recordings port served nothing.
    EXPECT_GE(m_sim->Rtsp()->Feeds(), 1);
    EXPECT_EQ(m_sim->Video()->RecordingsServed(), 0u);
    EXPECT_LE(std::abs(int32_t(*first - (logTime - 5000))), 1000) << *first << " vs " << logTime;
    std::optional<uint32_t> at;
    EXPECT_TRUE(Eventually(
        [&] {
            at = screen.ReadFrameTime();
            return at && std::abs(int32_t(*at - logTime)) <= 1000;
        },
        12s, 100ms))
        << (at ? std::to_string(int32_t(*at - logTime)) : std::string("no frame"));
    if (const char* shots = std::getenv("KYL_PLAYBACK_SHOTS"))
        X("import -window " + kyltest::Hex(m_wnd) + " " + std::string(shots) + "/playback-rtsp-playing.png");
    EXPECT_TRUE(Exit());
}

}  // namespace
