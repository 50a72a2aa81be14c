// The main window off screen: creation and initialisation failures, the layout of its zones,
// the first load and the ready record, and what the caller's records do to it.
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "app/CallerMessage.h"
#include "app/FolderSet.h"
#include "app/ui/KylMgrAssistantDlg.h"
#include "language/Language.h"
#include "platform/CopyDataChannel.h"
#include "platform/Profile.h"
#include "session/HostListCipher.h"
#include "session/HostListKey.h"
#include "session/KylMgrLogClient.h"
#include "tools/kylweb-sim/Simulator.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/ui/SnapshotViewer.h"
#include "webclient/KylMgrDevStatusClient.h"
#include "webclient/KylMgrHostCallback.h"
#include "tests/support/CaptureStderr.h"
#include "devicetree/ui/HostList.h"
#include "uikit/LanguageSetup.h"
#include "uikit/LogList.h"

namespace fs = std::filesystem;
using namespace kylma;

namespace {

class CTestDlg : public CKylMgrAssistantDlg {
public:
    using CKylMgrAssistantDlg::CKylMgrAssistantDlg;
    std::vector<std::pair<QString, uint32_t>> messages;

protected:
    void ShowMessage(const QString& text, uint32_t flags) override { messages.emplace_back(text, flags); }
};

using kyltest::CaptureStderr;

// The caller's side: an endpoint that keeps every record it receives.
struct CallerSide {
    uint32_t handle = 0x40000000u | uint32_t(::getpid());
    kyl::CCopyDataEndpoint endpoint;
    std::mutex lock;
    std::vector<KYLMA_HIMSG> records;  // guarded by lock

    bool Open() {
        return endpoint.Open(
            handle,
            [this](const kyl::COPYDATARECORD& r) -> int64_t {
                KYLMA_HIMSG msg;
                if (DecodeHiMsg(r.data.data(), r.data.size(), msg)) {
                    std::lock_guard<std::mutex> l(lock);
                    records.push_back(msg);
                }
                return 1;
            },
            nullptr);
    }
    std::vector<uint32_t> Types() {
        std::lock_guard<std::mutex> l(lock);
        std::vector<uint32_t> types;
        for (const auto& r : records) types.push_back(r.Type());
        return types;
    }
    kyl::CopyDataSend Send(uint32_t to, const KYLMA_HIMSG& msg, int64_t* result, size_t cut = 0) {
        std::vector<uint8_t> bytes = EncodeHiMsg(msg);
        if (cut) bytes.resize(cut);
        return kyl::SendCopyData(to, handle, kCallerTag, bytes.data(), uint32_t(bytes.size()), result);
    }
};

// A session of its own for the snapshot test: its logs and snapshots go on to the window, and
// the logs are counted.
struct SnapshotForwarder : CKylMgrHostCallback {
    CKylMgrAssistantDlg* dlg = nullptr;
    std::atomic<int> logs{0};
    int32_t OnLogs(kyl::GUID host, std::string name, std::string address, KYLLOGLIST list) override {
        dlg->OnLogs(host, std::move(name), std::move(address), std::move(list));
        ++logs;
        return 0;
    }
    int32_t OnSnapshot(kyl::GUID host, std::string name, std::string address, KYLSNAPSHOTIMAGE image) override {
        return dlg->OnSnapshot(host, std::move(name), std::move(address), std::move(image));
    }
};

}  // namespace

class KylMgrAssistantDlgTest : public QObject {
    Q_OBJECT

private:
    std::string m_root;
    std::string m_data;

    void WriteHostList(const std::string& json, const std::vector<std::string>& monitorGuids) {
        std::vector<uint8_t> cipher;
        QVERIFY(HostListFile_Encrypt(json, HostListKey_Default(), cipher));
        std::ofstream(m_data + "KylMgrAssistant.rec", std::ios::binary)
            .write(reinterpret_cast<const char*>(cipher.data()), std::streamsize(cipher.size()));
        std::ofstream ini(m_data + "Monitor-Desk1.ini");
        ini << "[Monitor]\nNum=" << monitorGuids.size() << "\nName=Front desk\n";
        for (size_t i = 0; i < monitorGuids.size(); ++i)
            ini << "[" << i << "]\nGUID=" << monitorGuids[i] << "\nEnable=1\n";
    }
    // No listed host, and a monitor state file naming one that is not there: zero hosts.
    void WriteNoHosts() { WriteHostList("{\"HostList\":[]}", {"00000000-0000-0000-0000-0000000000FF"}); }

    // Runs the dialog up to its first load; false when creation or initialisation failed.
    static bool Bring(CTestDlg& dlg) {
        if (dlg.OnCreate() != 0 || !dlg.OnInitDialog()) return false;
        dlg.show();
        return QTest::qWaitForWindowExposed(&dlg);
    }

private slots:
    void initTestCase() {
        // The failure lines are what these tests read.
        ::setenv("KYLMA_DEBUG", "1", 1);
        auto language = std::make_shared<CLanguage>();
        QVERIFY(language->Load(KYL_TEST_LANGUAGE_FILE));
        SetAppLanguage(language);
    }

    void init() {
        char dir[] = "/tmp/kyldlgXXXXXX";
        QVERIFY(::mkdtemp(dir));
        m_root = std::string(dir) + "/";
        m_data = m_root + "data/";
        fs::create_directories(m_data);
        fs::create_directories(m_root + "ipc");
        fs::permissions(m_root + "ipc", fs::perms::owner_all);
        ::setenv("KYLMA_IPC_DIR", (m_root + "ipc").c_str(), 1);
        // The operator the caller logged in may close the window.
        std::ofstream(m_root + "rights.txt") << "user=4B594C41-0000-4000-8000-000000000001\nrights=22,23\n";
        fs::permissions(m_root + "rights.txt", fs::perms::owner_read | fs::perms::owner_write);
        ::setenv("KYLMA_RIGHTS_FILE", (m_root + "rights.txt").c_str(), 1);
        fs::create_directories(m_root + "prog/KylMgrAssistant");
        fs::copy(KYL_TEST_STYLE_DIR, m_root + "prog/KylMgrAssistant/Style1", fs::copy_options::recursive);
        // The program loads the log-list module from its own folder.
        fs::copy(KYL_TEST_MODULE_FILE, m_root + "prog/RemoteLogDll.so");
        // The live-view child is started from the program folder.
        fs::create_symlink(KYL_TEST_LUMBOX_EXE, m_root + "prog/lumbox");
        CFolderSet folders;
        QVERIFY(folders.Build(m_root + "prog/", m_data, 1));
        SetFolderSet(folders);
    }

    void cleanup() {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    void createFailuresWriteTheirLine_data() {
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("line");
        QTest::newRow("host list file") << 0 << "HostFile %1KylMgrAssistant.rec not exist. FAIL!!!";
        QTest::newRow("monitor state file") << 1 << "MonitorHostFile %1Monitor-Desk1.ini not exist. FAIL!!!";
        QTest::newRow("style folder") << 2 << "CreateCustomObject FAIL!!!";
        QTest::newRow("log-list module") << 3 << "RemoteLogDll Load FAIL!!!";
    }
    void createFailuresWriteTheirLine() {
        QFETCH(int, missing);
        QFETCH(QString, line);
        WriteNoHosts();
        if (missing == 0) fs::remove(m_data + "KylMgrAssistant.rec");
        if (missing == 1) fs::remove(m_data + "Monitor-Desk1.ini");
        if (missing == 2) fs::remove_all(m_root + "prog/KylMgrAssistant/Style1");
        if (missing == 3) fs::remove(m_root + "prog/RemoteLogDll.so");
        CTestDlg dlg("Desk1", 1, 0x1234);
        int result = 0;
        const std::string err = CaptureStderr([&] { result = dlg.DoModal(); });
        QCOMPARE(result, -1);
        QVERIFY2(err.find(line.arg(QString::fromStdString(m_data)).toStdString()) != std::string::npos,
                 err.c_str());
        QVERIFY(err.find("CKylMgrAssistantDlg::OnCreate") != std::string::npos);
        QVERIFY(dlg.messages.empty());
        QVERIFY(!dlg.isVisible());
    }

    void missingHeaderImageFailsTheInitialisation() {
        WriteNoHosts();
        fs::remove(m_root + "prog/KylMgrAssistant/Style1/btn_header_small.bmp");
        CTestDlg dlg("Desk1", 1, 0x1234);
        int result = 0;
        const std::string err = CaptureStderr([&] { result = dlg.DoModal(); });
        QCOMPARE(result, -1);
        QVERIFY(err.find("Images File Missing!") != std::string::npos);
        QCOMPARE(dlg.messages.size(), size_t(1));
        QCOMPARE(dlg.messages[0].first,
                 QString::fromStdString(GetLanguageString("IDS_KYLMGRASSISTANTDLG_INIT_FAIL_MSG")));
        QCOMPARE(dlg.messages[0].second, 16u);
    }

    void zeroHostsRunAndTheCallerHearsReadyAfterTheLoad() {
        WriteNoHosts();
        CallerSide caller;
        QVERIFY(caller.Open());
        CTestDlg dlg("Desk1", 1, caller.handle);
        QSignalSpy loaded(&dlg, &CKylMgrAssistantDlg::hostListLoaded);
        QSignalSpy ready(&dlg, &CKylMgrAssistantDlg::assistantReady);
        QVERIFY(Bring(dlg));
        QVERIFY(ready.count() == 1 || ready.wait(5000));
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded[0][0].toBool(), true);
        QCOMPARE(loaded[0][1].toInt(), 0);
        QCOMPARE(caller.Types(), std::vector<uint32_t>{KYLMA_HIMSG_APP_READY});
        QCOMPARE(caller.records[0].senderWnd, dlg.OwnWnd());
        QCOMPARE(caller.records[0].instanceName, std::string("Desk1"));
        QVERIFY(dlg.messages.empty());
        QVERIFY(dlg.TitleText().endsWith(" - [Front desk]"));
    }

    void aFolderStartUpCouldNotWriteIsNamedInTheNoticeStrip() {
        WriteNoHosts();
        CallerSide caller;
        QVERIFY(caller.Open());
        SetFolderProblems({"/srv/kyl/Photo/User/ cannot be written (Read-only file system)"});
        CTestDlg dlg("Desk1", 1, caller.handle);
        const bool brought = Bring(dlg);
        SetFolderProblems({});
        QVERIFY(brought);
        auto* notice = dlg.findChild<QWidget*>("DevOpFailNotice");
        QVERIFY(notice);
        QTRY_VERIFY(notice->isVisible());
        bool named = false;
        for (auto* label : notice->findChildren<QLabel*>())
            named = named || label->text().contains("/srv/kyl/Photo/User/ cannot be written (Read-only file system)");
        QVERIFY(named);
    }

    void unreadableHostListEndsTheDialogWithTheStopIcon() {
        WriteNoHosts();
        std::ofstream(m_data + "KylMgrAssistant.rec", std::ios::binary | std::ios::trunc)
            << "not a host list";
        CallerSide caller;
        QVERIFY(caller.Open());
        CTestDlg dlg("Desk1", 1, caller.handle);
        QSignalSpy finished(&dlg, &QDialog::finished);
        QVERIFY(Bring(dlg));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished[0][0].toInt(), -1);
        QVERIFY(!dlg.messages.empty());
        QCOMPARE(dlg.messages.back().first,
                 QString::fromStdString(GetLanguageString("IDS_KYLMGRASSISTANTDLG_INIT_FAIL_MSG")));
        QCOMPARE(dlg.messages.back().second, 16u);
        // Never ready; the caller still hears that the assistant is gone.
        QCOMPARE(caller.Types(), std::vector<uint32_t>{KYLMA_HIMSG_APP_EXIT});
    }

    void layoutFollowsTheSizeAndThePanelToggle() {
        WriteNoHosts();
        CTestDlg dlg("Desk1", 1, 0x1234);
        QVERIFY(Bring(dlg));
        dlg.resize(1024, 768);
        QCoreApplication::processEvents();
        const CLogList* logList = dlg.findChild<CLogList*>();
        QVERIFY(logList);
        // The first layout ran at the restored 801 x 600, so the zone is 400 wide from then on.
        QCOMPARE(dlg.CurrentLayout().zone, (KYLRECT{623, 49, 1023, 764}));
        QCOMPARE(logList->geometry(), QRect(260, 49, 623 - 260, 764 - 49));
        QCOMPARE(dlg.HostList()->geometry(), QRect(2, 49, 250, 715));
        QCOMPARE(dlg.HeaderButton(CKylMgrAssistantDlg::kIdClose)->geometry().right(), 1024 - 10 - 1);
        QVERIFY(dlg.IsTreeShown());
        dlg.HeaderButton(CKylMgrAssistantDlg::kIdTreeToggle)->click();
        QVERIFY(!dlg.IsTreeShown());
        QCOMPARE(dlg.HostList()->geometry(), QRect(8 - 250, 49, 250, 715));
        QCOMPARE(logList->geometry().left(), 16);
        QCOMPARE(dlg.HeaderButton(CKylMgrAssistantDlg::kIdTreeToggle)->geometry().left(), 2);
        // Nothing smaller than 800 x 600.
        dlg.resize(300, 200);
        QCOMPARE(dlg.size(), QSize(800, 600));
    }

    void callerRecordsAreCheckedAndRouted() {
        WriteNoHosts();
        CallerSide caller;
        QVERIFY(caller.Open());
        CTestDlg dlg("Desk1", 1, caller.handle);
        QSignalSpy ready(&dlg, &CKylMgrAssistantDlg::assistantReady);
        QSignalSpy loaded(&dlg, &CKylMgrAssistantDlg::hostListLoaded);
        QSignalSpy finished(&dlg, &QDialog::finished);
        QVERIFY(Bring(dlg));
        QVERIFY(ready.count() == 1 || ready.wait(5000));
        const uint32_t wnd = dlg.OwnWnd();
        int64_t result = -1;

        // Hide and show.
        QCOMPARE(caller.Send(wnd, MakeShowMsg(false, "Desk1", caller.handle), &result),
                 kyl::CopyDataSend::ok);
        QTRY_VERIFY(!dlg.isVisible());
        QCOMPARE(caller.Send(wnd, MakeShowMsg(true, "Desk1", caller.handle), &result), kyl::CopyDataSend::ok);
        QTRY_VERIFY(dlg.isVisible());

        // The title follows the monitor state file.
        kyl::WritePrivateProfileString("Monitor", "Name", "Gate 2", (m_data + "Monitor-Desk1.ini").c_str());
        caller.Send(wnd, MakeHiMsg(KYLMA_HIMSG_UPDATE_TITLE, "Desk1", caller.handle), &result);
        QTRY_VERIFY(dlg.TitleText().endsWith(" - [Gate 2]"));
        QCOMPARE(dlg.windowTitle(), dlg.TitleText());

        // Reload.
        const int loads = loaded.count();
        caller.Send(wnd, MakeHiMsg(KYLMA_HIMSG_RELOAD_HOSTLIST, "Desk1", caller.handle), &result);
        QTRY_COMPARE(loaded.count(), loads + 1);
        QCOMPARE(loaded.last()[2].toBool(), false);

        // Ignored: class 8 sub-type 2, and a record naming another sender.
        caller.Send(wnd, MakeHiMsg(0x00080002, "Desk1", caller.handle), &result);
        caller.Send(wnd, MakeHiMsg(KYLMA_HIMSG_APP_EXIT, "Desk1", 0x40000001), &result);
        QTest::qWait(100);
        QCOMPARE(loaded.count(), loads + 1);
        QVERIFY(dlg.isVisible());
        QCOMPARE(finished.count(), 0);

        // Refused by the channel: the wrong size (answered 0, the handler never runs).
        QCOMPARE(caller.Send(wnd, MakeHiMsg(KYLMA_HIMSG_APP_EXIT, "Desk1", caller.handle), &result, 300),
                 kyl::CopyDataSend::ok);
        QCOMPARE(result, 0);
        // And a peer of another user, when this test may become one.
        if (::geteuid() == 0) {
            fs::permissions(m_root + "ipc", fs::perms::all);
            fs::permissions(kyl::CopyDataEndpointPath(wnd), fs::perms::all);
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::setuid(65534) != 0) ::_exit(2);
                const auto bytes = EncodeHiMsg(MakeHiMsg(KYLMA_HIMSG_APP_EXIT, "Desk1", caller.handle));
                int64_t r = -1;
                const auto sent = kyl::SendCopyData(wnd, caller.handle, kCallerTag, bytes.data(),
                                                    uint32_t(bytes.size()), &r);
                ::_exit(sent == kyl::CopyDataSend::ok && r == 1 ? 1 : 0);
            }
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        QTest::qWait(100);
        QCOMPARE(finished.count(), 0);

        // Class 0 with any sub-type closes, and the caller hears it last.
        QCOMPARE(caller.Send(wnd, MakeHiMsg(0x00000005, "Desk1", caller.handle), &result),
                 kyl::CopyDataSend::ok);
        QVERIFY(finished.wait(5000));
        QCOMPARE(caller.Types(), (std::vector<uint32_t>{KYLMA_HIMSG_APP_READY, KYLMA_HIMSG_APP_EXIT}));
        QVERIFY(kyl::GetPrivateProfileInt("WndPos", "right", -1, (m_data + "KylMgrAssistant.ini").c_str()) >
                0);
    }

    // Without the close right the caller's exit is answered 0, so the caller knows the
    // assistant stays; the operator sees why. With the right back the same record closes it.
    void exitWithoutTheCloseRightIsRefusedToTheCaller() {
        std::ofstream(m_root + "rights.txt", std::ios::trunc)
            << "user=4B594C41-0000-4000-8000-000000000001\nrights=23\n";
        WriteNoHosts();
        CallerSide caller;
        QVERIFY(caller.Open());
        CTestDlg dlg("Desk1", 1, caller.handle);
        QSignalSpy ready(&dlg, &CKylMgrAssistantDlg::assistantReady);
        QSignalSpy finished(&dlg, &QDialog::finished);
        QVERIFY(Bring(dlg));
        QVERIFY(ready.count() == 1 || ready.wait(5000));
        const uint32_t wnd = dlg.OwnWnd();

        int64_t result = -1;
        QCOMPARE(caller.Send(wnd, MakeHiMsg(KYLMA_HIMSG_APP_EXIT, "Desk1", caller.handle), &result),
                 kyl::CopyDataSend::ok);
        QCOMPARE(result, 0);
        QTRY_COMPARE(dlg.messages.size(), size_t(1));
        QCOMPARE(dlg.messages[0].first, QString::fromStdString(GetLanguageString("IDS_NO_PRIVILEGE")));
        QCOMPARE(dlg.messages[0].second, 16u);
        QTest::qWait(200);
        QVERIFY(dlg.isVisible());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(caller.Types(), std::vector<uint32_t>{KYLMA_HIMSG_APP_READY});

        std::ofstream(m_root + "rights.txt", std::ios::trunc)
            << "user=4B594C41-0000-4000-8000-000000000001\nrights=22,23\n";
        result = -1;
        QCOMPARE(caller.Send(wnd, MakeHiMsg(KYLMA_HIMSG_APP_EXIT, "Desk1", caller.handle), &result),
                 kyl::CopyDataSend::ok);
        QCOMPARE(result, 1);
        QVERIFY(finished.wait(5000));
        QCOMPARE(dlg.messages.size(), size_t(1));
    }

    // A clicked log's snapshot is fetched by its session (the server refuses it without the
    // token) and shown in the program's own window, titled with the log's text; no other
    // program is started with the address, and the token is in no debug line.
    void snapshotIsFetchedWithTheSessionAndShownInTheViewer() {
        WriteNoHosts();
        CallerSide caller;
        QVERIFY(caller.Open());
        CTestDlg dlg("Desk1", 1, caller.handle);
        QVERIFY(Bring(dlg));
        const std::string opened = m_root + "opened.txt";
        std::ofstream(m_root + "opener.sh") << "#!/bin/sh\necho \"$@\" > " << opened << "\n";
        fs::permissions(m_root + "opener.sh", fs::perms::owner_all);
        ::setenv("KYLMA_OPEN_COMMAND", (m_root + "opener.sh").c_str(), 1);

        kylsim::Scenario sc;
        sc.seed = 7;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        sc.maxWaitSeconds = 1;
        kylsim::CSimulator sim(sc);
        std::string error;
        QVERIFY2(sim.Start(&error), error.c_str());
        KYLHOSTCONNINFO info;
        info.HostName = "Gate";
        info.HostGUID = kyl::NewGuid();
        info.Address = "127.0.0.1";
        info.wWebPort = uint16_t(sim.Port(0));
        info.LoginID = "admin";
        info.LoginPW = "admin";
        KYLHOSTDATA host;
        host.SetConnInfo(info);
        SnapshotForwarder forward;
        forward.dlg = &dlg;
        CKylMgrDevStatusClient status;
        CKylMgrLogClient log;
        QVERIFY(status.Initial(&host, &forward));
        QVERIFY(log.Initial(&host, &forward));
        std::string token;
        const std::string err = CaptureStderr([&] {
            QVERIFY(status.Start());
            QVERIFY(log.Start());
            QTRY_VERIFY_WITH_TIMEOUT(!host.CopyConnInfo().Token.empty(), 8000);
            token = host.CopyConnInfo().Token;
            QCOMPARE(sim.InjectLog(0, kylsim::LogCategory::alarm,
                                   "{\"log_msg\":\"Door forced open\",\"log_snapshot1\":\"s0_alm_1_1.jpg\","
                                   "\"log_controller_id\":1,\"log_door_id\":2,\"log_door\":\"Back door\"}"),
                     1);
            QTRY_VERIFY_WITH_TIMEOUT(forward.logs > 0, 8000);

            QVERIFY(log.RequestSnapshot("s0_alm_1_1.jpg"));
            QTRY_VERIFY_WITH_TIMEOUT(dlg.SnapshotViewer() && dlg.SnapshotViewer()->isVisible(), 8000);
            CSnapshotViewer* viewer = dlg.SnapshotViewer();
            QCOMPARE(viewer->windowTitle(), QStringLiteral("Door forced open"));
            QVERIFY(!viewer->ShownImage().isNull());
            QVERIFY(viewer->ShownImage().width() > 100);
            QVERIFY(viewer->MessageText().isEmpty());
            // The caption names the log as the list was given it; nothing before or after it yet.
            QVERIFY2(viewer->CaptionText().contains(QStringLiteral("Back door")) &&
                         viewer->CaptionText().contains(QStringLiteral("Alarm / Door forced open")),
                     qPrintable(viewer->CaptionText()));
            QVERIFY(!viewer->CanStep(-1) && !viewer->CanStep(1));

            // No such image: the same window says so instead of showing the last one.
            QVERIFY(log.RequestSnapshot("s0_alm_9_1.jpg"));
            QTRY_VERIFY_WITH_TIMEOUT(viewer->ShownImage().isNull(), 8000);
            QCOMPARE(viewer->windowTitle(), QStringLiteral("s0_alm_9_1.jpg"));
            QCOMPARE(viewer->MessageText(), QStringLiteral("The snapshot could not be downloaded."));
            QVERIFY(viewer->isVisible());

            // A second snapshot of the same door: the window steps back to the first (this host
            // has no session in the window's map, so the step ends in "not fetched", named).
            QCOMPARE(sim.InjectLog(0, kylsim::LogCategory::alarm,
                                   "{\"log_msg\":\"Door held open\",\"log_snapshot1\":\"s0_alm_2_1.jpg\","
                                   "\"log_controller_id\":1,\"log_door_id\":2,\"log_door\":\"Back door\"}"),
                     2);
            QTRY_VERIFY_WITH_TIMEOUT(forward.logs > 1, 8000);
            RemoteLog_Flush();
            QVERIFY(log.RequestSnapshot("s0_alm_2_1.jpg"));
            QTRY_VERIFY_WITH_TIMEOUT(viewer->CaptionText().contains(QStringLiteral("Door held open")), 8000);
            QVERIFY(viewer->CanStep(-1) && !viewer->CanStep(1));
            QTest::keyClick(viewer, Qt::Key_Left);
            QTRY_COMPARE_WITH_TIMEOUT(viewer->windowTitle(), QStringLiteral("s0_alm_1_1.jpg"), 8000);
            QVERIFY(viewer->CaptionText().contains(QStringLiteral("Door forced open")));
            QVERIFY(viewer->CanStep(1));
            // Mirrored, the one after lies on the left: Left steps to it, and the arrows follow.
            viewer->setLayoutDirection(Qt::RightToLeft);
            QCOMPARE(viewer->findChild<QPushButton*>(QStringLiteral("SnapshotPrevious"))->text(),
                     QStringLiteral("\u25B6"));
            QTest::keyClick(viewer, Qt::Key_Left);
            QTRY_COMPARE_WITH_TIMEOUT(viewer->windowTitle(), QStringLiteral("s0_alm_2_1.jpg"), 8000);
            viewer->setLayoutDirection(Qt::LeftToRight);

            log.Pause();
            status.Pause();
            log.Uninitial();
            status.Uninitial();
        });
        ::unsetenv("KYLMA_OPEN_COMMAND");
        QVERIFY(!token.empty());
        QVERIFY2(err.find(token) == std::string::npos, "the token reached a debug line");
        QVERIFY(err.find("WORK_OPENSNAPSHOT (s0_alm_1_1.jpg)") != std::string::npos);
        QVERIFY2(!fs::exists(opened), "a program was started with the address");
    }

    // Arabic, Hebrew and Persian mirror the whole window: the tree panel and its tab on the
    // right, the header buttons on the left, and every panel inside (tree, log list and the
    // log-list module's window) laid out right to left.
    void rightToLeftLanguageMirrorsTheWindow() {
        const std::shared_ptr<CLanguage> saved = GetAppLanguage();
        for (uint16_t langId : {uint16_t(0x0401), uint16_t(0x040D), uint16_t(0x0429)}) {
            auto language = std::make_shared<CLanguage>(langId, std::string("/nonexistent/"));
            QVERIFY(language->Load(KYL_TEST_LANGUAGE_FILE));
            SetAppLanguage(language);
            kyl::ApplyLanguageToApplication();
            WriteNoHosts();
            fs::remove(m_data + "KylMgrAssistant.ini");  // each language starts from the same place
            CTestDlg dlg("Desk1", 1, 0x1234);
            QVERIFY(Bring(dlg));
            dlg.resize(1024, 768);
            QCoreApplication::processEvents();
            QCOMPARE(dlg.layoutDirection(), Qt::RightToLeft);
            const CLogList* logList = dlg.findChild<CLogList*>();
            QVERIFY(logList);
            // The places the layout gives, mirrored: tree panel on the right, log list on its
            // left, close button at the left edge.
            const int width = dlg.width();
            const auto mirrored = [width](const KYLRECT& r) {
                return QRect(width - r.right, r.top, r.right - r.left, r.bottom - r.top);
            };
            QCOMPARE(dlg.HostList()->geometry(), mirrored(dlg.CurrentLayout().tree));
            QCOMPARE(logList->geometry(), mirrored(dlg.CurrentLayout().logList));
            QVERIFY(dlg.HostList()->geometry().left() > width / 2);
            QVERIFY(logList->geometry().right() < dlg.HostList()->geometry().left());
            QCOMPARE(dlg.HeaderButton(CKylMgrAssistantDlg::kIdClose)->geometry().left(), 10);
            for (const QWidget* w : {static_cast<const QWidget*>(dlg.HostList()),
                                     static_cast<const QWidget*>(dlg.HostList()->Tree()),
                                     static_cast<const QWidget*>(logList)})
                QCOMPARE(w->layoutDirection(), Qt::RightToLeft);
            for (const QWidget* w : logList->findChildren<QWidget*>()) {
                QVERIFY2(w->layoutDirection() == Qt::RightToLeft, qPrintable(w->metaObject()->className()));
            }
            QCOMPARE(QString::fromStdString(GetAppTitle()),
                     QString::fromStdString(language->GetString("AFX_IDS_APP_TITLE")));
            dlg.HeaderButton(CKylMgrAssistantDlg::kIdTreeToggle)->click();
            QCOMPARE(dlg.HostList()->geometry(), mirrored(dlg.CurrentLayout().tree));
            QVERIFY(dlg.HostList()->geometry().left() > width - 10);  // slid out to the right
            QCOMPARE(dlg.HeaderButton(CKylMgrAssistantDlg::kIdTreeToggle)->geometry(),
                     mirrored(dlg.CurrentLayout().toggle));
        }
        SetAppLanguage(saved);
        kyl::ApplyLanguageToApplication();
    }

    // The tree panel widens and narrows by a drag of its edge, never squeezing the log list
    // away; the width is kept in the desk's settings file and comes back at the next start.
    void treePanelWidthDraggedAndKeptAcrossARestart() {
        WriteNoHosts();
        const std::string settings = m_data + "KylMgrAssistant.ini";
        const auto drag = [](CTestDlg& dlg, int dx) {
            auto* grip = dlg.findChild<QWidget*>("TreeWidthGrip");
            QVERIFY(grip && grip->isVisible());
            const QPoint start = grip->mapToGlobal(QPoint(4, grip->height() / 2));
            // In global terms: the strip moves with the panel's edge while it is dragged.
            QTest::mousePress(grip, Qt::LeftButton, {}, grip->mapFromGlobal(start));
            QTest::mouseMove(grip, grip->mapFromGlobal(start + QPoint(dx / 2, 0)));
            QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFromGlobal(start + QPoint(dx, 0)));
        };
        {
            CTestDlg dlg("Desk1", 1, 0x1234);
            QVERIFY(Bring(dlg));
            dlg.resize(1024, 768);
            QCoreApplication::processEvents();
            const CLogList* logList = dlg.findChild<CLogList*>();
            QVERIFY(logList);
            QCOMPARE(dlg.HostList()->width(), 250);
            drag(dlg, 80);
            QCOMPARE(dlg.HostList()->width(), 330);
            QCOMPARE(logList->geometry().left(), 2 + 330 + 8);
            QCOMPARE(ReadTreeWidth(settings), 330);
            // As wide as the log list allows, and no narrower than the tree's names need.
            drag(dlg, 2000);
            QCOMPARE(logList->width(), kLogListMinWidth);
            drag(dlg, -2000);
            QCOMPARE(dlg.HostList()->width(), kTreePanelMinWidth);
            drag(dlg, 330 - kTreePanelMinWidth);
            QCOMPARE(dlg.HostList()->width(), 330);
        }
        CTestDlg dlg("Desk1", 1, 0x1234);
        QVERIFY(Bring(dlg));
        dlg.resize(1024, 768);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.HostList()->width(), 330);
        // Collapsed and shown again as before, at the width it had.
        dlg.HeaderButton(CKylMgrAssistantDlg::kIdTreeToggle)->click();
        QVERIFY(!dlg.findChild<QWidget*>("TreeWidthGrip")->isVisible());
        QCOMPARE(dlg.HostList()->geometry().right(), 8 - 1);
        dlg.HeaderButton(CKylMgrAssistantDlg::kIdTreeToggle)->click();
        QCOMPARE(dlg.HostList()->geometry(), QRect(2, 49, 330, 715));
    }

    // Mirrored, the tree panel is on the right: a drag of its edge to the left widens it.
    void treePanelWidthDragInAMirroredWindow() {
        const std::shared_ptr<CLanguage> saved = GetAppLanguage();
        auto hebrew = std::make_shared<CLanguage>(uint16_t(0x040D), std::string("/nonexistent/"));
        QVERIFY(hebrew->Load(KYL_TEST_LANGUAGE_FILE));
        SetAppLanguage(hebrew);
        kyl::ApplyLanguageToApplication();
        WriteNoHosts();
        {
            CTestDlg dlg("Desk1", 1, 0x1234);
            QVERIFY(Bring(dlg));
            dlg.resize(1024, 768);
            QCoreApplication::processEvents();
            auto* grip = dlg.findChild<QWidget*>("TreeWidthGrip");
            QVERIFY(grip);
            QCOMPARE(grip->geometry().right() + 1, dlg.HostList()->geometry().left());
            const QPoint start = grip->mapToGlobal(QPoint(4, grip->height() / 2));
            QTest::mousePress(grip, Qt::LeftButton, {}, grip->mapFromGlobal(start));
            QTest::mouseMove(grip, grip->mapFromGlobal(start - QPoint(30, 0)));
            QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFromGlobal(start - QPoint(60, 0)));
            QCOMPARE(dlg.HostList()->width(), 310);
            QCOMPARE(dlg.HostList()->geometry().right(), 1024 - 2 - 1);
        }
        QCOMPARE(ReadTreeWidth(m_data + "KylMgrAssistant.ini"), 310);
        SetAppLanguage(saved);
        kyl::ApplyLanguageToApplication();
    }
};

QTEST_MAIN(KylMgrAssistantDlgTest)
#include "KylMgrAssistantDlg_test.moc"
