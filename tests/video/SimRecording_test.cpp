// The simulator's recordings read through the FFmpeg reader: frames carry the recorded time
// from the requested start on, the stream closes at the end time, and each recorder fault
// (refuse, time out, drop) fails the way a client can tell apart.
#include <gtest/gtest.h>
#include <json/json.h>

#include <httplib.h>

#include <chrono>

#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/TimeBlocks.h"
#include "video/VideoStreamReader.h"

using namespace kylvideo;

namespace {

struct Recorder {
    std::string user, password;
    int port = 0;       // log view: recordings
    int videoPort = 0;  // live video
};

// The order of the values matters: the log-view port goes into port and the live-video port into
// videoPort, though the JSON calls the latter just port.
Recorder RecorderAt(kylsim::CSimulator& sim, int index) {
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][index];
    return {d["username"].asString(), d["password"].asString(), d["viewlog_port"].asInt(), d["port"].asInt()};
}

std::string Url(const Recorder& r, const std::string& query) {
    return "http://127.0.0.1:" + std::to_string(r.port) + "/recording?" + query;
}

// Reads the recorded time drawn into the frame. If it cannot be read, the check is recorded as
// failed and 0 is returned, so the calling loop goes on to the end of the stream.
uint32_t BlocksOf(const VIDEOFRAME& f) {
    auto t = ReadTimeBlocks({const_cast<uint8_t*>(f.bgra.data()), f.width, f.height, f.stride, 4}, 0, 0, f.width,
                            f.height);
    EXPECT_TRUE(t);
    return t.value_or(0);
}

class SimRecording : public ::testing::Test {
protected:
    void SetUp() override {
        sc.videoPort = 0;
        // Sets the pictures 50 ms apart, which the expected times and counts in the tests rely on.
        sc.videoFps = 20;
        sim = std::make_unique<kylsim::CSimulator>(sc);
        ASSERT_TRUE(sim->Start());
        rec = RecorderAt(*sim, 0);
    }
    kylsim::Scenario sc;
    std::unique_ptr<kylsim::CSimulator> sim;
    Recorder rec;
};

}  // namespace

TEST_F(SimRecording, FramesCarryTheRecordedTimeFromStartToEnd) {
    CVideoStreamReader r;
    std::string error;
    // A leap day, half a second of recording.
    ASSERT_TRUE(r.Open({Url(rec, "channel=1&start=20240229103000250&end=20240229103000750"), rec.user, rec.password,
                        3000},
                       &error))
        << error;
    const uint32_t start = CalendarMs32(2024, 2, 29, 10, 30, 0, 250);
    VIDEOFRAME f;
    std::vector<uint32_t> times;
    CVideoStreamReader::Read got;
    while ((got = r.ReadFrame(f, &error)) == CVideoStreamReader::Read::frame) times.push_back(BlocksOf(f));
    // Tells the normal end at the requested time from a stream that broke off, since both leave
    // the loop.
    EXPECT_EQ(got, CVideoStreamReader::Read::end) << error;
    // 500 ms in steps of 50 ms is 10 steps, plus the picture at the start, so the last stamp is
    // start + 500.
    ASSERT_EQ(times.size(), 11u);  // 20 frames a second, both ends included
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], start + uint32_t(i * 50));
    // The reader must get by with a single request; opening the recording a second time to probe
    // it would count as two.
    EXPECT_EQ(sim->Video()->RecordingsServed(), 1u);
}

TEST_F(SimRecording, BadRequestsAndFaultsFail) {
    CVideoStreamReader r;
    std::string error;
    // Ten seconds long, so that an early end in the drop case stands out clearly.
    const std::string range = "channel=0&start=20250101000000&end=20250101000010";
    struct CASE {
        const char* name;
        std::string query, password;
        const char* reason;
    } cases[] = {
        {"wrong log-in", range, "wrong", "401"},
        {"no such camera", "channel=9&start=20250101000000&end=20250101000010", rec.password, "404"},
        {"malformed time", "channel=0&start=2025010100&end=20250101000010", rec.password, "400"},
        {"end before start", "channel=0&start=20250101000010&end=20250101000000", rec.password, "400"},
    };
    for (const CASE& c : cases) {
        EXPECT_FALSE(r.Open({Url(rec, c.query), rec.user, c.password, 3000}, &error)) << c.name;
        // The HTTP status in the error text is what lets a client tell a wrong log-in from a
        // missing camera or a bad time.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    // Recordings are the log-view port's alone: the live-video port has none.
    ASSERT_NE(rec.port, rec.videoPort);
    EXPECT_EQ(rec.port, sim->Video()->RecordingPort());
    Recorder live = rec;
    live.port = rec.videoPort;
    EXPECT_FALSE(r.Open({Url(live, range), rec.user, rec.password, 3000}, &error));
    // The log-in is right, so the answer has to be 404 and not 401.
    EXPECT_NE(error.find("404"), std::string::npos) << error;

    // Refuse: at once, for this recorder only.
    sim->Video()->SetRecordingFault(rec.user, rec.password, kylsim::RecordingFault::refuse);
    EXPECT_FALSE(r.Open({Url(rec, range), rec.user, rec.password, 3000}, &error));
    EXPECT_NE(error.find("403"), std::string::npos) << error;
    const Recorder other = RecorderAt(*sim, 1);
    ASSERT_TRUE(r.Open({Url(other, range), other.user, other.password, 3000}, &error)) << error;
    // Ends the ten-second recording of the other recorder before the reader is used for the next
    // fault.
    r.Close();

    // Time out: the request is held until the client gives up.
    sim->Video()->SetRecordingFault(rec.user, rec.password, kylsim::RecordingFault::timeout);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(r.Open({Url(rec, range), rec.user, rec.password, 700}, &error));
    // A lower bound, since a refusal would come back at once. It stays 100 ms below the 700 ms
    // time-out to allow for inexact timers.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));

    // Drop: a few frames, then the stream ends early, long before its ten seconds.
    sim->Video()->SetRecordingFault(rec.user, rec.password, kylsim::RecordingFault::drop);
    // With this fault Open still succeeds, and the failure shows only while reading.
    ASSERT_TRUE(r.Open({Url(rec, range), rec.user, rec.password, 3000}, &error)) << error;
    VIDEOFRAME f;
    int frames = 0;
    while (r.ReadFrame(f, &error) == CVideoStreamReader::Read::frame) ++frames;
    EXPECT_GT(frames, 0);
    // The full range would give 201 pictures, so fewer than 20 means that it broke off within the
    // first second.
    EXPECT_LT(frames, 20);
}

TEST(SimRecordingControl, TheControlPortSwitchesARecordersFault) {
    kylsim::Scenario sc;
    sc.videoPort = 0;
    sc.controlPort = 0;
    kylsim::CSimulator sim(sc);
    ASSERT_TRUE(sim.Start());
    const Recorder rec = RecorderAt(sim, 0);
    httplib::Client ctl("127.0.0.1", sim.ControlPort());
    // Without a limit a control port that does not answer would hold up the test.
    ctl.set_read_timeout(5, 0);
    // The log-in is put into the JSON unescaped, so this works as long as the simulator's names
    // and passwords hold no quotes or backslashes.
    const std::string body = R"({"fault":"refuse","username":")" + rec.user + R"(","password":")" + rec.password + "\"}";
    auto r = ctl.Post("/video/recording-fault", body, "application/json");
    // The result is empty when no reply came, and reading its status would then be invalid, so the
    // test stops here.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    CVideoStreamReader reader;
    std::string error;
    const std::string url = Url(rec, "channel=0&start=20250101000000&end=20250101000001");
    EXPECT_FALSE(reader.Open({url, rec.user, rec.password, 3000}, &error));
    EXPECT_NE(error.find("403"), std::string::npos) << error;
    // An unknown fault name must be answered with 400 and not accepted silently.
    r = ctl.Post("/video/recording-fault", R"({"fault":"sideways"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    // No recorder is named this time, yet the fault set for this one must be gone, as the Open
    // below shows with the same URL and log-in that were refused before.
    r = ctl.Post("/video/recording-fault", R"({"fault":"none"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_TRUE(reader.Open({url, rec.user, rec.password, 3000}, &error)) << error;
}
