// Evidence export from the simulator's recorders, as the program fetches a recording: MJPEG
// over HTTP is encoded, RTSP/H.264 copied; both give an MP4 of the range whose digest is the
// manifest's. A recorder that refuses or cuts the stream, or an operator's cancel while the
// export waits on the recorder, leaves no file. The recorders send in real time, so durations
// are checked with a generous bound (MJPEG pictures are timed by their arrival).
#include <gtest/gtest.h>
#include <json/json.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "modules/videocore/Mp4Export.h"
#include "modules/videocore/Sha256.h"
#include "tools/kylweb-sim/RtspServer.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"

using namespace kylvideo;
namespace fs = std::filesystem;
using Status = MP4EXPORTRESULT::Status;

namespace {

struct Recorder {
    std::string user, password;
    int port = 0;  // log view: recordings
};

Recorder RecorderAt(kylsim::CSimulator& sim, int index) {
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][index];
    return {d["username"].asString(), d["password"].asString(), d["viewlog_port"].asInt()};
}

// Duration in ms and codec of an MP4, or -1 when FFmpeg cannot open it.
std::pair<int64_t, AVCodecID> Probe(const std::string& path) {
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return {-1, AV_CODEC_ID_NONE};
    std::pair<int64_t, AVCodecID> r{-1, AV_CODEC_ID_NONE};
    if (avformat_find_stream_info(f, nullptr) >= 0 && f->nb_streams == 1)
        r = {f->duration / 1000, f->streams[0]->codecpar->codec_id};
    avformat_close_input(&f);
    return r;
}

std::string Sha(const std::string& path) {
    std::string hex;
    EXPECT_TRUE(CSha256::OfFile(path, hex, nullptr));
    return hex;
}

class ExportFromRecorder : public ::testing::Test {
protected:
    void Start(bool rtsp) {
        dir = fs::temp_directory_path() / ("kyl-export-rec-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        sc.videoPort = 0;
        sc.server.rtspVideo = rtsp;
        sc.server.logRates.fill(0);
        sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        rec = RecorderAt(*sim, 0);
        ASSERT_GT(rec.port, 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    MP4EXPORTJOB Job(bool rtsp, const std::string& range, int64_t spanMs) {
        MP4EXPORTJOB job;
        job.stream.url =
            rtsp ? "rtsp://127.0.0.1:" + std::to_string(rec.port) + "/recording/0?" + range
                 : "http://127.0.0.1:" + std::to_string(rec.port) + "/recording?channel=0&" + range;
        job.stream.user = rec.user;
        job.stream.password = rec.password;
        job.stream.timeoutMs = 3000;
        job.spanMs = spanMs;
        job.path = (dir / "export.mp4").string();
        return job;
    }
    bool Empty() { return fs::is_empty(dir); }
    kylsim::Scenario sc;
    std::unique_ptr<kylsim::CSimulator> sim;
    Recorder rec;
    fs::path dir;
};

}  // namespace

TEST_F(ExportFromRecorder, MjpegIsEncodedAndRtspCopiedToAnMp4OfTheRange) {
    for (bool rtsp : {false, true}) {
        if (rtsp && !kylsim::CRtspServer::Available()) {
            std::cout << "built without the RTSP server library: H.264 copy not tried\n";
            continue;
        }
        Start(rtsp);
        const MP4EXPORTJOB job = Job(rtsp, "start=20270103070000&end=20270103070002", 2000);
        CMp4Export exporter;
        const MP4EXPORTRESULT r = exporter.Run(job, {});
        ASSERT_EQ(r.status, Status::done) << (rtsp ? "rtsp: " : "mjpeg: ") << r.error;
        EXPECT_EQ(r.copied, rtsp);
        const auto [durationMs, codec] = Probe(job.path);
        EXPECT_EQ(codec, AV_CODEC_ID_H264);
        EXPECT_NEAR(durationMs, 2000, 600) << (rtsp ? "rtsp" : "mjpeg");
        EXPECT_EQ(r.sha256, Sha(job.path));
        std::ifstream manifest(job.path + ".txt");
        std::stringstream text;
        text << manifest.rdbuf();
        EXPECT_NE(text.str().find("SHA-256: " + r.sha256), std::string::npos);
        sim.reset();
        fs::remove_all(dir);
    }
}

TEST_F(ExportFromRecorder, RefusedCutOrCancelledLeavesNoFile) {
    Start(false);
    const std::string range = "start=20270103070000&end=20270103070030";
    {
        sim->Video()->SetRecordingFault(rec.user, rec.password, kylsim::RecordingFault::refuse);
        CMp4Export exporter;
        const MP4EXPORTRESULT r = exporter.Run(Job(false, range, 30000), {});
        EXPECT_EQ(r.status, Status::failed);
        EXPECT_NE(r.error.find("403"), std::string::npos) << r.error;
        EXPECT_TRUE(Empty());
    }
    {
        sim->Video()->SetRecordingFault(rec.user, rec.password, kylsim::RecordingFault::drop);
        CMp4Export exporter;
        const MP4EXPORTRESULT r = exporter.Run(Job(false, range, 30000), {});
        EXPECT_EQ(r.status, Status::failed);
        EXPECT_NE(r.error.find("ended after"), std::string::npos) << r.error;
        EXPECT_TRUE(Empty());
    }
    {
        // Cancelled from another thread while the export waits for the recorder's next picture.
        sim->Video()->SetRecordingFault(rec.user, rec.password, kylsim::RecordingFault::none);
        CMp4Export exporter;
        std::atomic<bool> pictures{false};
        std::thread cancel([&] {
            while (!pictures) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            exporter.Cancel();
        });
        const auto t0 = std::chrono::steady_clock::now();
        const MP4EXPORTRESULT r =
            exporter.Run(Job(false, range, 30000), [&](int64_t, int64_t) { pictures = true; });
        cancel.join();
        EXPECT_EQ(r.status, Status::cancelled) << r.error;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_TRUE(Empty());
    }
}
