// Evidence export through the main window off screen, against the simulator's recorders on
// loopback: the playback pane's Export button exports what it plays, names the log's server,
// recorder and camera, writes the file into the data folder's Export/ and records the operator's
// action; a log whose recorder the tree does not know tells the operator and opens nothing;
// closing the program mid-export cancels it at once and keeps no file.
#include <unistd.h>

#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/FolderSet.h"
#include "app/ui/KylMgrAssistantDlg.h"
#include "language/Language.h"
#include "playback/ExportStop.h"
#include "session/HostListCipher.h"
#include "session/HostListKey.h"
#include "tools/kylweb-sim/Simulator.h"

namespace fs = std::filesystem;

namespace {

// Runs one real main window against an in-process simulator and drives recording exports through
// it. The set-up slot builds a throwaway program and data tree, starts the simulator, writes an
// encrypted host list pointing at its port and then brings the window up. The tests share that
// window and the recorder found in its device tree. Qt Test runs the slots in declaration order,
// and the order matters: the first test expects that no export dialog exists yet, and the last one
// closes the window.
const char* const kHostGuid = "6FA459EA-EE8A-3CA4-894E-DB77E1603552";

// Collects what the window would tell the operator or record as an action, so a test can count the
// entries and no message box blocks the run.
class CTestDlg : public CKylMgrAssistantDlg {
public:
    using CKylMgrAssistantDlg::CKylMgrAssistantDlg;
    std::vector<QString> messages;
    std::vector<DEVOPRECORD> actions;

protected:
    void ShowMessage(const QString& text, uint32_t) override { messages.push_back(text); }
    void WriteOperatorAction(const DEVOPRECORD& record) override { actions.push_back(record); }
};

// Start and end differ only in the seventh value, 30 against 31; the tests widen the export
// through the dialog's before and after boxes.
KYLPLAYBACKINFO Info(int dvrId, int camId) {
    KYLPLAYBACKINFO i;
    i.startTime = {2025, 3, 0, 10, 8, 15, 30, 0};
    i.endTime = {2025, 3, 0, 10, 8, 15, 31, 0};
    i.dvrId = dvrId;
    i.camId = camId;
    return i;
}

kyl::GUID HostGuid() {
    kyl::GUID g;
    kyl::GuidFromString(kHostGuid, g);
    return g;
}

}  // namespace

class ExportMainDlgTest : public QObject {
    Q_OBJECT

    std::string m_root;
    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::unique_ptr<CTestDlg> m_dlg;
    // A copy of the device entry found during set-up; the tests take the recorder id and the name
    // of camera 1 from it.
    VIDEODEVICECOPY m_recorder;

private slots:
    // Runs once before the tests; if a check fails here, Qt Test skips them all. Folders,
    // environment variables and the simulator must be in place before the window is created.
    void initTestCase() {
        auto language = std::make_shared<CLanguage>();
        QVERIFY(language->Load(KYL_TEST_LANGUAGE_FILE));
        SetAppLanguage(language);
        char dir[] = "/tmp/kylexportXXXXXX";
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // array.
        QVERIFY(::mkdtemp(dir));
        m_root = std::string(dir) + "/";
        const std::string data = m_root + "data/";
        fs::create_directories(data);
        fs::create_directories(m_root + "ipc");
        fs::permissions(m_root + "ipc", fs::perms::owner_all);
        ::setenv("KYLMA_IPC_DIR", (m_root + "ipc").c_str(), 1);
        // The manifest check later expects this same user id as the operator. The temporary stream
        // closes at the end of the statement, so the text is on disk before the permissions
        // change.
        std::ofstream(m_root + "rights.txt") << "user=4B594C41-0000-4000-8000-000000000001\nrights=22,23\n";
        fs::permissions(m_root + "rights.txt", fs::perms::owner_read | fs::perms::owner_write);
        ::setenv("KYLMA_RIGHTS_FILE", (m_root + "rights.txt").c_str(), 1);
        fs::create_directories(m_root + "prog/KylMgrAssistant");
        fs::copy(KYL_TEST_STYLE_DIR, m_root + "prog/KylMgrAssistant/Style1", fs::copy_options::recursive);
        fs::create_symlink(KYL_TEST_LUMBOX_EXE, m_root + "prog/lumbox");
        fs::copy(KYL_TEST_MODULE_FILE, m_root + "prog/RemoteLogDll.so");
        CFolderSet folders;
        QVERIFY(folders.Build(m_root + "prog/", data, 1));
        SetFolderSet(folders);

        kylsim::Scenario sc;
        sc.videoPort = 0;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        QVERIFY(m_sim->Start());
        // The port is known only once the simulator has started, so the host list cannot be
        // written earlier.
        const std::string json = std::string("{\"HostList\":[{\"HostGUID\":\"") + kHostGuid +
                                 "\",\"HostName\":\"North\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\","
                                 "\"LoginPW\":\"admin\",\"wWebPort\":" +
                                 std::to_string(m_sim->Port(0)) + "}]}";
        std::vector<uint8_t> cipher;
        QVERIFY(HostListFile_Encrypt(json, HostListKey_Default(), cipher));
        std::ofstream(data + "KylMgrAssistant.rec", std::ios::binary)
            .write(reinterpret_cast<const char*>(cipher.data()), std::streamsize(cipher.size()));
        // Names the same GUID as the host list, with Num=1 matching the single numbered section.
        std::ofstream(data + "Monitor-Desk1.ini")
            << "[Monitor]\nNum=1\nName=Front desk\n[0]\nGUID=" << kHostGuid << "\nEnable=1\n";

        m_dlg = std::make_unique<CTestDlg>("Desk1", 1, 0);
        // OnCreate reports success as 0, and the short circuit keeps OnInitDialog from running
        // after a failed creation.
        QVERIFY(m_dlg->OnCreate() == 0 && m_dlg->OnInitDialog());
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Playback()->State(), int32_t(PLAYBACK_IDLE), 5000);
        // Polls until the tree holds a device of kind 0 with at least two cameras, because the
        // export test plays camera index 1 and reads cameras[1].
        QTRY_VERIFY_WITH_TIMEOUT(
            ([&] {
                for (const VIDEODEVICECOPY& d : m_dlg->HostList()->Model().VideoDevices())
                    if (d.kind == 0 && d.cameras.size() > 1) {
                        m_recorder = d;
                        return true;
                    }
                return false;
            }()),
            15000);
    }

    void cleanupTestCase() {
        // The window goes before the simulator it is connected to, and both go before their folder
        // is removed.
        m_dlg.reset();
        m_sim.reset();
        ::unsetenv("KYLMA_RIGHTS_FILE");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    void aLogWhoseRecorderIsUnknownIsToldAndOpensNothing() {
        m_dlg->messages.clear();
        // Set-up never looks for id 9999; the refusal must show as a false return, exactly one
        // message and no dialog.
        QVERIFY(!m_dlg->ExportLogRecording(HostGuid(), Info(9999, 0), "StartTime=x"));
        QCOMPARE(m_dlg->messages.size(), size_t(1));
        QVERIFY2(m_dlg->messages[0].contains("no recording"), qPrintable(m_dlg->messages[0]));
        QVERIFY(!m_dlg->LastExportDialog());
    }

    void thePanesExportButtonExportsWhatPlaysAndRecordsTheAction() {
        QVERIFY(m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Playback()->State(), int32_t(PLAYBACK_PLAYING), 5000);
        auto* button = m_dlg->Playback()->findChild<QToolButton*>("PlaybackExport");
        QVERIFY(button && button->isVisible());
        // click() runs the connected slots before it returns, so the dialog can be fetched on the
        // next line.
        button->click();
        CExportDialog* dialog = m_dlg->LastExportDialog();
        QVERIFY(dialog);
        dialog->findChild<QSpinBox*>("ExportBefore")->setValue(0);
        dialog->findChild<QSpinBox*>("ExportAfter")->setValue(1);
        // Cleared so that the count of one below belongs to this export alone.
        m_dlg->actions.clear();
        QVERIFY(dialog->StartExport());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), 10000);
        const std::string path = dialog->Job().path;
        // rfind with position 0 matches only at the start, which makes this a prefix test on the
        // data folder's Export/ path.
        QVERIFY2(path.rfind(GetFolderSet().GetDataFolder() + "Export/", 0) == 0, path.c_str());
        QVERIFY(fs::exists(path));
        std::stringstream manifest;
        manifest << std::ifstream(path + ".txt").rdbuf();
        QVERIFY2(manifest.str().find("Server: North (127.0.0.1)\n") != std::string::npos,
                 manifest.str().c_str());
        QVERIFY2(manifest.str().find(m_recorder.cameras[1].name) != std::string::npos,
                 manifest.str().c_str());
        QVERIFY2(manifest.str().find("Operator: 4B594C41-0000-4000-8000-000000000001\n") != std::string::npos,
                 manifest.str().c_str());
        QCOMPARE(m_dlg->actions.size(), size_t(1));
        const DEVOPRECORD& a = m_dlg->actions[0];
        QCOMPARE(a.action, std::string("Export recording"));
        QCOMPARE(a.hostName, std::string("North"));
        QCOMPARE(a.device2, fs::path(path).filename().string());
        dialog->close();
    }

    // Last: the main window closes here.
    void closingTheProgramCancelsAnExportAtOnceAndKeepsNoFile() {
        QVERIFY(m_dlg->ExportLogRecording(HostGuid(), Info(m_recorder.dvrId, 0), "StartTime=x"));
        // A QPointer turns null when the dialog is deleted, so it can still be tested after the
        // close.
        QPointer<CExportDialog> dialog = m_dlg->LastExportDialog();
        QVERIFY(dialog);
        dialog->findChild<QSpinBox*>("ExportBefore")->setValue(0);
        // A longer tail than the 1 used above, so that the job is still running after the
        // half-second wait.
        dialog->findChild<QSpinBox*>("ExportAfter")->setValue(30);
        m_dlg->actions.clear();
        QVERIFY(dialog->StartExport());
        // Copied now, because the dialog may no longer exist when the files are checked.
        const std::string path = dialog->Job().path;
        QTest::qWait(500);
        QVERIFY(dialog->Running());
        // Attached before the close is requested, so the signal cannot slip past unseen.
        QSignalSpy finished(m_dlg.get(), &QDialog::finished);
        m_dlg->RequestClose();
        // The export's window went with the close's first step, without waiting for the job.
        QVERIFY(dialog.isNull() || dialog->isHidden());
        QVERIFY(finished.wait(10000));
        // The job can outlive its window, so the file checks wait until no export is running;
        // earlier, a partial file might still be there.
        QTRY_COMPARE_WITH_TIMEOUT(ExportsStillRunning(), 0, 10000);
        QVERIFY(!fs::exists(path + ".part"));
        QVERIFY(!fs::exists(path));
        QVERIFY(m_dlg->actions.empty());  // a cancel is no operator action to record
    }
};

QTEST_MAIN(ExportMainDlgTest)
#include "ExportMainDlg_test.moc"
