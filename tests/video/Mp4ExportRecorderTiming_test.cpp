// Evidence export from the simulator's recorders, as the program fetches a recording: MJPEG
// over HTTP is encoded, RTSP/H.264 copied (each recorder asked in RTSP first, as the player asks); both give
// an MP4 of the range whose digest is the manifest's. A recorder that refuses or cuts the stream, or an
// operator's cancel while the export waits on the recorder, leaves no file. The recorders send in real time,
// so durations are checked with a generous bound (MJPEG pictures are timed by their arrival).
#include <gtest/gtest.h>
#include <json/json.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/kylweb-sim/RtspServer.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/Mp4Export.h"
#include "video/Sha256.h"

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

struct PROBE {
    int64_t durationMs = -1;  // -1: FFmpeg cannot open it
    AVCodecID codec = AV_CODEC_ID_NONE;
    int decoded = 0;  // pictures that decode
};

PROBE Probe(const std::string& path) {
    PROBE r;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return r;
    if (avformat_find_stream_info(f, nullptr) >= 0 && f->nb_streams == 1) {
        r.durationMs = f->duration / 1000;
        r.codec = f->streams[0]->codecpar->codec_id;
        const AVCodec* codec = avcodec_find_decoder(r.codec);
        AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        if (dec && avcodec_parameters_to_context(dec, f->streams[0]->codecpar) >= 0 &&
            avcodec_open2(dec, codec, nullptr) >= 0) {
            auto drain = [&] {
                while (avcodec_receive_frame(dec, frame) == 0) ++r.decoded;
            };
            while (av_read_frame(f, pkt) >= 0) {
                avcodec_send_packet(dec, pkt);
                av_packet_unref(pkt);
                drain();
            }
            avcodec_send_packet(dec, nullptr);
            drain();
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
    }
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
        MP4EXPORTJOB job = Job(true, "start=20270103070000&end=20270103070002", 2000);
        // Asked as the player asks: RTSP first, and HTTP when the recorder does not speak it.
        job.fallbackUrl = Job(false, "start=20270103070000&end=20270103070002", 2000).stream.url;
        CMp4Export exporter;
        const MP4EXPORTRESULT r = exporter.Run(job, {});
        ASSERT_EQ(r.status, Status::done) << (rtsp ? "rtsp: " : "mjpeg: ") << r.error;
        EXPECT_EQ(r.copied, rtsp);
        const PROBE p = Probe(job.path);
        EXPECT_EQ(p.codec, AV_CODEC_ID_H264);
        EXPECT_NEAR(p.durationMs, 2000, 600) << (rtsp ? "rtsp" : "mjpeg");
        // Every picture decodes: the file starts at a key picture and carries its parameter sets.
        EXPECT_EQ(p.decoded, r.frames) << (rtsp ? "rtsp" : "mjpeg");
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
        EXPECT_EQ(r.failure, MP4EXPORTRESULT::Failure::refused);
        EXPECT_TRUE(Empty());
    }
    {
        sim->Video()->SetRecordingFault(rec.user, rec.password, kylsim::RecordingFault::drop);
        CMp4Export exporter;
        const MP4EXPORTRESULT r = exporter.Run(Job(false, range, 30000), {});
        EXPECT_EQ(r.status, Status::failed);
        EXPECT_NE(r.error.find("ended after"), std::string::npos) << r.error;
        EXPECT_EQ(r.failure, MP4EXPORTRESULT::Failure::cutOff);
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

TEST_F(ExportFromRecorder, AnRtspRecorderThatRefusesTheLogInIsNotAskedOverHttp) {
    if (!kylsim::CRtspServer::Available()) GTEST_SKIP() << "built without the RTSP server library";
    Start(true);
    const std::string range = "start=20270103070000&end=20270103070010";
    MP4EXPORTJOB job = Job(true, range, 10000);
    job.fallbackUrl = Job(false, range, 10000).stream.url;
    job.stream.password = "wrong";
    const auto t0 = std::chrono::steady_clock::now();
    CMp4Export exporter;
    const MP4EXPORTRESULT r = exporter.Run(job, {});
    EXPECT_EQ(r.status, Status::failed);
    // The recorder's own answer, at once: not an HTTP request held on its RTSP port until the
    // time-out.
    EXPECT_NE(r.error.find("401"), std::string::npos) << r.error;
    EXPECT_EQ(r.failure, MP4EXPORTRESULT::Failure::refused);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(Empty());
}
