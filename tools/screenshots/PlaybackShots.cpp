// The playback window against the simulator's recorders on loopback: a recording playing, the
// loading indicator while a recorder holds the connection, and the window after each failure
// (refused, timed out, cut off), each recovered to a fresh player.
#include <json/json.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "playback/ui/Playback.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "tools/screenshots/ShotRegistry.h"
#include "uikit/Skin.h"

namespace {

// Processes events until done() holds or ms have passed. The check after the loop still counts a
// state reached at the very end. With a condition that is always false it serves as a pause during
// which the windows stay live; the short sleep keeps the loop from spinning.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        QThread::msleep(10);
    }
    return done();
}

}  // namespace

KYL_SHOTS(Playback) {
    kyl::SetSkinStyleFolder(ctx.styleFolder);
    kylsim::Scenario sc;
    sc.videoPort = 0;
    sc.server.logRates.fill(0);
    kylsim::CSimulator sim(sc);
    if (!sim.Start()) {
        ++ctx.failures;
        return;
    }
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][0];
    PLAYBACK_REQUEST request;
    request.address = "127.0.0.1";
    request.port = d["viewlog_port"].asInt();  // recordings are served on the log-view port
    request.loginId = d["username"].asString();
    request.password = d["password"].asString();
    request.hostKind = 0;
    request.camera = 0;
    request.start = {2025, 3, 1, 10, 8, 15, 30, 0};
    request.caption = {"Site 1", d["name"].asString() + " / Gate camera", "2025-03-10 08:15:35",
                       "LPR / Vehicle Access Granted"};

    QWidget frame;
    frame.resize(480, 300);
    CPlayback::Load(1);
    CPlayback playback;
    if (!playback.CreateWnd(&frame, QRect(0, 0, 480, 300), nullptr)) {
        ++ctx.failures;
        return;
    }
    frame.show();
    playback.PostMessage(kPlaybackMsgOpen);
    WaitFor([&] { return playback.State() == PLAYBACK_IDLE; }, 3000);

    playback.PlayNow(request);
    WaitFor([&] { return playback.State() == PLAYBACK_PLAYING; }, 5000);
    QThread::msleep(800);
    WaitFor([] { return false; }, 300);
    ctx.Save("playback-playing",
             "Playback: a log's recording playing under its caption, with play/pause, the steps and the "
             "position bar",
             frame);
    // Paused after a step back: the picture holds, the button offers to play on.
    playback.Core()->Step(-kPlaybackStepMs);
    WaitFor([] { return false; }, 600);
    playback.Core()->Pause();
    WaitFor([] { return false; }, 600);
    ctx.Save("playback-paused", "Playback: paused, the position bar and clock hold", frame);

    auto failure = [&](kylsim::RecordingFault fault, const QString& name, const QString& caption,
                       const std::function<bool()>& reached) {
        sim.Video()->SetRecordingFault("", "", fault);
        playback.PlayNow(request);
        WaitFor(reached, 8000);
        WaitFor([] { return false; }, 200);
        ctx.Save(name, caption, frame);
    };
    failure(kylsim::RecordingFault::timeout, "playback-connecting",
            "Playback: the recorder holds the connection (loading shown, window live)",
            [&] { return playback.State() == PLAYBACK_CONNECTING && playback.LoadingShown(); });
    // The ten seconds are not waited out here: the timer's end is what the window acts on.
    playback.Core()->OnConnectTimer();
    WaitFor([&] { return playback.State() == PLAYBACK_IDLE; }, 3000);
    ctx.Save("playback-timed-out", "Playback: timed out, the reason and Retry over the video area", frame);
    failure(kylsim::RecordingFault::refuse, "playback-refused",
            "Playback: the recorder refused, the reason and Retry over the video area",
            [&] { return playback.State() == PLAYBACK_IDLE && !playback.LoadingShown(); });
    failure(kylsim::RecordingFault::drop, "playback-dropped",
            "Playback: the recorder cut the recording off, the reason and Retry",
            [&] { return sim.Video()->RecordingsServed() >= 2 && playback.State() == PLAYBACK_IDLE; });
    sim.Video()->SetRecordingFault("", "", kylsim::RecordingFault::none);
    playback.DestroyWnd();
    CPlayback::Unload();
}
