// Driver: playback_bench [runs]
// Each run asks the playback window (off screen, shipped style) to play a recording of the
// simulator's first recorder and measures:
//   - request → first frame on screen: from the request (the link click's end) until a grab of
//     the window shows a frame whose time blocks read the requested start;
//   - the window thread's longest slice: a 1 ms timer notes the longest gap between its ticks
//     from the request until 2 s of playing (a separate pass, without grabs).
#include <json/json.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "playback/ui/Playback.h"
#include "tools/kylweb-sim/Simulator.h"
#include "uikit/Skin.h"
#include "video/TimeBlocks.h"

namespace {

PLAYBACK_REQUEST Request(const Json::Value& d, int minute) {
    PLAYBACK_REQUEST r;
    r.address = "127.0.0.1";
    r.port = d["viewlog_port"].asInt();  // recordings are served on the log-view port
    r.loginId = d["username"].asString();
    r.password = d["password"].asString();
    r.hostKind = 0;
    r.camera = 0;
    r.start = {2025, 3, 1, 10, 8, uint16_t(minute % 60), 0, 0};
    return r;
}

bool Shows(CPlayback& p, uint32_t want) {
    QImage img = p.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QNSPRECT a = PlaybackVideoArea(p.width(), p.height());
    auto t = kylvideo::ReadTimeBlocks({img.bits(), img.width(), img.height(), int(img.bytesPerLine()), 4}, a.left,
                                      a.top, a.right - a.left, a.bottom - a.top);
    return t && int32_t(*t - want) >= 0 && int32_t(*t - want) < 1000;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    kyl::SetSkinStyleFolder(KYL_STYLE_DIR);
    kylsim::Scenario sc;
    sc.videoPort = 0;
    sc.videoFps = 25;
    sc.server.logRates.fill(0);
    kylsim::CSimulator sim(sc);
    if (!sim.Start()) return 1;
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value d = root["dvr"][0];

    QWidget frame;
    frame.resize(480, 300);
    CPlayback::Load(1);
    CPlayback playback;
    if (!playback.CreateWnd(&frame, QRect(0, 0, 480, 300), nullptr)) return 1;
    frame.show();
    playback.PostMessage(kPlaybackMsgOpen);
    auto pump = [&](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            app.processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(200);
        }
        return done();
    };
    pump([&] { return playback.State() == PLAYBACK_IDLE; }, 3000);

    std::vector<double> firstFrame;
    for (int i = 0; i < runs; ++i) {
        const PLAYBACK_REQUEST r = Request(d, i);
        const uint32_t want = kylvideo::CalendarMs32(2025, 3, 10, 8, i % 60, 0, 0);
        QElapsedTimer t;
        t.start();
        playback.PlayNow(r);
        if (!pump([&] { return Shows(playback, want); }, 5000)) {
            std::fprintf(stderr, "run %d: no frame of the requested time\n", i);
            return 1;
        }
        firstFrame.push_back(t.nsecsElapsed() / 1e6);
    }

    std::vector<double> slices;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t, last;
        double longest = 0;
        QTimer tick;
        tick.setInterval(1);
        last.start();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, last.nsecsElapsed() / 1e6);
            last.restart();
        });
        t.start();
        tick.start();
        last.restart();
        playback.PlayNow(Request(d, 30 + i));
        pump([&] { return playback.State() == PLAYBACK_PLAYING && t.elapsed() > 2000; }, 6000);
        tick.stop();
        slices.push_back(longest);
        if (std::getenv("KYL_BENCH_VERBOSE")) std::printf("slice run %d: %.1f ms\n", i, longest);
    }
    auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-52s median %.1f ms, max %.1f ms (%zu runs)\n", what, v[v.size() / 2], v.back(), v.size());
    };
    report("request -> first frame of the requested time shown", firstFrame);
    report("window thread, longest gap between 1 ms ticks", slices);
    playback.DestroyWnd();
    CPlayback::Unload();
    return 0;
}
