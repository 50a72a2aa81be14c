// The time blocks, and the simulator's recorder video read through the FFmpeg reader: frames
// carry advancing times close to the wall clock, log-ins are checked, and the fault switch
// stops or stalls a stream.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <thread>

#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/TimeBlocks.h"
#include "video/VideoStreamReader.h"

using namespace kylvideo;

TEST(TimeBlocks, ValueSurvivesScalingAndIsRefusedWithoutTheMarker) {
    const int w = 640, h = 360;
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 90);
    WriteTimeBlocks({rgb.data(), w, h, w * 3, 3}, 0xC0FFEE42u);
    EXPECT_EQ(ReadTimeBlocks({rgb.data(), w, h, w * 3, 3}, 0, 0, w, h), 0xC0FFEE42u);
    // The frame drawn at half size into a larger 4-byte image, offset.
    const int W = 500, H = 300, x0 = 100, y0 = 50, sw = 320, sh = 180;
    std::vector<uint8_t> big(size_t(W) * H * 4, 0);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < 3; ++c)
                big[(size_t(y + y0) * W + (x + x0)) * 4 + c] = rgb[(size_t(y * 2) * w + x * 2) * 3 + c];
    EXPECT_EQ(ReadTimeBlocks({big.data(), W, H, W * 4, 4}, x0, y0, sw, sh), 0xC0FFEE42u);
    EXPECT_FALSE(ReadTimeBlocks({big.data(), W, H, W * 4, 4}, 0, 0, W, H));
    EXPECT_FALSE(ReadTimeBlocks({big.data(), W, H, W * 4, 4}, x0, y0, W, H));  // out of the image
}

TEST(UrlForLog, DropsTheUserInformation) {
    struct Case {
        const char* url;
        const char* logged;
    } cases[] = {
        {"http://admin:pw@127.0.0.1:80/video?channel=1", "http://127.0.0.1:80/video?channel=1"},
        {"rtsp://127.0.0.1/a@b", "rtsp://127.0.0.1/a@b"},
        {"rtsp://u:p%40ss@127.0.0.1:8554/live/0", "rtsp://127.0.0.1:8554/live/0"},
        {"rtsp://u:p@ss@127.0.0.1/live/0", "rtsp://127.0.0.1/live/0"},  // an unescaped '@' too
        {"rtsp://u:pw@127.0.0.1?q=a@b", "rtsp://127.0.0.1?q=a@b"},
        {"rtsp://u:pw@127.0.0.1", "rtsp://127.0.0.1"},
        {"rtsp://:pw@127.0.0.1/x", "rtsp://127.0.0.1/x"},
        {"no scheme u:pw@host", "no scheme u:pw@host"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlForLog(c.url), c.logged) << c.url;
}

TEST(RtspUrlWithLogin, EscapesTheLogInAndLeavesTheRestAsItWas) {
    EXPECT_EQ(RtspUrlWithLogin("rtsp://127.0.0.1:8554/live/0", "admin", "dvr1pass"),
              "rtsp://admin:dvr1pass@127.0.0.1:8554/live/0");
    // Nothing of the password can end the user information early or name another host.
    EXPECT_EQ(RtspUrlWithLogin("rtsp://127.0.0.1/live/0", "op er", "p@ss:w/rd%41#?"),
              "rtsp://op%20er:p%40ss%3Aw%2Frd%2541%23%3F@127.0.0.1/live/0");
    EXPECT_EQ(UrlForLog(RtspUrlWithLogin("rtsp://127.0.0.1/live/0", "u", "a@evil.example/x")),
              "rtsp://127.0.0.1/live/0");
    // A log-in already in the URL is replaced, not stacked; without one the URL stays as given.
    EXPECT_EQ(RtspUrlWithLogin("rtsp://old:pw@127.0.0.1/x", "u", "p"), "rtsp://u:p@127.0.0.1/x");
    EXPECT_EQ(RtspUrlWithLogin("rtsp://127.0.0.1/x", "", ""), "rtsp://127.0.0.1/x");
}

TEST(RtspOpenOptions, LiveHoldsNothingBackPlaybackBuffersAndUdpIsASetting) {
    auto value = [](const STREAMOPTIONS& o, const std::string& name) {
        for (const auto& [n, v] : RtspOpenOptions(o))
            if (n == name) return v;
        return std::string("(none)");
    };
    STREAMOPTIONS live;
    EXPECT_EQ(value(live, "rtsp_transport"), "tcp");
    EXPECT_EQ(value(live, "fflags"), "nobuffer");
    EXPECT_LE(std::stoi(value(live, "max_delay")), 100000);
    EXPECT_LE(std::stoi(value(live, "probesize")), 65536);
    STREAMOPTIONS playback;
    playback.lowDelay = false;
    playback.rtspUdp = true;
    EXPECT_EQ(value(playback, "rtsp_transport"), "udp");
    EXPECT_EQ(value(playback, "fflags"), "(none)");
    for (const auto& [n, v] : RtspOpenOptions(live)) EXPECT_EQ(v.find('@'), std::string::npos) << n;
    // Packet by packet (as the reader reads) only where asked for; playback still buffers.
    EXPECT_EQ(value(live, "fflags"), "nobuffer");
    auto packets = [&](const STREAMOPTIONS& o) {
        for (const auto& [n, v] : RtspOpenOptions(o, true))
            if (n == "fflags") return v;
        return std::string("(none)");
    };
    EXPECT_EQ(packets(live), "nobuffer+nofillin+noparse");
    EXPECT_EQ(packets(playback), "nofillin+noparse");
}

namespace {

struct Recorder {
    std::string user, password;
    int port = 0;
};

Recorder FirstRecorder(kylsim::CSimulator& sim) {
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][0];
    EXPECT_EQ(d["address"].asString(), "127.0.0.1");
    return {d["username"].asString(), d["password"].asString(), d["port"].asInt()};
}

std::string Url(const Recorder& r, int channel) {
    return "http://127.0.0.1:" + std::to_string(r.port) + "/video?channel=" + std::to_string(channel);
}

}  // namespace

TEST(SimulatorVideo, FramesCarryAdvancingWallClockTimesAndAreSharedByViewers) {
    kylsim::Scenario sc;
    sc.videoPort = 0;
    kylsim::CSimulator sim(sc);
    ASSERT_TRUE(sim.Start());
    ASSERT_NE(sim.Video(), nullptr);
    const Recorder rec = FirstRecorder(sim);
    EXPECT_EQ(rec.port, sim.Video()->Port());

    CVideoStreamReader a, b;
    std::string error;
    ASSERT_TRUE(a.Open({Url(rec, 0), rec.user, rec.password, 3000}, &error)) << error;
    ASSERT_TRUE(b.Open({Url(rec, 0), rec.user, rec.password, 3000}, &error)) << error;
    uint32_t last = 0;
    VIDEOFRAME f;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(a.ReadFrame(f, &error), CVideoStreamReader::Read::frame) << error;
        ASSERT_EQ(b.ReadFrame(f, &error), CVideoStreamReader::Read::frame) << error;
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 360);
        const auto t =
            ReadTimeBlocks({f.bgra.data(), f.width, f.height, f.stride, 4}, 0, 0, f.width, f.height);
        ASSERT_TRUE(t);
        const int32_t age = int32_t(WallClockMs32() - *t);
        EXPECT_GE(age, 0);
        EXPECT_LT(age, 2000);
        if (i > 0) {
            EXPECT_GT(int32_t(*t - last), 0);
        }
        last = *t;
    }
    // Two viewers of one camera: each frame was encoded once.
    const uint64_t encoded = sim.Video()->FramesEncoded();
    EXPECT_LE(encoded, 12u);
}

TEST(SimulatorVideo, WrongLogInAndFaultsFailWithAReason) {
    kylsim::Scenario sc;
    sc.videoPort = 0;
    kylsim::CSimulator sim(sc);
    ASSERT_TRUE(sim.Start());
    const Recorder rec = FirstRecorder(sim);
    CVideoStreamReader r;
    std::string error;
    EXPECT_FALSE(r.Open({Url(rec, 0), rec.user, "wrong", 3000}, &error));
    EXPECT_NE(error.find("401"), std::string::npos) << error;
    EXPECT_FALSE(r.Open({Url(rec, 99), rec.user, rec.password, 3000}, &error));

    sim.Video()->SetFault(1, kylsim::VideoFault::stop);
    EXPECT_FALSE(r.Open({Url(rec, 1), rec.user, rec.password, 3000}, &error));
    EXPECT_FALSE(error.empty());

    sim.Video()->SetFault(1, kylsim::VideoFault::none);
    ASSERT_TRUE(r.Open({Url(rec, 1), rec.user, rec.password, 800}, &error)) << error;
    VIDEOFRAME f;
    ASSERT_EQ(r.ReadFrame(f, &error), CVideoStreamReader::Read::frame) << error;
    sim.Video()->SetFault(1, kylsim::VideoFault::stall);
    const auto start = std::chrono::steady_clock::now();
    CVideoStreamReader::Read got = CVideoStreamReader::Read::frame;
    for (int i = 0; i < 10 && got == CVideoStreamReader::Read::frame; ++i) got = r.ReadFrame(f, &error);
    EXPECT_NE(got, CVideoStreamReader::Read::frame);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
