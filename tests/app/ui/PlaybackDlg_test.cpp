// A log's playback through the main window off screen, against the simulator's recorders on
// loopback: the playback window plays frames whose time blocks read the log's time, the window
// stays live while a recorder holds the connection, and a second request replaces the first.
#include <unistd.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/FolderSet.h"
#include "app/ui/KylMgrAssistantDlg.h"
#include "language/Language.h"
#include "session/HostListCipher.h"
#include "session/HostListKey.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/TimeBlocks.h"

namespace fs = std::filesystem;

namespace {

const char* const kHostGuid = "6FA459EA-EE8A-3CA4-894E-DB77E1603551";

class CTestDlg : public CKylMgrAssistantDlg {
public:
    using CKylMgrAssistantDlg::CKylMgrAssistantDlg;

protected:
    void ShowMessage(const QString&, uint32_t) override {}
};

KYLPLAYBACKINFO Info(int dvrId, int camId, int h, int m, int s) {
    KYLPLAYBACKINFO i;
    i.startTime = {2025, 3, 0, 10, uint16_t(h), uint16_t(m), uint16_t(s), 0};
    i.dvrId = dvrId;
    i.camId = camId;
    return i;
}

kyl::GUID HostGuid() {
    kyl::GUID g;
    kyl::GuidFromString(kHostGuid, g);
    return g;
}

// The time the playback window's video area shows, if a frame is there.
std::optional<uint32_t> ShownTime(CPlayback* p) {
    QImage img = p->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QNSPRECT a = PlaybackVideoArea(p->width(), p->height());
    return kylvideo::ReadTimeBlocks({img.bits(), img.width(), img.height(), int(img.bytesPerLine()), 4}, a.left,
                                    a.top, a.right - a.left, a.bottom - a.top);
}

}  // namespace

class PlaybackDlgTest : public QObject {
    Q_OBJECT

    std::string m_root;
    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::unique_ptr<CTestDlg> m_dlg;
    VIDEODEVICECOPY m_recorder;

private slots:
    void initTestCase() {
        auto language = std::make_shared<CLanguage>();
        QVERIFY(language->Load(KYL_TEST_LANGUAGE_FILE));
        SetAppLanguage(language);
        char dir[] = "/tmp/kylplaybackXXXXXX";
        QVERIFY(::mkdtemp(dir));
        m_root = std::string(dir) + "/";
        const std::string data = m_root + "data/";
        fs::create_directories(data);
        fs::create_directories(m_root + "ipc");
        fs::permissions(m_root + "ipc", fs::perms::owner_all);
        ::setenv("KYLMA_IPC_DIR", (m_root + "ipc").c_str(), 1);
        std::ofstream(m_root + "rights.txt") << "user=4B594C41-0000-4000-8000-000000000001\nrights=22,23\n";
        fs::permissions(m_root + "rights.txt", fs::perms::owner_read | fs::perms::owner_write);
        ::setenv("KYLMA_RIGHTS_FILE", (m_root + "rights.txt").c_str(), 1);
        fs::create_directories(m_root + "prog/KylMgrAssistant");
        fs::copy(KYL_TEST_STYLE_DIR, m_root + "prog/KylMgrAssistant/Style1", fs::copy_options::recursive);
        fs::create_symlink(KYL_TEST_LUMBOX_EXE, m_root + "prog/lumbox");
        // The program loads the log-list module from its own folder.
        fs::copy(KYL_TEST_MODULE_FILE, m_root + "prog/RemoteLogDll.so");
        CFolderSet folders;
        QVERIFY(folders.Build(m_root + "prog/", data, 1));
        SetFolderSet(folders);

        kylsim::Scenario sc;
        sc.videoPort = 0;
        sc.videoFps = 20;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        QVERIFY(m_sim->Start());
        const std::string json = std::string("{\"HostList\":[{\"HostGUID\":\"") + kHostGuid +
                                 "\",\"HostName\":\"North\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\","
                                 "\"LoginPW\":\"admin\",\"wWebPort\":" +
                                 std::to_string(m_sim->Port(0)) + "}]}";
        std::vector<uint8_t> cipher;
        QVERIFY(HostListFile_Encrypt(json, HostListKey_Default(), cipher));
        std::ofstream(data + "KylMgrAssistant.rec", std::ios::binary)
            .write(reinterpret_cast<const char*>(cipher.data()), std::streamsize(cipher.size()));
        std::ofstream(data + "Monitor-Desk1.ini")
            << "[Monitor]\nNum=1\nName=Front desk\n[0]\nGUID=" << kHostGuid << "\nEnable=1\n";

        m_dlg = std::make_unique<CTestDlg>("Desk1", 1, 0);
        QVERIFY(m_dlg->OnCreate() == 0 && m_dlg->OnInitDialog());
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QVERIFY(m_dlg->Playback() && m_dlg->Playback()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Playback()->State(), int32_t(PLAYBACK_IDLE), 5000);
        // A recorder of the DVR kind with more than one camera.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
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
        m_dlg.reset();
        m_sim.reset();
        ::unsetenv("KYLMA_RIGHTS_FILE");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    void aSessionThreadsPlaybackInformationPlaysOnceInFiveSeconds() {
        CPlayback* p = m_dlg->Playback();
        const uint64_t served = m_sim->Video()->RecordingsServed();
        // Two reports 0 ms apart from a session thread: only the first opens playback.
        std::thread session([&] {
            m_dlg->OnPlaybackInfo(HostGuid(), "North", "127.0.0.1", Info(m_recorder.dvrId, 0, 7, 0, 0));
            m_dlg->OnPlaybackInfo(HostGuid(), "North", "127.0.0.1", Info(m_recorder.dvrId, 1, 7, 30, 0));
        });
        session.join();
        QTRY_COMPARE_WITH_TIMEOUT(p->State(), int32_t(PLAYBACK_PLAYING), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->Video()->RecordingsServed(), served + 1, 5000);
        QTest::qWait(300);
        QCOMPARE(m_sim->Video()->RecordingsServed(), served + 1);
        QCOMPARE(p->Core()->Request().camera, 0);
    }

    void aLogsPlaybackShowsTheRecordingAtTheLogsTime() {
        CPlayback* p = m_dlg->Playback();
        QVERIFY(m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 2, 8, 15, 30)));
        // The earlier playback's frames may still show until the player is recreated: the
        // window must come to show the log's time, within a second.
        const uint32_t logTime = kylvideo::CalendarMs32(2025, 3, 10, 8, 15, 30, 0);
        int32_t off = INT32_MAX;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const auto shown = ShownTime(p);
                                     if (shown) off = int32_t(*shown - logTime);
                                     return shown && off >= -1000 && off <= 1000;
                                 }()),
                                 5000);
        QCOMPARE(p->State(), int32_t(PLAYBACK_PLAYING));
        QVERIFY(!p->LoadingShown());
        // The caption names the recorder's camera and the time asked for.
        QVERIFY2(p->CaptionText().contains(QString::fromStdString(m_recorder.cameras[2].name)) &&
                     p->CaptionText().contains(QStringLiteral("2025-03-10 08:15:30")),
                 qPrintable(p->CaptionText()));
        QVERIFY(p->FailureText().isEmpty());
        // A camera the recorder does not have: refused, nothing changes.
        QVERIFY(!m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 99, 8, 0, 0)));
        QCOMPARE(p->State(), int32_t(PLAYBACK_PLAYING));
    }

    void theWindowStaysLiveWhileARecorderHoldsTheConnectAndANewRequestReplacesIt() {
        CPlayback* p = m_dlg->Playback();
        m_sim->Video()->SetRecordingFault(m_recorder.user, m_recorder.password, kylsim::RecordingFault::timeout);
        QVERIFY(m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 1, 9, 0, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(p->State(), int32_t(PLAYBACK_CONNECTING), 3000);
        QVERIFY(p->LoadingShown());
        // A probe posted now is answered at once, not after the connection.
        QElapsedTimer t;
        t.start();
        bool answered = false;
        QTimer::singleShot(0, [&] { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 1000);
        QVERIFY2(t.elapsed() < 100, qPrintable(QString::number(t.elapsed())));
        QTest::qWait(300);
        QCOMPARE(p->State(), int32_t(PLAYBACK_CONNECTING));
        // The recorder recovers; the operator's next request replaces the one still waiting.
        m_sim->Video()->SetRecordingFault("", "", kylsim::RecordingFault::none);
        QVERIFY(m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 1, 9, 30, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(p->State(), int32_t(PLAYBACK_PLAYING), 5000);
        std::optional<uint32_t> shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = ShownTime(p)).has_value() &&
                                     int32_t(*shown - kylvideo::CalendarMs32(2025, 3, 10, 9, 30, 0, 0)) >= 0,
                                 5000);
        QVERIFY(!p->LoadingShown());
    }

    // A recorder that refuses (an error code before CONNECT_OK) or cuts its recording off (a
    // disconnection while playing): the window ends in a fresh player without waiting out the
    // connect timer, and the operator's next request plays.
    void afterARecordersFailureTheNextRequestPlays() {
        CPlayback* p = m_dlg->Playback();
        struct CASE {
            const char* name;
            kylsim::RecordingFault fault;
            bool plays;  // the recording starts before the failure
            const char* reason;
        } cases[] = {
            {"refused", kylsim::RecordingFault::refuse, false, "The recorder refused the playback."},
            {"cut off", kylsim::RecordingFault::drop, true, "The recording broke off."},
        };
        for (const CASE& c : cases) {
            m_sim->Video()->SetRecordingFault(m_recorder.user, m_recorder.password, c.fault);
            const uint64_t served = m_sim->Video()->RecordingsServed();
            const uint64_t before = p->Core()->Player();
            QElapsedTimer t;
            t.start();
            QVERIFY2(m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 1, 9, 0, 0)), c.name);
            // The module numbers its players in turn: one for the request, one for the recovery.
            QTRY_VERIFY2_WITH_TIMEOUT(p->State() == PLAYBACK_IDLE && p->Core()->Player() >= before + 2 &&
                                          !p->LoadingShown(),
                                      c.name, 8000);
            QVERIFY2(t.elapsed() < kPlaybackConnectTimeoutMs, c.name);
            QCOMPARE(m_sim->Video()->RecordingsServed(), served + (c.plays ? 1 : 0));
            // The pane says why, with Retry; once the recorder is well, Retry plays the request.
            QCOMPARE(p->FailureText(), QString::fromLatin1(c.reason));
            auto* retry = p->findChild<QPushButton*>(QStringLiteral("PlaybackRetry"));
            QVERIFY(retry && retry->isVisible());
            m_sim->Video()->SetRecordingFault("", "", kylsim::RecordingFault::none);
            QTest::mouseClick(retry, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(p->State(), int32_t(PLAYBACK_PLAYING), 5000);
            QVERIFY(p->FailureText().isEmpty());
            const uint32_t asked = kylvideo::CalendarMs32(2025, 3, 10, 9, 0, 0, 0);
            std::optional<uint32_t> again;
            QTRY_VERIFY_WITH_TIMEOUT((again = ShownTime(p)).has_value() && int32_t(*again - asked) >= 0 &&
                                         int32_t(*again - asked) < 5000,
                                     5000);
            QVERIFY2(m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 1, 9, 30, 0)), c.name);
            QTRY_COMPARE_WITH_TIMEOUT(p->State(), int32_t(PLAYBACK_PLAYING), 5000);
            std::optional<uint32_t> shown;
            QTRY_VERIFY_WITH_TIMEOUT((shown = ShownTime(p)).has_value() &&
                                         int32_t(*shown - kylvideo::CalendarMs32(2025, 3, 10, 9, 30, 0, 0)) >= 0,
                                     5000);
            QVERIFY(!p->LoadingShown());
        }
    }

    // The operator's controls on a recording playing: pause holds the picture, +10 s plays on
    // from ten seconds later, a click at the middle of the bar plays the middle of the range.
    void theControlsPauseStepAndSeekTheRecording() {
        CPlayback* p = m_dlg->Playback();
        QVERIFY(m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 1, 10, 0, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(p->State(), int32_t(PLAYBACK_PLAYING), 5000);
        const uint32_t start = kylvideo::CalendarMs32(2025, 3, 10, 10, 0, 0, 0);
        std::optional<uint32_t> shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = ShownTime(p)).has_value() && int32_t(*shown - start) >= 0 &&
                                     int32_t(*shown - start) < 3000,
                                 5000);
        auto* pause = p->findChild<QAbstractButton*>(QStringLiteral("PlaybackPlayPause"));
        auto* forward = p->findChild<QAbstractButton*>(QStringLiteral("PlaybackForward"));
        auto* bar = p->findChild<QWidget*>(QStringLiteral("PlaybackPosition"));
        QVERIFY(pause && forward && bar && pause->isEnabled());
        // The bar keeps a good part of a narrow pane's row, beside whatever else the row holds.
        QVERIFY2(bar->width() >= 80, qPrintable(QString::number(bar->width())));
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(p->Core()->Paused());
        QTest::qWait(300);  // a frame on its way lands
        const std::optional<uint32_t> held = ShownTime(p);
        QTest::qWait(600);
        QCOMPARE(ShownTime(p), held);
        QTest::mouseClick(forward, Qt::LeftButton);
        QVERIFY(!p->Core()->Paused());
        QTRY_VERIFY_WITH_TIMEOUT((shown = ShownTime(p)).has_value() && int32_t(*shown - *held) >= 9000 &&
                                     int32_t(*shown - *held) < 12000,
                                 5000);
        // The default range is five minutes: its middle is 10:02:30.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
        const uint32_t middle = kylvideo::CalendarMs32(2025, 3, 10, 10, 2, 30, 0);
        QTRY_VERIFY_WITH_TIMEOUT((shown = ShownTime(p)).has_value() && std::abs(int32_t(*shown - middle)) < 4000,
                                 5000);
    }

    // The request carries the recorder's log-view port, where it serves its recordings.
    void theRequestNamesTheRecordersLogViewPort() {
        CPlayback* p = m_dlg->Playback();
        QVERIFY(m_dlg->OnLogPlayback(HostGuid(), Info(m_recorder.dvrId, 1, 9, 45, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(p->State(), int32_t(PLAYBACK_PLAYING), 5000);
        QCOMPARE(p->Core()->Request().port, int32_t(m_sim->Video()->RecordingPort()));
        QCOMPARE(p->Core()->Request().port, int32_t(m_recorder.ports[2]));
        QVERIFY(p->Core()->Request().port != m_sim->Video()->Port());
    }
};

QTEST_MAIN(PlaybackDlgTest)
#include "PlaybackDlg_test.moc"
