// A hostile recorder of the simulator read through the stream reader on loopback, for its live
// video and its recordings: each mode is dropped with its reason, the reader never holds more
// than its cap, and once the recorder behaves the same reader plays again. The control port
// switches the mode per recorder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <string>

#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/MjpegPartReader.h"
#include "video/VideoStreamReader.h"

using namespace kylvideo;
using kylsim::HostileMode;

namespace {

struct Recorder {
    std::string user, password;
};

Recorder RecorderAt(kylsim::CSimulator& sim, int index) {
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][index];
    return {d["username"].asString(), d["password"].asString()};
}

class HostileRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        sc.videoPort = 0;
        sc.controlPort = 0;
        sim = std::make_unique<kylsim::CSimulator>(sc);
        ASSERT_TRUE(sim->Start());
        rec = RecorderAt(*sim, 0);
    }
    std::string LiveUrl() const {
        return "http://127.0.0.1:" + std::to_string(sim->Video()->Port()) + "/video?channel=0";
    }
    std::string RecordingUrl() const {
        return "http://127.0.0.1:" + std::to_string(sim->Video()->RecordingPort()) +
               "/recording?channel=0&start=20250101000000&end=20250101000030";
    }
    bool SetMode(const Recorder& r, const char* mode) {
        httplib::Client ctl("127.0.0.1", sim->ControlPort());
        ctl.set_read_timeout(5, 0);
        const std::string body = std::string(R"({"mode":")") + mode + R"(","username":")" + r.user +
                                 R"(","password":")" + r.password + "\"}";
        auto res = ctl.Post("/video/hostile", body, "application/json");
        return res && res->status == 200;
    }

    kylsim::Scenario sc;
    std::unique_ptr<kylsim::CSimulator> sim;
    Recorder rec;
};

}  // namespace

TEST_F(HostileRecorder, EachModeIsDroppedWithItsReasonAndTheReaderPlaysAfterwards) {
    struct CASE {
        const char* mode;
        const char* reason;
    } cases[] = {
        {"endless-part", "without a boundary"},
        {"huge-jpeg", "60000 x 60000 pixels"},
        {"random-bytes", "not an MJPEG stream"},
    };
    for (const bool recording : {false, true}) {
        const std::string url = recording ? RecordingUrl() : LiveUrl();
        CVideoStreamReader reader;
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(c.mode) + (recording ? " (recording)" : " (live)"));
            ASSERT_TRUE(SetMode(rec, c.mode));
            std::string error;
            ASSERT_TRUE(reader.Open({url, rec.user, rec.password, 5000}, &error)) << error;
            VIDEOFRAME f;
            EXPECT_EQ(reader.ReadFrame(f, &error), CVideoStreamReader::Read::error);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            reader.Close();
            EXPECT_LE(reader.PeakBufferedBytes(), kMaxBufferedBytes);

            // The recorder mends; the same reader opens it again and plays.
            ASSERT_TRUE(SetMode(rec, "none"));
            ASSERT_TRUE(reader.Open({url, rec.user, rec.password, 5000}, &error)) << error;
            ASSERT_EQ(reader.ReadFrame(f, &error), CVideoStreamReader::Read::frame) << error;
            EXPECT_EQ(f.width, sc.videoWidth);
            EXPECT_EQ(f.height, sc.videoHeight);
            reader.Close();
        }
        EXPECT_LE(reader.PeakBufferedBytes(), kMaxBufferedBytes);
        // The endless part filled the reader to its cap and no further.
        EXPECT_GE(reader.PeakBufferedBytes(), kMaxPartBytes);
    }
}

TEST_F(HostileRecorder, AModeHoldsForItsRecorderOnlyAndTheControlPortRefusesUnknownModes) {
    ASSERT_TRUE(SetMode(rec, "huge-jpeg"));
    const Recorder other = RecorderAt(*sim, 1);
    CVideoStreamReader reader;
    std::string error;
    VIDEOFRAME f;
    ASSERT_TRUE(reader.Open({LiveUrl(), other.user, other.password, 5000}, &error)) << error;
    EXPECT_EQ(reader.ReadFrame(f, &error), CVideoStreamReader::Read::frame) << error;
    EXPECT_FALSE(SetMode(rec, "loud"));
}
