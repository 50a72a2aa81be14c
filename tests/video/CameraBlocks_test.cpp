// The camera row beside the time row: written and read back at full size, scaled into a larger
// image and through a JPEG round trip, never taken for the time row or found where it is not;
// and the simulator's live and recorded frames carry the recorder and camera they come from.
#include <gtest/gtest.h>
#include <json/json.h>
#include <turbojpeg.h>

#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/CameraBlocks.h"
#include "video/VideoStreamReader.h"

using namespace kylvideo;

namespace {

// A 640 x 360 RGB frame as the simulator makes it: a scene, the time row, the camera mark.
std::vector<uint8_t> Frame(CAMERAMARK mark, uint32_t time) {
    const int w = 640, h = 360;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    kylsim::DrawScene(rgb, w, h, 3, "Recorder 1 Gate 1", "10:30:00.000");
    kylsim::DrawCameraMark(rgb, w, h, mark);
    WriteTimeBlocks({rgb.data(), w, h, w * 3, 3}, time);
    return rgb;
}

// Compressed and decoded as a stream's frame is, at the simulator's default quality.
std::vector<uint8_t> JpegRoundTrip(const std::vector<uint8_t>& rgb, int w, int h) {
    tjhandle c = tjInitCompress(), d = tjInitDecompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out(rgb.size());
    EXPECT_EQ(tjCompress2(c, rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, TJFLAG_FASTDCT),
              0);
    EXPECT_EQ(tjDecompress2(d, jpeg, size, out.data(), w, w * 3, h, TJPF_RGB, 0), 0);
    tjFree(jpeg);
    tjDestroy(c);
    tjDestroy(d);
    return out;
}

}  // namespace

TEST(CameraBlocks, TheMarkIsReadBackBesideTheTime) {
    const int w = 640, h = 360;
    const CAMERAMARK marks[] = {{1, 0}, {1, 1}, {3, 7}, {65535, 15}, {0, 0}};
    for (const CAMERAMARK& m : marks) {
        SCOPED_TRACE(testing::Message() << "recorder " << m.recorder << " camera " << m.camera);
        std::vector<uint8_t> rgb = Frame(m, 0xC0FFEE42u);
        EXPECT_EQ(ReadCameraBlocks({rgb.data(), w, h, w * 3, 3}, 0, 0, w, h), m);
        EXPECT_EQ(ReadTimeBlocks({rgb.data(), w, h, w * 3, 3}, 0, 0, w, h), 0xC0FFEE42u);
        const std::vector<uint8_t> decoded = JpegRoundTrip(rgb, w, h);
        EXPECT_EQ(ReadCameraBlocks({const_cast<uint8_t*>(decoded.data()), w, h, w * 3, 3}, 0, 0, w, h), m);
        // At half size, offset in a larger 4-byte image, as a tile in a screenshot.
        const int W = 500, H = 300, x0 = 100, y0 = 50, sw = 320, sh = 180;
        std::vector<uint8_t> big(size_t(W) * H * 4, 0);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                for (int c = 0; c < 3; ++c)
                    big[(size_t(y + y0) * W + (x + x0)) * 4 + c] =
                        decoded[(size_t(y * 2) * w + x * 2) * 3 + c];
        EXPECT_EQ(ReadCameraBlocks({big.data(), W, H, W * 4, 4}, x0, y0, sw, sh), m);
        EXPECT_FALSE(ReadCameraBlocks({big.data(), W, H, W * 4, 4}, 0, 0, W, H));
    }
    // Fields past 16 bits are cut, not spilled into each other.
    std::vector<uint8_t> rgb = Frame({0x10002, 0x10007}, 0);
    EXPECT_EQ(ReadCameraBlocks({rgb.data(), w, h, w * 3, 3}, 0, 0, w, h), (CAMERAMARK{2, 7}));
    // A frame with only a time row has no mark; the mark's row is no time.
    std::vector<uint8_t> timeOnly(size_t(w) * h * 3, 90);
    WriteTimeBlocks({timeOnly.data(), w, h, w * 3, 3}, 0xFFFFFFFFu);
    EXPECT_FALSE(ReadCameraBlocks({timeOnly.data(), w, h, w * 3, 3}, 0, 0, w, h));
    std::vector<uint8_t> markOnly(size_t(w) * h * 3, 90);
    WriteCameraBlocks({markOnly.data(), w, h, w * 3, 3}, {1, 1});
    EXPECT_FALSE(ReadTimeBlocks({markOnly.data(), w, h, w * 3, 3}, 0, 0, w, h));
}

TEST(CameraBlocks, TheSimulatorsLiveAndRecordedFramesNameTheirRecorderAndCamera) {
    kylsim::Scenario sc;
    sc.videoPort = 0;
    kylsim::CSimulator sim(sc);
    ASSERT_TRUE(sim.Start());
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][1];
    ASSERT_GE(d["camera"].size(), 3u);
    const std::string user = d["username"].asString(), password = d["password"].asString();
    const std::string base = "http://127.0.0.1:";
    for (int channel : {0, 2}) {
        const std::string live =
            base + std::to_string(d["port"].asInt()) + "/video?channel=" + std::to_string(channel);
        const std::string recorded = base + std::to_string(d["viewlog_port"].asInt()) +
                                     "/recording?channel=" + std::to_string(channel) +
                                     "&start=20240229103000&end=20240229103001";
        for (const std::string& url : {live, recorded}) {
            CVideoStreamReader r;
            std::string error;
            ASSERT_TRUE(r.Open({url, user, password, 3000}, &error)) << url << ": " << error;
            VIDEOFRAME f;
            ASSERT_EQ(r.ReadFrame(f, &error), CVideoStreamReader::Read::frame) << url << ": " << error;
            EXPECT_EQ(
                ReadCameraBlocks({f.bgra.data(), f.width, f.height, f.stride, 4}, 0, 0, f.width, f.height),
                (CAMERAMARK{d["dvr_id"].asInt(), channel}))
                << url;
        }
    }
}
