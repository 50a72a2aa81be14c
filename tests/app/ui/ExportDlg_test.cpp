// The export dialog off screen against the simulator's recorders on loopback: an export runs to
// its saved file and reports it once; closing the dialog while it runs cancels it, keeps no
// file and closes only once the export has stopped; the program's close waits for no export,
// not even one held writing its file, and the partial file goes; a recorder that cannot be
// asked starts nothing and says why.
#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

#include "playback/ExportStop.h"
#include "playback/ui/ExportDialog.h"
#include "tools/kylweb-sim/Simulator.h"

namespace fs = std::filesystem;
using Status = kylvideo::MP4EXPORTRESULT::Status;

class ExportDlgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kylsim::CSimulator> m_sim;
    EXPORTSUBJECT m_subject;
    fs::path m_dir;
    std::vector<Status> m_finished;

    CExportDialog* Dialog(int afterS) {
        auto* dialog =
            new CExportDialog(m_subject, (m_dir / "Export").string(), "GUID",
                              [this](const EXPORTSUBJECT&, const kylvideo::MP4EXPORTJOB&,
                                     const kylvideo::MP4EXPORTRESULT& r) { m_finished.push_back(r.status); });
        dialog->findChild<QSpinBox*>("ExportBefore")->setValue(0);
        dialog->findChild<QSpinBox*>("ExportAfter")->setValue(afterS);
        dialog->show();
        return dialog;
    }
    size_t Files() const {
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(m_dir, ec); it != fs::recursive_directory_iterator();
             ++it)
            n += it->is_regular_file() ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() {
        // The pipe's reader goes before the thread's last write can.
        ::signal(SIGPIPE, SIG_IGN);
        kylsim::Scenario sc;
        sc.videoPort = 0;
        sc.server.logRates.fill(0);
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        QVERIFY(m_sim->Start());
        Json::Value root;
        Json::Reader().parse(m_sim->DeviceListJson(0), root);
        const Json::Value& d = root["dvr"][0];
        m_subject.request.address = "127.0.0.1";
        m_subject.request.port = d["viewlog_port"].asInt();
        m_subject.request.loginId = d["username"].asString();
        m_subject.request.password = d["password"].asString();
        m_subject.request.hostKind = 0;
        m_subject.request.camera = 0;
        m_subject.request.start = {2025, 3, 1, 10, 8, 15, 30, 0};
        m_subject.request.end = m_subject.request.start;
        m_subject.serverName = "Site 0";
        m_subject.recorderName = "Recorder 1";
        m_dir = fs::temp_directory_path() / ("kyl-export-dlg-" + std::to_string(::getpid()));
    }
    void init() {
        fs::remove_all(m_dir);
        m_finished.clear();
    }
    void cleanupTestCase() { fs::remove_all(m_dir); }

    void anExportRunsToItsFileAndReportsItOnce() {
        QPointer<CExportDialog> dialog = Dialog(1);
        QVERIFY(dialog->StartExport());
        QVERIFY(!dialog->StartExport());  // one export per dialog
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), 10000);
        QCOMPARE(m_finished, std::vector<Status>{Status::done});
        QVERIFY2(dialog->StatusText().contains(QString::fromStdString(dialog->Job().path)),
                 qPrintable(dialog->StatusText()));
        QVERIFY(fs::exists(dialog->Job().path));
        QVERIFY(fs::exists(dialog->Job().path + ".txt"));
        QVERIFY(dialog->findChild<QPushButton*>("ExportClose")->isVisible());
        dialog->close();
        QTRY_VERIFY(dialog.isNull());  // deleted on close
    }

    void closingWhileRunningCancelsAndKeepsNoFile() {
        QPointer<CExportDialog> dialog = Dialog(30);
        QVERIFY(dialog->StartExport());
        QTest::qWait(500);
        dialog->reject();           // the window's close button, Escape or Cancel
        QVERIFY(!dialog.isNull());  // stays until the export has stopped
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
        QCOMPARE(m_finished, std::vector<Status>{Status::cancelled});
        QCOMPARE(Files(), size_t(0));
    }

    void closingTheProgramWaitsForNoExportAndKeepsNoFile() {
        // The export's file is a pipe nobody reads: its thread blocks opening it, as on a disk
        // that does not answer, where a cancel cannot reach it. A second name keeps the pipe
        // to let the thread go at the end.
        QPointer<CExportDialog> dialog = Dialog(30);
        QVERIFY(dialog->StartExport());
        const std::string part = dialog->Job().path + ".part";
        const std::string hold = (m_dir / "hold").string();
        QVERIFY(::unlink(part.c_str()) == 0);
        QVERIFY(::mkfifo(part.c_str(), 0600) == 0);
        QVERIFY(::link(part.c_str(), hold.c_str()) == 0);
        QTest::qWait(1500);  // the first picture comes and the thread opens the file
        QCOMPARE(ExportsStillRunning(), 1);
        dialog->CloseForExit();
        QCOMPARE(ExportsStillRunning(), 1);  // returned with the thread still held in the open
        QTRY_VERIFY(dialog.isNull());
        // The process's end: the partial file goes though its thread still runs.
        QCOMPARE(FinishExports(0), 1);
        QVERIFY(!fs::exists(part));
        const int reader = ::open(hold.c_str(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(ExportsStillRunning(), 0, 10000);
        ::close(reader);
        ::unlink(hold.c_str());
        QVERIFY(m_finished.empty());  // nobody left to tell
        QCOMPARE(Files(), size_t(0));
    }

    void aRecorderThatCannotBeAskedStartsNothing() {
        const EXPORTSUBJECT kept = m_subject;
        m_subject.request.address = "127.0.0.1/../x";
        QPointer<CExportDialog> dialog = Dialog(1);
        m_subject = kept;
        QVERIFY(!dialog->StartExport());
        QVERIFY(!dialog->Running());
        QVERIFY2(dialog->StatusText().contains("not a plain host name"), qPrintable(dialog->StatusText()));
        QVERIFY(m_finished.empty());
        QVERIFY(!fs::exists(m_dir));
        delete dialog.data();
    }
};

QTEST_MAIN(ExportDlgTest)
#include "ExportDlg_test.moc"
