// RTSP/H.264 recorders of the simulator read through the FFmpeg reader: live frames carry the
// wall clock and their camera, recordings their recorded time from start to end; the digest
// log-in is checked (also one whose password needs escaping in a URL), and a stopped camera
// ends its open stream and refuses new ones until it is back; a recorder whose picture never
// ends is dropped at the reader's cap.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>

#include "tests/support/EndlessNalRecorder.h"
#include "tools/kylweb-sim/RtspServer.h"
#include "tools/kylweb-sim/Scenario.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/CameraBlocks.h"
#include "video/MjpegPartReader.h"
#include "video/TimeBlocks.h"
#include "video/VideoStreamReader.h"

using namespace kylvideo;
using Read = CVideoStreamReader::Read;

namespace {

// One entry of the simulator's device list. The id is the number that comes back in the camera
// mark of a picture, which ties a frame to its recorder.
struct Recorder {
    std::string user, password, command;
    int id = 0, port = 0, viewlogPort = 0;
};

// Reads the log-in and ports from the list a client would get, because the ports are not known
// beforehand. An index past the end gives a null JSON value and so empty strings and zeros, not an
// error.
Recorder RecorderAt(kylsim::CSimulator& sim, int index) {
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][index];
    return {d["username"].asString(), d["password"].asString(), d["rtsp_command"].asString(),
            d["dvr_id"].asInt(),      d["rtsp_port"].asInt(),   d["viewlog_port"].asInt()};
}

std::string Base(int port) { return "rtsp://127.0.0.1:" + std::to_string(port); }

// A view into the frame's own buffer, not a copy: it must not be used after the frame is refilled
// or destroyed. The final 4 is the number of bytes per pixel.
PIXELS Pixels(VIDEOFRAME& f) { return {f.bgra.data(), f.width, f.height, f.stride, 4}; }

// Runs a simulator with RTSP video and keeps recorder 0 at hand. The scenario is a member so that
// a test can change it and build the simulator again.
class RtspRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so sim is not used while it is
        // still null.
        if (!kylsim::CRtspServer::Available()) GTEST_SKIP() << "built without the RTSP server library";
        sc.videoPort = 0;
        sc.server.rtspVideo = true;
        sc.server.logRates.fill(0);
        sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        rec = RecorderAt(*sim, 0);
        // Catches a device list without a usable entry, which RecorderAt would return as port 0.
        ASSERT_GT(rec.port, 0);
    }
    kylsim::Scenario sc;
    std::unique_ptr<kylsim::CSimulator> sim;
    Recorder rec;
};

}  // namespace

TEST(RtspScenario, ProtocolIsChosenPerServerAndMjpegStaysTheDefault) {
    kylsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(kylsim::LoadScenarioJson(
        R"({"servers": 3, "per_server": [{}, {"video": {"protocol": "rtsp"}}, {"video": {"protocol": "mjpeg"}}]})",
        sc, error))
        << error;
    // An empty entry in per_server changes nothing, so this server shows the default protocol.
    EXPECT_FALSE(kylsim::ServerSettings(sc, 0).rtspVideo);
    EXPECT_TRUE(kylsim::ServerSettings(sc, 1).rtspVideo);
    EXPECT_FALSE(kylsim::ServerSettings(sc, 2).rtspVideo);
    // The first text names an unknown protocol, the second gives a string where an object belongs.
    // Both must be rejected and not quietly read as the default.
    for (const char* bad :
         {R"({"server": {"video": {"protocol": "rtp"}}})", R"({"server": {"video": "rtsp"}})"}) {
        kylsim::Scenario other;
        EXPECT_FALSE(kylsim::LoadScenarioJson(bad, other, error)) << bad;
    }
    const char* argv[] = {"kylweb-sim", "--servers", "2", "--video-protocol", "rtsp"};
    bool help = false;
    kylsim::Scenario cli;
    // The count of 5 includes the program name. Checking server 1 afterwards shows that the option
    // reaches more than the first server.
    ASSERT_TRUE(kylsim::ParseScenarioArgs(5, argv, cli, error, help)) << error;
    EXPECT_TRUE(kylsim::ServerSettings(cli, 1).rtspVideo);
}

TEST_F(RtspRecorder, DeviceListNamesItsPortAndCommandAndRecordingsGoThere) {
    // The placeholder arrives unfilled, and the client puts the camera number in its place, as in
    // live/1.
    EXPECT_EQ(rec.command, "live/%d");
    EXPECT_EQ(rec.viewlogPort, rec.port);
    EXPECT_NE(RecorderAt(*sim, 1).port, rec.port);  // a port of its own per recorder
}

TEST_F(RtspRecorder, LiveFramesCarryTheClockAndTheirCamera) {
    CVideoStreamReader r;
    std::string error;
    ASSERT_TRUE(r.Open({Base(rec.port) + "/live/1", rec.user, rec.password, 5000}, &error)) << error;
    VIDEOFRAME f;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(r.ReadFrame(f, &error), Read::frame) << error;
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 360);
        const auto t = ReadTimeBlocks(Pixels(f), 0, 0, f.width, f.height);
        ASSERT_TRUE(t);
        // The 32-bit millisecond clock wraps about every 49.7 days. Subtracting unsigned and then
        // reading the result as signed still gives the right age across the wrap: now 0x10 and
        // stamp 0xFFFFFFF0 give 32.
        const int32_t age = int32_t(WallClockMs32() - *t);
        // A negative age would be a stamp from the future, which cannot be right when both sides
        // read the same machine's clock.
        EXPECT_GE(age, 0);
        EXPECT_LT(age, 2000);
        // The mark must match the recorder's id and the camera number asked for in the path, so a
        // stream of the wrong camera fails here.
        EXPECT_EQ(ReadCameraBlocks(Pixels(f), 0, 0, f.width, f.height), (CAMERAMARK{rec.id, 1}));
    }
}

TEST_F(RtspRecorder, WrongLogInUnknownCameraAndBadRangeAreRefused) {
    struct Case {
        const char* name;
        std::string path, password;
    } cases[] = {
        {"wrong password", "/live/0", "wrong"},
        {"no password", "/live/0", ""},
        {"unknown camera", "/live/99", rec.password},
        {"no range", "/recording/0", rec.password},
        {"end before start", "/recording/0?start=20270103080000&end=20270103070000", rec.password},
        {"malformed time", "/recording/0?start=2027-01-03&end=20270103070000", rec.password},
    };
    // The first two cases fail on the log-in. The other four use the right password, so it is the
    // path or the range that gets them refused.
    for (const Case& c : cases) {
        CVideoStreamReader r;
        std::string error;
        EXPECT_FALSE(r.Open({Base(rec.port) + c.path, rec.user, c.password, 3000}, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // The error text may reach a user or a log, so the recorder's real password must not
        // appear in it, whichever password was tried.
        EXPECT_EQ(error.find(rec.password), std::string::npos) << c.name;
    }
}

TEST_F(RtspRecorder, RecordingPlaysTheRequestedRangeAndEnds) {
    // The frame rate is part of the scenario, so the simulator must be built anew for it to count.
    // The old one is shut down first.
    sim.reset();
    sc.videoFps = 20;
    sim = std::make_unique<kylsim::CSimulator>(sc);
    ASSERT_TRUE(sim->Start());
    // The new simulator may have other ports, so the entry from SetUp is out of date.
    rec = RecorderAt(*sim, 0);
    CVideoStreamReader r;
    std::string error;
    STREAMOPTIONS o{Base(rec.viewlogPort) + "/recording/2?start=20240229103000250&end=20240229103001250",
                    rec.user, rec.password, 5000};
    // Selects the playback way of reading, which gives whole pictures from the first one on. The
    // exact count below depends on that.
    o.lowDelay = false;
    ASSERT_TRUE(r.Open(o, &error)) << error;
    const uint32_t start = CalendarMs32(2024, 2, 29, 10, 30, 0, 250);
    VIDEOFRAME f;
    std::vector<uint32_t> times;
    Read got;
    while ((got = r.ReadFrame(f, &error)) == Read::frame) {
        const auto t = ReadTimeBlocks(Pixels(f), 0, 0, f.width, f.height);
        ASSERT_TRUE(t);
        times.push_back(*t);
        EXPECT_EQ(ReadCameraBlocks(Pixels(f), 0, 0, f.width, f.height), (CAMERAMARK{rec.id, 2}));
    }
    // The loop stops on an error as well, so this tells a recording that ended properly from one
    // that broke off.
    EXPECT_EQ(got, Read::end) << error;
    // One second at 20 frames a second is 20 steps of 50 ms, plus the picture at the start. The
    // last stamp is therefore start + 1000.
    ASSERT_EQ(times.size(), 21u);  // 20 frames a second, both ends included
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], start + uint32_t(i * 50));
}

namespace {

// How far a decoded recording frame is from the picture the simulator drew for its recorded
// time (mean absolute difference per channel): H.264 keeps it within a few levels, a picture
// decoded from pieces or stale references is far off.
double DifferenceFromDrawn(const VIDEOFRAME& f, uint32_t startMs32, int fps, kylvideo::CAMERAMARK mark) {
    // The view type takes a writable pointer, hence the cast, but the frame is only read here.
    PIXELS px{const_cast<uint8_t*>(f.bgra.data()), f.width, f.height, f.stride, 4};
    const auto t = ReadTimeBlocks(px, 0, 0, f.width, f.height);
    // No mean difference can exceed 255, so a picture whose time cannot be read fails whatever
    // limit the caller sets.
    if (!t) return 255;
    // Finds the picture's number from its recorded time: 1500 ms after the start at 10 frames a
    // second is picture 15. The subtraction stays in 32 bits so that it survives a wrap of the
    // clock, and the product is taken in 64.
    const uint64_t n = uint64_t(uint32_t(*t - startMs32)) * uint64_t(fps) / 1000;
    std::vector<uint8_t> rgb(size_t(f.width) * f.height * 3);
    // Repeats the simulator's drawing for that number, with the camera mark and time blocks placed
    // on top of the scene. The reference must contain them, or they would count as differences.
    kylsim::DrawScene(rgb, f.width, f.height, n, "", "");
    kylsim::DrawCameraMark(rgb, f.width, f.height, mark);
    WriteTimeBlocks({rgb.data(), f.width, f.height, f.width * 3, 3}, *t);
    double sum = 0;
    // The drawn picture is in RGB order and the decoded one in BGRA, so channel c is compared with
    // byte 2 - c. Alpha is left out, and the row offset uses the stride because decoded rows may
    // be padded.
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(rgb[(size_t(y) * f.width + x) * 3 + c]) -
                                int(f.bgra[size_t(y) * f.stride + size_t(x) * 4 + size_t(2 - c)]));
    return sum / (double(f.width) * f.height * 3);
}

}  // namespace

TEST_F(RtspRecorder, PicturesAreWholeForACameraThatFragmentsThemLiveOrRecorded) {
    // A recording sends each picture as one NAL unit in fragments (FU-A). Read for playback, its
    // units are joined from the first; read as a live view reads (packet by packet until the
    // reader sees a fragment), the first picture is spoiled and what depends on it is dropped
    // until the next key frame (one second here). Every picture shown is the one drawn.
    for (const bool live : {false, true}) {
        CVideoStreamReader r;
        std::string error;
        STREAMOPTIONS o{Base(rec.port) + "/recording/1?start=20260101120000&end=20260101120002", rec.user,
                        rec.password, 5000};
        o.lowDelay = live;
        ASSERT_TRUE(r.Open(o, &error)) << error;
        VIDEOFRAME f;
        int frames = 0;
        // Ends on an error as well as at the end of the recording. A stream that breaks off is
        // caught by the frame count after the loop.
        while (r.ReadFrame(f, &error) == Read::frame) {
            ++frames;
            // The 10 must equal the simulator's frame rate in this scenario. With another value
            // the wrong picture would be drawn for comparison.
            EXPECT_LT(DifferenceFromDrawn(f, CalendarMs32(2026, 1, 1, 12, 0, 0, 0), 10, {rec.id, 1}), 6.0)
                << (live ? "live" : "playback") << ", frame " << frames;
        }
        // Two seconds at 10 frames a second with both ends are 21 pictures. Read live, the first
        // second may be lost, leaving about 11, and the limit of 8 allows for some more.
        EXPECT_GE(frames, live ? 8 : 21) << (live ? "live" : "playback");  // 10 frames/s, 2 s
    }
}

TEST_F(RtspRecorder, StoppedCameraEndsItsStreamAndComesBack) {
    CVideoStreamReader r;
    std::string error;
    ASSERT_TRUE(r.Open({Base(rec.port) + "/live/1", rec.user, rec.password, 2000}, &error)) << error;
    VIDEOFRAME f;
    ASSERT_EQ(r.ReadFrame(f, &error), Read::frame) << error;
    sim->Rtsp()->SetFault(1, kylsim::VideoFault::stop);
    const auto stopped = std::chrono::steady_clock::now();
    Read got = Read::frame;
    // Frames already under way may still arrive after the stop, so a few good reads are accepted.
    // The bound of 100 keeps the test from running on if the camera does not stop.
    for (int i = 0; i < 100 && got == Read::frame; ++i) got = r.ReadFrame(f, &error);
    // Either an end or an error will do; what counts is that the stream does not go on.
    EXPECT_NE(got, Read::frame);
    // Leaves room for the reader's 2000 ms time-out, in case the stop is noticed through silence
    // alone.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_FALSE(r.Open({Base(rec.port) + "/live/1", rec.user, rec.password, 2000}, &error));
    // Another camera of the recorder plays on.
    CVideoStreamReader other;
    ASSERT_TRUE(other.Open({Base(rec.port) + "/live/0", rec.user, rec.password, 5000}, &error)) << error;
    EXPECT_EQ(other.ReadFrame(f, &error), Read::frame) << error;

    sim->Rtsp()->SetFault(1, kylsim::VideoFault::none);
    // Uses the same reader again after its stream ended and an Open failed, so neither may leave
    // it unusable.
    ASSERT_TRUE(r.Open({Base(rec.port) + "/live/1", rec.user, rec.password, 5000}, &error)) << error;
    EXPECT_EQ(r.ReadFrame(f, &error), Read::frame) << error;
}

TEST(RtspLogIn, APasswordThatNeedsEscapingStillLogsIn) {
    if (!kylsim::CRtspServer::Available()) GTEST_SKIP() << "built without the RTSP server library";
    kylsim::CRtspServer server({320, 180, 10, 80});
    int port = 0;
    ASSERT_EQ(server.AddListener("127.0.0.1", &port), 0);
    // Holds characters that separate the parts of a URL, a space, and %41, which would turn into
    // the letter A if it were decoded once too often.
    const std::string password = "p@ss:w/rd%41 #?";
    server.SetRecorder(0, "op er", password, "Gate", {"Cam"}, 7);
    ASSERT_TRUE(server.Start());
    CVideoStreamReader r;
    std::string error;
    ASSERT_TRUE(r.Open({Base(port) + "/live/0", "op er", password, 5000}, &error)) << error;
    VIDEOFRAME f;
    ASSERT_EQ(r.ReadFrame(f, &error), Read::frame) << error;
    EXPECT_EQ(ReadCameraBlocks(Pixels(f), 0, 0, f.width, f.height), (CAMERAMARK{7, 0}));
    // This is the password up to its colon. It must fail, or a password cut off at the separator
    // would pass unnoticed above.
    EXPECT_FALSE(r.Open({Base(port) + "/live/0", "op er", "p@ss", 3000}, &error));
}

TEST(RtspHostileRecorder, ANalUnitThatNeverEndsIsDroppedAtTheCapWithItsReason) {
    // Both ways of reading are tried, since they put fragments together differently and the cap
    // has to hold in each.
    for (const bool live : {false, true}) {
        kyltest::CEndlessNalRecorder recorder;
        CVideoStreamReader r;
        std::string error;
        STREAMOPTIONS o{"rtsp://127.0.0.1:" + std::to_string(recorder.Port()) + "/live/0", "u", "p", 5000};
        o.lowDelay = live;
        ASSERT_TRUE(r.Open(o, &error)) << error;
        VIDEOFRAME f;
        EXPECT_EQ(r.ReadFrame(f, &error), Read::error) << (live ? "live" : "playback");
        // A time-out would be an error too, so the text must show that the size was the reason.
        EXPECT_NE(error.find("larger than"), std::string::npos) << error;
        // Proves that the recorder really sent more than the cap, so the reader did not give up
        // for an earlier reason.
        EXPECT_GT(recorder.BytesSent(), uint64_t(kylvideo::kMaxBufferedBytes));
        // The bound tested is twice the cap, not the cap itself, so buffering may overshoot but
        // not grow with what the recorder sends.
        EXPECT_LE(r.PeakBufferedBytes(), 2 * kylvideo::kMaxBufferedBytes);
    }
}
