// The evidence export of a recording, timed without the recorder's pace: the simulator's camera
// scene (640 x 360, its JPEG quality) as an MJPEG recording of the given length and rate, served
// from loopback as fast as it is read, through the export's whole path (HTTP, parts, JPEG
// decode, conversion, H.264 encode, MP4, SHA-256 and manifest). Pictures are placed one frame
// period apart, as a recorder sending in real time would place them.
//
//   build/bench/export/export_bench [seconds=60] [fps=10] [runs=3]
#include <httplib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tools/kylweb-sim/VideoStream.h"
#include "video/Mp4Export.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 10;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    const int w = 640, h = 360, frames = seconds * fps;

    // The recording, drawn and encoded once.
    std::string body;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    tjhandle tj = tjInitCompress();
    for (int i = 0; i < frames; ++i) {
        char clock[32];
        std::snprintf(clock, sizeof clock, "10:%02d:%02d.%03d", i / fps / 60, i / fps % 60,
                      i % fps * 1000 / fps);
        kylsim::DrawScene(rgb, w, h, uint64_t(i), "Recorder 1 Gate REC", clock);
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, TJFLAG_FASTDCT);
        body += kylsim::MjpegPart(jpeg, size);
        tjFree(jpeg);
    }
    tjDestroy(tj);

    httplib::Server server;
    server.Get("/recording", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "multipart/x-mixed-replace; boundary=kylframe");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const fs::path dir = fs::temp_directory_path() / ("kyl-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("recording: %d s at %d frames/s, %dx%d, %.1f MB of MJPEG\n", seconds, fps, w, h,
                body.size() / 1e6);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        kylvideo::MP4EXPORTJOB job;
        job.spanMs = int64_t(seconds) * 1000;
        job.path = (dir / ("run" + std::to_string(run) + ".mp4")).string();
        kylvideo::STREAMOPTIONS o;
        o.url = "http://127.0.0.1:" + std::to_string(port) + "/recording";
        o.lowDelay = false;
        kylvideo::CVideoStreamReader reader;
        std::string error;
        const auto t0 = std::chrono::steady_clock::now();
        if (!reader.Open(o, &error)) {
            std::fprintf(stderr, "open: %s\n", error.c_str());
            return 1;
        }
        int64_t index = 0;
        kylvideo::CMp4Export exporter;
        const kylvideo::MP4EXPORTRESULT r =
            exporter.RunPictures(job,
                                 [&](kylvideo::VIDEOFRAME& f, int64_t& timeUs, std::string* why) {
                                     const auto got = reader.ReadFrame(f, why);
                                     timeUs = index++ * 1000000 / fps;
                                     return got;
                                 },
                                 {});
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r.status != kylvideo::MP4EXPORTRESULT::Status::done) {
            std::fprintf(stderr, "export: %s\n", r.error.c_str());
            return 1;
        }
        times.push_back(s);
        std::printf("run %d: %.2f s for %lld frames (%.3f s of video, %.2f MB MP4): %.1fx real time\n", run,
                    s, static_cast<long long>(r.frames), r.durationMs / 1000.0, fs::file_size(job.path) / 1e6,
                    seconds / s);
        fs::remove(job.path);
        fs::remove(job.path + ".txt");
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.2f s: %.1fx faster than real time\n", times[times.size() / 2],
                seconds / times[times.size() / 2]);
    server.stop();
    serving.join();
    fs::remove_all(dir);
    return 0;
}
