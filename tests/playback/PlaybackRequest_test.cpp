// The playback request of a log, from the recorder's video-device record, and what of it reaches
// the module: the connect record is read back with its own field table, not the code's writer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <deque>

#include "playback/PlaybackRequest.h"
#include "tests/support/CaptureStderr.h"

namespace {

// Debug lines are read once, at the first: on before any test runs.
const bool kDebugLines = (::setenv("KYLMA_DEBUG", "1", 1), true);

// The connect record's fields read here, as offsets of the record layout.
struct FIELD {
    const char* name;
    size_t offset;
};
constexpr FIELD kCode{"command code", 8};
constexpr FIELD kSize{"size", 12};
constexpr FIELD kHostType{"host type", 24};
constexpr FIELD kPort{"port", 32};
constexpr FIELD kChannels{"channel count", 36};
constexpr size_t kAddressAt = 84;

int32_t Read(const QNSPRECORD& r, FIELD f) {
    int32_t v;
    std::memcpy(&v, r.data() + f.offset, 4);
    return v;
}

// A window whose module accepts every command and remembers each record.
class RecordingWindow : public CPlaybackHost {
public:
    std::vector<QNSPRECORD> sent;
    std::deque<uint32_t> posted;
    int Command(QNSPRECORD& r) override {
        sent.push_back(r);
        if (Read(r, kCode) == QNSP_CMD_CREATE) QnspSetPlayer(r, 9);
        return 1;
    }
    void Post(uint32_t m) override { posted.push_back(m); }
    void ShowLoading(bool) override {}
    void StartConnectTimer(int) override {}
    void StopConnectTimer() override {}
    void Invalidate() override {}
    uint32_t WindowHandle() const override { return 0x42; }
    QNSPRECT VideoArea() const override { return PlaybackVideoArea(320, 240); }
};

VIDEODEVICECOPY Recorder(int kind) {
    VIDEODEVICECOPY rec;
    rec.kind = static_cast<uint8_t>(kind);
    rec.address = "127.0.0.1";
    rec.user = "admin";
    rec.password = "dvr3pass";
    rec.ports[0] = 41000;  // live video, after the port swap
    rec.ports[1] = 6037;   // command
    rec.ports[2] = 6038;   // log view: where recordings are served
    rec.cameras.resize(3);
    return rec;
}

KYLPLAYBACKINFO Info(int camId) {
    KYLPLAYBACKINFO info;
    info.dvrId = 3;
    info.camId = camId;
    info.startTime = {2024, 2, 0, 29, 10, 30, 0, 0};
    return info;
}

}  // namespace

TEST(PlaybackRequest, ComesFromTheRecordersRecordAndItsCamera) {
    struct CASE {
        int camId;
        bool ok;
        int channel;
    } cases[] = {{0, true, 0}, {2, true, 2}, {3, false, -1}, {-1, false, -1}};
    for (const CASE& c : cases) {
        PLAYBACK_REQUEST r;
        ASSERT_EQ(BuildPlaybackRequest(Recorder(2), Info(c.camId), r), c.ok) << c.camId;
        if (!c.ok) continue;
        EXPECT_EQ(r.camera, c.channel);
        EXPECT_EQ(r.port, 6038);
        EXPECT_EQ(r.hostKind, 2);  // the device kind as it stands
        EXPECT_EQ(r.address, "127.0.0.1");
        EXPECT_EQ(r.password, "dvr3pass");
        EXPECT_EQ(r.start.day, 29);
        EXPECT_EQ(r.end.year, 0);  // no end: the window plays five minutes
    }
}

// Each recorder kind, from its record through the window's logic to the connect record: the
// module's host type by the window's table and the log-view port, or a refusal with nothing sent.
TEST(PlaybackRequest, ARecordersKindAndLogViewPortReachTheConnectRecord) {
    struct CASE {
        int kind;
        int32_t hostType;  // -1: refused
    } cases[] = {
        {0, 0},   // DVR
        {1, -1},  // video server
        {2, 1},   // IP camera
        {3, -1},  // compact DVR
        {6, 3},   // the table's two kinds no recorder record carries today
        {8, 6},  {254, -1},
    };
    for (const CASE& c : cases) {
        RecordingWindow win;
        CPlaybackCore core(win, 1, 2);
        core.OnMessage(kPlaybackMsgOpen);
        ASSERT_EQ(core.State(), PLAYBACK_IDLE);
        win.sent.clear();
        PLAYBACK_REQUEST request;
        ASSERT_TRUE(BuildPlaybackRequest(Recorder(c.kind), Info(2), request));
        bool accepted = false;
        const std::string log = kyltest::CaptureStderr([&] {
            accepted = core.Play(request);
            while (!win.posted.empty()) {
                const uint32_t m = win.posted.front();
                win.posted.pop_front();
                core.OnMessage(m);
            }
        });
        if (c.hostType < 0) {
            EXPECT_FALSE(accepted) << c.kind;
            EXPECT_TRUE(win.sent.empty()) << c.kind;
            EXPECT_NE(log.find("[Playback] Wrong HostType" + std::to_string(c.kind) + "!"), std::string::npos)
                << c.kind << ": " << log;
            EXPECT_EQ(core.State(), PLAYBACK_IDLE) << c.kind;
            continue;
        }
        EXPECT_TRUE(accepted) << c.kind;
        ASSERT_EQ(win.sent.size(), 1u) << c.kind;
        const QNSPRECORD& connect = win.sent[0];
        EXPECT_EQ(Read(connect, kCode), QNSP_CMD_CONNECT);
        EXPECT_EQ(Read(connect, kSize), 468);
        EXPECT_EQ(Read(connect, kHostType), c.hostType) << kHostType.name << ", kind " << c.kind;
        EXPECT_EQ(Read(connect, kPort), 6038) << kPort.name << ", kind " << c.kind;
        EXPECT_EQ(Read(connect, kChannels), 1);
        EXPECT_STREQ(reinterpret_cast<const char*>(connect.data() + kAddressAt), "127.0.0.1");
    }
}
