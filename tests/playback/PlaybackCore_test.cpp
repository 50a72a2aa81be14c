// The playback window's logic against a module told to succeed, refuse, time out or drop, and
// the window's messages run in the order they were posted.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "playback/PlaybackCore.h"

namespace {

enum class Mode { succeed, refuseConnect, timeout, drop, dropBeforeOk, errorCode, refusePlay };

// Copies four bytes out instead of casting the pointer, because the record is a plain byte buffer.
// There is no bounds check: at + 4 must lie within the record.
int32_t Get32(const QNSPRECORD& r, size_t at) {
    int32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}

class FakeWindow : public CPlaybackHost {
public:
    Mode mode = Mode::succeed;
    bool releaseOk = true;
    uint64_t nextPlayer = 100;
    int32_t nextConnection = 7;
    std::vector<int32_t> sent;  // command codes in order
    std::vector<QNSPRECORD> connects, plays;
    std::vector<uint64_t> released;
    std::deque<uint32_t> posted;
    std::deque<PLAYBACKEVENT> events;  // what the module will report
    bool loading = false;
    int timerMs = 0;
    int64_t now = 1000;
    int failureChanges = 0;
    bool pauseOk = true;

    int Command(QNSPRECORD& r) override {
        const int32_t code = Get32(r, 8);
        sent.push_back(code);
        switch (code) {
            case QNSP_CMD_CREATE: QnspSetPlayer(r, nextPlayer++); return 1;
            case QNSP_CMD_RELEASE:
                if (!releaseOk) return 0;
                released.push_back(QnspPlayerOf(r));
                return 1;
            case QNSP_CMD_CONNECT:
                connects.push_back(r);
                if (mode == Mode::refuseConnect) return 0;
                QnspSetConnection(r, nextConnection);
                if (mode == Mode::succeed || mode == Mode::drop || mode == Mode::refusePlay)
                    Report(QnspPlayerOf(r), QNSP_CONNECT_OK);
                if (mode == Mode::errorCode) Report(QnspPlayerOf(r), 403);
                if (mode == Mode::dropBeforeOk) Report(QnspPlayerOf(r), QNSP_CONNECT_DISCONNECT);
                return 1;
            case QNSP_CMD_PAUSE: return pauseOk ? 1 : 0;
            case QNSP_CMD_PLAY:
                plays.push_back(r);
                if (mode == Mode::refusePlay) return 0;
                if (mode == Mode::drop) Report(QnspPlayerOf(r), QNSP_CONNECT_DISCONNECT);
                return 1;
            default: return 1;
        }
    }
    void Report(uint64_t player, int32_t state) {
        PLAYBACKEVENT e;
        e.event.code = kQnspEventConnection;
        e.event.player = player;
        e.event.context = 1;
        e.event.state = state;
        events.push_back(e);
    }
    void Post(uint32_t m) override { posted.push_back(m); }
    void ShowLoading(bool show) override { loading = show; }
    void StartConnectTimer(int ms) override { timerMs = ms; }
    void StopConnectTimer() override { timerMs = 0; }
    void Invalidate() override {}
    uint32_t WindowHandle() const override { return 0x1234; }
    QNSPRECT VideoArea() const override { return PlaybackVideoArea(400, 300); }
    void FailureChanged() override { ++failureChanges; }
    int64_t NowMs() const override { return now; }
};

QNSPSYSTEMTIME TimeAt(const QNSPRECORD& play, size_t at) {
    QNSPSYSTEMTIME t;
    std::memcpy(&t, play.data() + at, 16);
    return t;
}

// Leaves the end time unset, so the core has to supply one. The start lies 90 seconds before the
// end of a year, which makes a default end of five minutes later cross into the next.
PLAYBACK_REQUEST Request(int kind = 8) {
    PLAYBACK_REQUEST r;
    r.address = "127.0.0.1";
    r.port = 6036;
    r.loginId = "admin";
    r.password = "pw";
    r.hostKind = kind;
    r.camera = 2;
    r.start = {2024, 12, 0, 31, 23, 58, 30, 0};
    return r;
}

class PlaybackCoreTest : public ::testing::Test {
protected:
    FakeWindow win;
    // Members are built in the order they are declared, so win must stay above core, which is
    // handed it on construction.
    CPlaybackCore core{win, 1, 2};

    // Runs posted messages and module reports until neither is left.
    void Pump() {
        // Posted messages go first, and an event is delivered only when no message waits. One item
        // is taken per round because handling it may queue more of either kind.
        while (!win.posted.empty() || !win.events.empty()) {
            if (!win.posted.empty()) {
                // Copied and removed before the call, since the handler may post to this same
                // queue.
                const uint32_t m = win.posted.front();
                win.posted.pop_front();
                core.OnMessage(m);
            } else {
                const PLAYBACKEVENT e = win.events.front();
                win.events.pop_front();
                core.OnEvent(e);
            }
        }
    }
    // Brings the core to the idle state from which a request is taken. Tests that look at the
    // commands of a later step clear win.sent after this.
    void Open() {
        win.Post(kPlaybackMsgOpen);
        Pump();
        ASSERT_EQ(core.State(), PLAYBACK_IDLE);
    }
};

}  // namespace

TEST(PlaybackCoreHelpers, HostTypesVideoAreaAndTimes) {
    const std::pair<int, int> kinds[] = {{0, 0}, {2, 1}, {6, 3}, {8, 6}, {1, -1}, {3, -1}, {254, -1}};
    for (auto [kind, type] : kinds) EXPECT_EQ(PlaybackHostType(kind), type) << kind;
    const QNSPRECT a = PlaybackVideoArea(400, 300);
    EXPECT_EQ(a.top, 20);
    EXPECT_EQ(a.right, 400);
    EXPECT_EQ(a.bottom, 300 - 4 - kPlaybackControlsHeight);
    // Five minutes past the last minutes of a year run into the next.
    const QNSPSYSTEMTIME t = PlaybackAddMinutes({2024, 12, 0, 31, 23, 58, 30, 250}, 5);
    EXPECT_EQ(PlaybackTimeText(t), "20250101000330250");
}

TEST_F(PlaybackCoreTest, ARequestConnectsThenPlaysWithTheEndDefaulted) {
    Open();
    ASSERT_TRUE(core.Play(Request()));
    EXPECT_TRUE(win.loading);
    // Setting the mode after Play still works because Play only posts a message; the connect
    // command goes out when Pump runs it.
    win.mode = Mode::timeout;  // nothing reported yet: the window waits without blocking
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_CONNECTING);
    EXPECT_EQ(win.timerMs, kPlaybackConnectTimeoutMs);
    EXPECT_TRUE(win.loading);
    ASSERT_EQ(win.connects.size(), 1u);
    EXPECT_EQ(Get32(win.connects[0], 24), 6);  // host kind 8 is module type 6
    EXPECT_EQ(Get32(win.connects[0], 32), 6036);
    // The connection comes.
    win.Report(core.Player(), QNSP_CONNECT_CODEC_TOO_OLD);  // taken like CONNECT_OK
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_PLAYING);
    EXPECT_FALSE(win.loading);
    EXPECT_EQ(win.timerMs, 0);
    ASSERT_EQ(win.plays.size(), 1u);
    // The fake wrote 7 into the connect record, so finding it here shows that the core took the
    // identifier from that answer.
    EXPECT_EQ(Get32(win.plays[0], 24), 7);  // the connection identifier
    EXPECT_EQ(Get32(win.plays[0], 28), 2);
    QNSPSYSTEMTIME end;
    // The end time is 16 bytes at offset 64. The start of 23:58:30.000 plus five minutes gives
    // 00:03:30.000 on 1 January 2025.
    std::memcpy(&end, win.plays[0].data() + 64, 16);
    EXPECT_EQ(PlaybackTimeText(end), "20250101000330000");
}

// Every failure ends in a fresh player without the operator waiting out the timer (only the
// recorder that never answers takes it), and the next request plays on that player.
TEST_F(PlaybackCoreTest, AfterEachFailureTheNextRequestPlaysOnAFreshPlayer) {
    struct CASE {
        const char* name;
        Mode mode;
        int32_t stateBeforeRecovery;
        bool timer;             // the failure comes from the connect timer
        PLAYBACKREASON reason;  // what the pane says
    } cases[] = {
        {"connect refused", Mode::refuseConnect, PLAYBACK_CONNECT_REFUSED, false, PLAYBACKREASON::refused},
        {"no answer", Mode::timeout, PLAYBACK_TIMED_OUT, true, PLAYBACKREASON::timedOut},
        {"disconnect while playing", Mode::drop, PLAYBACK_DISCONNECTED, false, PLAYBACKREASON::disconnected},
        {"disconnect before CONNECT_OK", Mode::dropBeforeOk, PLAYBACK_DISCONNECTED, false,
         PLAYBACKREASON::disconnected},
        {"error code before CONNECT_OK", Mode::errorCode, PLAYBACK_TIMED_OUT, false, PLAYBACKREASON::refused},
        {"play refused", Mode::refusePlay, PLAYBACK_TIMED_OUT, false, PLAYBACKREASON::refused},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow w;
        CPlaybackCore p(w, 1, 2);
        p.OnMessage(kPlaybackMsgOpen);
        const uint64_t first = p.Player();
        w.mode = c.mode;
        ASSERT_TRUE(p.Play(Request()));
        // Run the push and the module's reports, but not the recovery yet.
        p.OnMessage(w.posted.front());
        w.posted.pop_front();
        while (!w.events.empty() && w.posted.empty()) {
            p.OnEvent(w.events.front());
            w.events.pop_front();
        }
        if (c.timer) {
            w.timerMs = 0;  // the single-shot timer has fired
            p.OnConnectTimer();
        }
        EXPECT_EQ(p.State(), c.stateBeforeRecovery);
        EXPECT_EQ(p.Failure().reason, c.reason);
        EXPECT_GT(w.failureChanges, 0);
        EXPECT_FALSE(w.loading);
        EXPECT_EQ(w.timerMs, 0);  // nothing left to wait for
        while (!w.posted.empty()) {
            const uint32_t m = w.posted.front();
            w.posted.pop_front();
            p.OnMessage(m);
        }
        EXPECT_EQ(p.State(), PLAYBACK_IDLE);
        EXPECT_NE(p.Player(), first);
        // The next request plays.
        w.mode = Mode::succeed;
        w.connects.clear();
        ASSERT_TRUE(p.Play(Request()));
        while (!w.posted.empty() || !w.events.empty()) {
            if (!w.posted.empty()) {
                const uint32_t m = w.posted.front();
                w.posted.pop_front();
                p.OnMessage(m);
            } else {
                p.OnEvent(w.events.front());
                w.events.pop_front();
            }
        }
        EXPECT_EQ(p.State(), PLAYBACK_PLAYING);
        EXPECT_EQ(p.Failure().reason, PLAYBACKREASON::none);  // a new request clears the reason
        ASSERT_EQ(w.connects.size(), 1u);
        EXPECT_EQ(QnspPlayerOf(w.connects[0]), p.Player());
        EXPECT_FALSE(w.loading);
    }
}

// A player the module would not release is set aside: the request plays on a fresh player,
// the old one's late events change nothing, and it is released at a later close.
TEST_F(PlaybackCoreTest, ARefusedReleaseCostsNoPlayback) {
    Open();
    ASSERT_TRUE(core.Play(Request()));
    Pump();
    ASSERT_EQ(core.State(), PLAYBACK_PLAYING);
    const uint64_t kept = core.Player();
    win.releaseOk = false;
    win.plays.clear();
    ASSERT_TRUE(core.Play(Request(0)));
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_PLAYING);
    EXPECT_NE(core.Player(), kept);
    ASSERT_EQ(win.plays.size(), 1u);
    EXPECT_EQ(QnspPlayerOf(win.plays[0]), core.Player());
    EXPECT_TRUE(core.HoldsPlayer());
    win.Report(kept, QNSP_CONNECT_DISCONNECT);
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_PLAYING);
    // Refused again at this close: still set aside, and the window still plays.
    ASSERT_TRUE(core.Play(Request()));
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_PLAYING);
    // The module lets go: the next close releases the current player and both set aside.
    win.releaseOk = true;
    win.released.clear();
    core.OnMessage(kPlaybackMsgClose);
    EXPECT_EQ(core.State(), PLAYBACK_NONE);
    EXPECT_EQ(win.released.size(), 3u);
    EXPECT_EQ(win.released.front(), kept);
    EXPECT_FALSE(core.HoldsPlayer());
}

TEST_F(PlaybackCoreTest, ASecondRequestReplacesTheFirstAndLateEventsOfTheOldPlayerAreIgnored) {
    Open();
    // Leaves both connects unanswered, so the test decides when each player's reports arrive.
    win.mode = Mode::timeout;
    ASSERT_TRUE(core.Play(Request()));
    Pump();
    const uint64_t old = core.Player();
    ASSERT_EQ(core.State(), PLAYBACK_CONNECTING);
    PLAYBACK_REQUEST second = Request(0);
    second.camera = 3;
    ASSERT_TRUE(core.Play(second));
    Pump();
    EXPECT_NE(core.Player(), old);
    EXPECT_EQ(core.State(), PLAYBACK_CONNECTING);
    EXPECT_EQ(core.Request().camera, 3);
    // The first player's late CONNECT_OK and DISCONNECT change nothing.
    win.Report(old, QNSP_CONNECT_OK);
    win.Report(old, QNSP_CONNECT_DISCONNECT);
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_CONNECTING);
    EXPECT_TRUE(win.plays.empty());
    // The second's own CONNECT_OK plays it.
    win.Report(core.Player(), QNSP_CONNECT_OK);
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_PLAYING);
    // Offset 28 is the camera: 3 belongs to the second request, while the first asked for 2.
    EXPECT_EQ(Get32(win.plays.at(0), 28), 3);
}

TEST_F(PlaybackCoreTest, RefusalsLeaveNothingBehind) {
    // A host kind the module cannot play: refused before anything is sent, loading hidden.
    Open();
    win.sent.clear();
    win.loading = true;
    EXPECT_FALSE(core.Play(Request(1)));
    EXPECT_FALSE(win.loading);
    EXPECT_TRUE(win.sent.empty());
    EXPECT_TRUE(win.posted.empty());
    // The pane still says why, and of which request.
    EXPECT_EQ(core.Failure().reason, PLAYBACKREASON::notPlayable);
    EXPECT_EQ(core.Asked().hostKind, 1);
}

TEST(PlaybackFailures, ModuleErrorsMapToTheReasonsTheOperatorReads) {
    const std::pair<int32_t, PLAYBACKFAILURE> cases[] = {
        {401, {PLAYBACKREASON::refused, 0}},     {403, {PLAYBACKREASON::refused, 0}},
        {404, {PLAYBACKREASON::noRecording, 0}}, {-28, {PLAYBACKREASON::timedOut, 0}},
        {-7, {PLAYBACKREASON::unreachable, 0}},  {500, {PLAYBACKREASON::recorderError, 500}},
        {3, {PLAYBACKREASON::recorderError, 3}},
    };
    for (const auto& [state, want] : cases) {
        SCOPED_TRACE(state);
        EXPECT_EQ(PlaybackFailureOfError(state), want);
    }
    // Every reason has its text; only the recorder's error takes a number.
    for (PLAYBACKREASON r : {PLAYBACKREASON::refused, PLAYBACKREASON::timedOut, PLAYBACKREASON::noRecording,
                             PLAYBACKREASON::disconnected, PLAYBACKREASON::recorderError,
                             PLAYBACKREASON::unreachable, PLAYBACKREASON::notPlayable}) {
        EXPECT_EQ(std::string(PlaybackFailureKey(r)).rfind("IDS_PLAYBACK_", 0), 0u);
        EXPECT_EQ(std::string(PlaybackFailureEnglish(r)).find("%d") != std::string::npos,
                  r == PLAYBACKREASON::recorderError);
    }
}

// The recorder refuses, the operator presses Retry once it is cleared: the same request, with
// its range as asked, goes out again on a fresh player and plays.
TEST_F(PlaybackCoreTest, RetryAsksForTheSameRequestAgainAndPlays) {
    EXPECT_FALSE(core.Retry());  // nothing asked yet
    Open();
    win.mode = Mode::errorCode;
    PLAYBACK_REQUEST asked = Request();
    asked.caption.server = "Site 1";
    ASSERT_TRUE(core.Play(asked));
    Pump();
    ASSERT_EQ(core.Failure().reason, PLAYBACKREASON::refused);
    ASSERT_EQ(core.State(), PLAYBACK_IDLE);  // recovered: a fresh player waits
    win.mode = Mode::succeed;
    win.connects.clear();
    win.plays.clear();
    ASSERT_TRUE(core.Retry());
    EXPECT_EQ(core.Failure().reason, PLAYBACKREASON::none);
    EXPECT_TRUE(win.loading);
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_PLAYING);
    EXPECT_EQ(core.Request().caption.server, "Site 1");
    ASSERT_EQ(win.connects.size(), 1u);
    EXPECT_EQ(Get32(win.connects[0], 24), 6);
    ASSERT_EQ(win.plays.size(), 1u);
    EXPECT_EQ(PlaybackTimeText(TimeAt(win.plays[0], 32)), "20241231235830000");
    EXPECT_EQ(PlaybackTimeText(TimeAt(win.plays[0], 64)), "20250101000330000");
}

// Pause holds the position, resume and the steps play from it on the same connection, and
// every seek is held to the range.
TEST_F(PlaybackCoreTest, PauseResumeAndStepsPlayFromThePositionWithinTheRange) {
    Open();
    ASSERT_TRUE(core.Play(Request()));
    Pump();
    ASSERT_EQ(core.State(), PLAYBACK_PLAYING);
    EXPECT_EQ(core.RangeMs(), 5 * 60000);
    win.now += 12000;
    EXPECT_EQ(core.PositionMs(), 12000);
    win.sent.clear();
    ASSERT_TRUE(core.Pause());
    EXPECT_EQ(win.sent, std::vector<int32_t>{QNSP_CMD_PAUSE});
    win.now += 60000;  // paused: the position stays
    EXPECT_EQ(core.PositionMs(), 12000);
    EXPECT_FALSE(core.Pause());
    win.plays.clear();
    ASSERT_TRUE(core.Resume());
    ASSERT_EQ(win.plays.size(), 1u);
    EXPECT_EQ(Get32(win.plays[0], 24), 7);  // the same connection
    EXPECT_EQ(PlaybackTimeText(TimeAt(win.plays[0], 32)), "20241231235842000");
    EXPECT_FALSE(core.Paused());
    win.now += 3000;
    ASSERT_TRUE(core.Step(-kPlaybackStepMs));
    EXPECT_EQ(PlaybackTimeText(TimeAt(win.plays.back(), 32)), "20241231235835000");
    EXPECT_EQ(core.PositionMs(), 5000);
    // Held to the range at both ends; the end time stays the request's.
    ASSERT_TRUE(core.Step(-kPlaybackStepMs));
    EXPECT_EQ(core.PositionMs(), 0);
    ASSERT_TRUE(core.Seek(10 * 60000));
    EXPECT_EQ(core.PositionMs(), core.RangeMs());
    EXPECT_EQ(PlaybackTimeText(TimeAt(win.plays.back(), 64)), "20250101000330000");
    // Time runs on past the end: the position stays at it.
    win.now += 5000;
    EXPECT_EQ(core.PositionMs(), core.RangeMs());
    // A seek the module refuses is a failure the pane shows, and the player is renewed.
    win.mode = Mode::refusePlay;
    EXPECT_FALSE(core.Seek(1000));
    EXPECT_EQ(core.Failure().reason, PLAYBACKREASON::refused);
    Pump();
    EXPECT_EQ(core.State(), PLAYBACK_IDLE);
    EXPECT_FALSE(core.Pause());  // nothing plays
}

TEST(PlaybackTimeline, BarValuesPositionsAndClock) {
    const int64_t range = 5 * 60000;
    struct CASE {
        int64_t position;
        int value;
    } cases[] = {{0, 0}, {range, 1000}, {range / 2, 500}, {-5000, 0}, {range + 1, 1000}, {149, 0}, {150, 1}};
    for (const CASE& c : cases)
        EXPECT_EQ(PlaybackBarValue(c.position * 1, range, 1000), c.value) << c.position;
    EXPECT_EQ(PlaybackBarPosition(500, 1000, range), range / 2);
    EXPECT_EQ(PlaybackBarPosition(-3, 1000, range), 0);
    EXPECT_EQ(PlaybackBarPosition(1200, 1000, range), range);
    // An empty range or bar is all zero, never a division by zero.
    EXPECT_EQ(PlaybackBarValue(100, 0, 1000), 0);
    EXPECT_EQ(PlaybackBarPosition(100, 0, range), 0);
    EXPECT_EQ(PlaybackRangeMs({2024, 12, 0, 31, 23, 59, 0, 0}, {2024, 12, 0, 31, 23, 58, 0, 0}), 0);
    EXPECT_EQ(PlaybackRangeMs({2024, 2, 0, 28, 23, 59, 0, 0}, {2024, 3, 0, 1, 0, 1, 0, 0}),
              86400000 + 120000);
    EXPECT_EQ(PlaybackClockText({2024, 12, 0, 31, 23, 58, 30, 0}, 95000), "00:00:05");
}

TEST(PlaybackTimeline, CaptionNamesWhatIsKnownInOrder) {
    PLAYBACKCAPTION c{"Site 1", "Gate camera", "2024-12-31 23:58:35", "LPR / Plate read"};
    EXPECT_EQ(PlaybackCaptionText(c),
              "Site 1 \u00B7 Gate camera \u00B7 2024-12-31 23:58:35 \u00B7 LPR / Plate read");
    c.camera.clear();
    c.kind.clear();
    EXPECT_EQ(PlaybackCaptionText(c), "Site 1 \u00B7 2024-12-31 23:58:35");
    EXPECT_EQ(PlaybackCaptionText({}), "");
}

TEST_F(PlaybackCoreTest, QueriesAreAnsweredWithTheCurrentConnectionAndBlock) {
    Open();
    ASSERT_TRUE(core.Play(Request()));
    Pump();
    PLAYBACKEVENT q;
    q.event.code = kQnspEventQuery;
    q.event.player = core.Player();
    q.event.context = 1;
    q.event.answer = 1;
    q.block.fill(0xAB);
    win.sent.clear();
    core.OnEvent(q);
    q.event.answer = 0;  // not asked for: no answer
    core.OnEvent(q);
    q.event.answer = 1;
    q.event.context = 0;  // no context: ignored
    core.OnEvent(q);
    // Three queries went in and one command came out: only the first had both an answer asked for
    // and a context.
    ASSERT_EQ(win.sent, std::vector<int32_t>{QNSP_CMD_QUERYEVENTS});
}
