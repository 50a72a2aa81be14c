// The export dialog off screen against the simulator's recorders on loopback: an export runs to
// its saved file and reports it once; closing the dialog while it runs cancels it, keeps no
// file and closes only once the export has stopped; a recorder that cannot be asked starts
// nothing and says why.
#include <json/json.h>
#include <unistd.h>

#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

#include "playback/ExportDialog.h"
#include "tools/kylweb-sim/Simulator.h"

namespace fs = std::filesystem;
using Status = kylvideo::MP4EXPORTRESULT::Status;

// Drives a real export dialog through its child widgets and checks what it leaves on disk, on
// screen and in its finish callback. One simulator serves the whole run, and the shared subject is
// filled once from the simulator's own device list. Each test builds its dialog from that subject,
// while the list of finish statuses and the output folder start empty every time. The dialogs live
// on the heap and are watched through QPointer, so a test can see when one has been deleted.
class ExportDlgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kylsim::CSimulator> m_sim;
    EXPORTSUBJECT m_subject;
    fs::path m_dir;
    std::vector<Status> m_finished;

    // The subject's start and end are the same instant, so the two spin boxes alone set the span
    // to export. The callback writes into this object, so a dialog must not outlive the test
    // object.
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
    // A missing folder sets the error code and yields the end iterator, so the count is 0 instead
    // of an exception.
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
        kylsim::Scenario sc;
        sc.videoPort = 0;
        sc.server.logRates.fill(0);
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        QVERIFY(m_sim->Start());
        Json::Value root;
        Json::Reader().parse(m_sim->DeviceListJson(0), root);
        // The port and login come from the first listed recorder, so they match what this
        // simulator run serves.
        const Json::Value& d = root["dvr"][0];
        m_subject.request.address = "127.0.0.1";
        m_subject.request.port = d["viewlog_port"].asInt();
        m_subject.request.loginId = d["username"].asString();
        m_subject.request.password = d["password"].asString();
        m_subject.request.hostKind = 0;
        m_subject.request.camera = 0;
        // The third field is the weekday: Monday 10 March 2025, 08:15:30.
        m_subject.request.start = {2025, 3, 1, 10, 8, 15, 30, 0};
        m_subject.request.end = m_subject.request.start;
        m_subject.serverName = "Site 0";
        m_subject.recorderName = "Recorder 1";
        m_dir = fs::temp_directory_path() / ("kyl-export-dlg-" + std::to_string(::getpid()));
    }
    void init() {
        // The folder is removed but not created again, which lets a test prove that nothing was
        // written.
        fs::remove_all(m_dir);
        m_finished.clear();
    }
    void cleanupTestCase() { fs::remove_all(m_dir); }

    void anExportRunsToItsFileAndReportsItOnce() {
        QPointer<CExportDialog> dialog = Dialog(1);
        QVERIFY(dialog->StartExport());
        QVERIFY(!dialog->StartExport());  // one export per dialog
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), 10000);
        // Comparing the whole list also catches a second report.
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

    void aRecorderThatCannotBeAskedStartsNothing() {
        // The bad address is in place only while the dialog is built, so the refusal below depends
        // on the dialog holding its own copy of the subject.
        const EXPORTSUBJECT kept = m_subject;
        m_subject.request.address = "127.0.0.1/../x";
        QPointer<CExportDialog> dialog = Dialog(1);
        m_subject = kept;
        QVERIFY(!dialog->StartExport());
        QVERIFY(!dialog->Running());
        QVERIFY2(dialog->StatusText().contains("not a plain host name"), qPrintable(dialog->StatusText()));
        QVERIFY(m_finished.empty());
        QVERIFY(!fs::exists(m_dir));
        // This dialog is never closed, so the test deletes it itself.
        delete dialog.data();
    }
};

QTEST_MAIN(ExportDlgTest)
#include "ExportDlg_test.moc"
