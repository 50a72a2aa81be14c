// The export dialog against the simulator's recorders on loopback: the range and folder before
// it starts, a recording being written (progress, Cancel), the saved file, and a recorder that
// refuses the recording.
#include <json/json.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSpinBox>
#include <QThread>

#include "playback/ui/ExportDialog.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "tools/screenshots/ShotRegistry.h"

namespace {

// Runs the event loop until the condition holds or ms have passed, and tells which. Without
// processEvents the dialog would not receive its progress. The short sleep keeps the wait from
// using a whole core.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        QThread::msleep(10);
    }
    // One last look, for a condition that became true during the final sleep.
    return done();
}

}  // namespace

KYL_SHOTS(Export) {
    kylsim::Scenario sc;
    // The port is not assumed anywhere: the request takes it from the device list once the
    // simulator has started.
    sc.videoPort = 0;
    sc.server.logRates.fill(0);
    kylsim::CSimulator sim(sc);
    if (!sim.Start()) {
        ++ctx.failures;
        return;
    }
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    // The first recorder of server 0; the request takes its port, login and name from here.
    const Json::Value& d = root["dvr"][0];
    EXPORTSUBJECT subject;
    subject.request.address = "127.0.0.1";
    subject.request.port = d["viewlog_port"].asInt();
    subject.request.loginId = d["username"].asString();
    subject.request.password = d["password"].asString();
    subject.request.hostKind = 0;
    subject.request.camera = 0;
    subject.request.start = {2025, 3, 1, 10, 8, 15, 30, 0};
    // Start and end are the same moment, so the length comes from the seconds before and after it:
    // with 0 and 4 set below, a recording of four seconds.
    subject.request.end = subject.request.start;
    subject.serverName = "Site 0";
    subject.serverAddress = "127.0.0.1";
    subject.recorderName = d["name"].asString();
    subject.cameraName = "Gate camera";
    const QString folder = ctx.outDir + "/export-files";
    // Clears what an earlier run may have left, so the dialog starts without old recordings in its
    // folder.
    QDir(folder).removeRecursively();

    auto dialog = [&] {
        auto* w =
            new CExportDialog(subject, folder.toStdString(), "00000000-0000-0000-0000-000000000001", {});
        // The unique_ptr owns the dialog. If closing it also deleted it, the pointer would delete
        // it a second time.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        return std::unique_ptr<CExportDialog>(w);
    };
    {
        auto w = dialog();
        ctx.Save("export-range", "Export: seconds before and after the log, and the folder", *w);
        w->findChild<QSpinBox*>("ExportBefore")->setValue(0);
        w->findChild<QSpinBox*>("ExportAfter")->setValue(4);
        w->StartExport();
        w->show();
        // Reads the progress through its value property, so the bar's class need not be known
        // here. It waits up to 8 seconds for 400, so that the bar is visibly part way.
        WaitFor([&] { return w->findChild<QWidget*>("ExportProgress")->property("value").toInt() >= 400; },
                8000);
        ctx.Save("export-progress", "Export: the recording being written, with Cancel", *w);
        WaitFor([&] { return !w->Running(); }, 10000);
        ctx.Save("export-done", "Export: saved with its manifest", *w);
    }
    {
        // Set before this export starts and taken back after the image, so the first export above
        // is not affected.
        sim.Video()->SetRecordingFault("", "", kylsim::RecordingFault::refuse);
        auto w = dialog();
        w->StartExport();
        w->show();
        WaitFor([&] { return !w->Running(); }, 10000);
        ctx.Save("export-failed", "Export: the recorder refused the recording, nothing kept", *w);
        sim.Video()->SetRecordingFault("", "", kylsim::RecordingFault::none);
    }
    // Removes the recordings again; only the images stay in the output folder.
    QDir(folder).removeRecursively();
}
