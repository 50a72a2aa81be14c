// The playback module against the simulator's recorders: a recording plays into the window it
// is given from the requested time on, from an MJPEG recorder and from one that speaks RTSP;
// each recorder fault gives the report the window relies on; records it cannot act on are
// refused.
#include <json/json.h>

#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "abi/singleplayer/QnSinglePlayerApi.h"
#include "abi/singleplayer/QnspRecords.h"
#include "platform/HandleTable.h"
#include "tests/support/CaptureStderr.h"
#include "tools/kylweb-sim/RtspServer.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "video/TimeBlocks.h"

namespace {

// The refusal lines of the handle table are checked; CTest turns debug lines off.
const bool g_debugLinesOn = (::setenv("KYLMA_DEBUG", "1", 1), true);

std::mutex g_lock;
std::deque<QNSPEVENT> g_events;

void OnEvent(const void* record) {
    const auto* data = static_cast<const uint8_t*>(record);
    uint32_t size;
    std::memcpy(&size, data + 12, 4);
    QNSPEVENT e;
    if (!QnspReadEvent(data, size, e)) return;
    std::lock_guard<std::mutex> lock(g_lock);
    g_events.push_back(e);
}

int Send(QNSPRECORD& r) { return QnSinglePlayer_Command(r.data()); }

QNSPSYSTEMTIME Time(int h, int m, int s) {
    QNSPSYSTEMTIME t;
    t.year = 2025;
    t.month = 6;
    t.day = 14;
    t.hour = uint16_t(h);
    t.minute = uint16_t(m);
    t.second = uint16_t(s);
    return t;
}

}  // namespace

class SinglePlayerModuleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::string m_user, m_password;
    int m_port = 0;
    int m_context = 0;
    kyl::CScopedHandle m_callback{kyl::HandleKind::playerCallback, reinterpret_cast<void*>(&OnEvent)};
    kyl::CScopedHandle m_contextKey{kyl::HandleKind::playerContext, &m_context};

    // The next event of the code (for connection events, the next one past CONNECTING), or
    // nullopt within the time.
    static std::optional<QNSPEVENT> Next(int code, int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            {
                std::lock_guard<std::mutex> lock(g_lock);
                while (!g_events.empty()) {
                    QNSPEVENT e = g_events.front();
                    g_events.pop_front();
                    if (e.code == code && !(code == kQnspEventConnection && e.state == QNSP_CONNECT_CONNECTING))
                        return e;
                }
            }
            QTest::qWait(10);
        }
        return std::nullopt;
    }

    uint64_t Create(QWidget& w) {
        QNSPRECORD r = QNSP_Create(uint32_t(w.winId()), m_contextKey.Key(), m_callback.Key(), 1, {0, 20, 320, 200});
        if (!Send(r)) return 0;
        return QnspPlayerOf(r);
    }

    int32_t Connect(uint64_t player, int channel, const std::string& password, int32_t hostType = 6) {
        int32_t channels[1] = {channel};
        kyl::CScopedHandle list(kyl::HandleKind::channelList, channels, sizeof channels);
        QNSPCONNECT c;
        c.hostType = hostType;
        c.port = m_port;
        c.channelsKey = list.Key();
        c.address = "127.0.0.1";
        c.loginId = m_user;
        c.password = password;
        QNSPRECORD r = QNSP_Connect(player, c);
        return Send(r) ? QnspConnectionOf(r) : -1;
    }

private slots:
    void initTestCase() {
        kylsim::Scenario sc;
        sc.videoPort = 0;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        QVERIFY(m_sim->Start());
        Json::Value root;
        Json::Reader().parse(m_sim->DeviceListJson(0), root);
        m_user = root["dvr"][0]["username"].asString();
        m_password = root["dvr"][0]["password"].asString();
        m_port = root["dvr"][0]["viewlog_port"].asInt();  // where the recorder serves recordings
        QNSPRECORD init = QNSP_Initial(true);
        QVERIFY(Send(init));
    }
    void cleanupTestCase() {
        QNSPRECORD r = QNSP_Uninitial();
        Send(r);
    }
    void init() {
        m_sim->Video()->SetRecordingFault("", "", kylsim::RecordingFault::none);
        std::lock_guard<std::mutex> lock(g_lock);
        g_events.clear();
    }

    void aRecordingPlaysIntoTheWindowFromItsStart() {
        QWidget w;
        w.resize(320, 204);
        w.show();
        const uint64_t player = Create(w);
        QVERIFY(player != 0);
        // Play before the connection is made is refused. The recorder holds its answer so the
        // connection cannot be made before the Play arrives, however the threads are scheduled.
        m_sim->Video()->SetRecordingFault(m_user, m_password, kylsim::RecordingFault::timeout);
        const int32_t held = Connect(player, 1, m_password);
        QVERIFY(held > 0);
        QNSPRECORD early = QNSP_Play(player, held, 1, Time(9, 15, 0), Time(9, 16, 0));
        QCOMPARE(Send(early), 0);
        m_sim->Video()->SetRecordingFault(m_user, m_password, kylsim::RecordingFault::none);
        const int32_t conn = Connect(player, 1, m_password);
        QVERIFY(conn > 0 && conn != held);
        auto ok = Next(kQnspEventConnection, 3000);
        QVERIFY(ok && ok->state == QNSP_CONNECT_OK && ok->player == player && ok->context == m_contextKey.Key());
        auto query = Next(kQnspEventQuery, 2000);
        QVERIFY(query && query->answer != 0);
        const auto* block = static_cast<const uint8_t*>(
            kyl::CHandleTable::Global().LookupRecord(kyl::HandleKind::playerBlock, query->blockKey, 16).object);
        QVERIFY(block);
        std::array<uint8_t, 16> copy;
        std::memcpy(copy.data(), block, 16);
        QNSPRECORD answer = QNSP_QueryEvents(player, conn, copy);
        QVERIFY(Send(answer));
        QCOMPARE(QnSinglePlayer_QueriesAnswered(player), 1LL);

        QNSPRECORD play = QNSP_Play(player, conn, 1, Time(9, 15, 0), Time(9, 16, 0));
        QVERIFY(Send(play));
        const uint32_t start = kylvideo::CalendarMs32(2025, 6, 14, 9, 15, 0, 0);
        // The window shows the recording: its time blocks read the requested start (the first
        // second of it).
        std::optional<uint32_t> shown;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
                                     shown = kylvideo::ReadTimeBlocks({img.bits(), img.width(), img.height(),
                                                                       int(img.bytesPerLine()), 4},
                                                                      0, 20, 320, 180);
                                     return shown.has_value();
                                 }()),
                                 5000);
        QVERIFY(int32_t(*shown - start) >= 0 && int32_t(*shown - start) < 1500);

        // Paused, the picture holds still; a new Play on the same connection is a seek, and the
        // stream it ends reports nothing.
        auto shownNow = [&] {
            QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
            return kylvideo::ReadTimeBlocks({img.bits(), img.width(), img.height(), int(img.bytesPerLine()), 4}, 0,
                                            20, 320, 180);
        };
        QNSPRECORD pause = QNSP_Pause(player, conn);
        QVERIFY(Send(pause));
        QTest::qWait(300);  // a frame already on its way lands
        const std::optional<uint32_t> held1 = shownNow();
        QTest::qWait(600);
        QVERIFY(held1.has_value());
        QCOMPARE(shownNow(), held1);
        QNSPRECORD seek = QNSP_Play(player, conn, 1, Time(9, 15, 40), Time(9, 16, 0));
        QVERIFY(Send(seek));
        const uint32_t sought = kylvideo::CalendarMs32(2025, 6, 14, 9, 15, 40, 0);
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     shown = shownNow();
                                     return shown && int32_t(*shown - sought) >= 0 &&
                                            int32_t(*shown - sought) < 1500;
                                 }()),
                                 5000);
        QNSPRECORD again2 = QNSP_Play(player, conn, 1, Time(9, 15, 10), Time(9, 16, 0));
        QVERIFY(Send(again2));
        QVERIFY(!Next(kQnspEventConnection, 500).has_value());  // no cut reported for the ended streams
        QNSPRECORD otherPause = QNSP_Pause(player, conn + 100);
        QCOMPARE(Send(otherPause), 0);
        QNSPRECORD release = QNSP_Release(player);
        QVERIFY(Send(release));
        QNSPRECORD again = QNSP_Release(player);
        QCOMPARE(Send(again), 0);
    }

    void recorderFaultsGiveTheirReports() {
        QWidget w;
        w.resize(320, 204);
        const uint64_t player = Create(w);
        QVERIFY(player != 0);
        // A wrong log-in and a refusing recorder: an error code, at once.
        QVERIFY(Connect(player, 0, "wrong") > 0);
        auto e = Next(kQnspEventConnection, 3000);
        QVERIFY(e && e->state == 401);
        m_sim->Video()->SetRecordingFault(m_user, m_password, kylsim::RecordingFault::refuse);
        QVERIFY(Connect(player, 0, m_password) > 0);
        e = Next(kQnspEventConnection, 3000);
        QVERIFY(e && e->state == 403);
        // Held without an answer: no report at all.
        m_sim->Video()->SetRecordingFault(m_user, m_password, kylsim::RecordingFault::timeout);
        QVERIFY(Connect(player, 0, m_password) > 0);
        QTest::qWait(800);
        {
            std::lock_guard<std::mutex> lock(g_lock);
            for (const QNSPEVENT& ev : g_events)
                QVERIFY(ev.code != kQnspEventConnection || ev.state == QNSP_CONNECT_CONNECTING);
            g_events.clear();
        }
        // Cut during play: a disconnection.
        m_sim->Video()->SetRecordingFault(m_user, m_password, kylsim::RecordingFault::drop);
        const int32_t conn = Connect(player, 0, m_password);
        e = Next(kQnspEventConnection, 3000);
        QVERIFY(e && e->state == QNSP_CONNECT_OK);
        QNSPRECORD play = QNSP_Play(player, conn, 0, Time(9, 0, 0), Time(9, 5, 0));
        QVERIFY(Send(play));
        e = Next(kQnspEventConnection, 5000);
        QVERIFY(e && e->state == QNSP_CONNECT_DISCONNECT);
        QNSPRECORD release = QNSP_Release(player);
        QVERIFY(Send(release));
    }

    void everyHostTypeTheWindowSendsConnects() {
        // The window maps a recorder's kind to 0, 1, 3 or 6; each reaches the recorder.
        QWidget w;
        const uint64_t player = Create(w);
        QVERIFY(player != 0);
        for (int32_t type : {0, 1, 3, 6}) {
            QVERIFY2(Connect(player, 0, m_password, type) > 0, qPrintable(QString::number(type)));
            auto e = Next(kQnspEventConnection, 3000);
            QVERIFY2(e && e->state == QNSP_CONNECT_OK, qPrintable(QString::number(type)));
        }
        QNSPRECORD release = QNSP_Release(player);
        QVERIFY(Send(release));
    }

    void anRtspRecorderPlaysItsRecordingAtTheRequestedTime() {
        if (!kylsim::CRtspServer::Available()) QSKIP("built without the RTSP server library");
        // A recorder that speaks RTSP: its log-view port is its RTSP port.
        kylsim::Scenario sc;
        sc.videoPort = 0;
        sc.server.rtspVideo = true;
        kylsim::CSimulator sim(sc);
        QVERIFY(sim.Start());
        Json::Value root;
        Json::Reader().parse(sim.DeviceListJson(0), root);
        const Json::Value& d = root["dvr"][1];
        const int mjpegPort = m_port;
        const std::string user = m_user;
        m_port = d["viewlog_port"].asInt();
        m_user = d["username"].asString();
        QCOMPARE(m_port, d["rtsp_port"].asInt());
        QWidget w;
        w.resize(320, 204);
        w.show();
        const uint64_t player = Create(w);
        QVERIFY(player != 0);
        QVERIFY(Connect(player, 2, "wrong") > 0);
        auto e = Next(kQnspEventConnection, 5000);
        QVERIFY(e && e->state == 401);
        QVERIFY(Connect(player, 9, d["password"].asString()) > 0);
        e = Next(kQnspEventConnection, 5000);
        QVERIFY(e && e->state == 404);
        const int32_t conn = Connect(player, 2, d["password"].asString());
        e = Next(kQnspEventConnection, 5000);
        QVERIFY(e && e->state == QNSP_CONNECT_OK);
        QNSPRECORD play = QNSP_Play(player, conn, 2, Time(17, 45, 30), Time(17, 46, 0));
        QVERIFY(Send(play));
        const uint32_t start = kylvideo::CalendarMs32(2025, 6, 14, 17, 45, 30, 0);
        std::optional<uint32_t> shown;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
                                     shown = kylvideo::ReadTimeBlocks({img.bits(), img.width(), img.height(),
                                                                       int(img.bytesPerLine()), 4},
                                                                      0, 20, 320, 180);
                                     return shown.has_value();
                                 }()),
                                 8000);
        QVERIFY2(int32_t(*shown - start) >= 0 && int32_t(*shown - start) < 1500,
                 qPrintable(QString::number(int32_t(*shown - start))));
        QNSPRECORD release = QNSP_Release(player);
        QVERIFY(Send(release));
        m_port = mjpegPort;
        m_user = user;
    }

    void recordsItCannotActOnAreRefused() {
        QWidget w;
        const uint64_t player = Create(w);
        QVERIFY(player != 0);
        QNSPRECORD shortRecord = QNSP_Release(player);
        shortRecord[12] = 8;  // states a size smaller than its command's
        QCOMPARE(Send(shortRecord), 0);
        QNSPRECORD unknown = QNSP_WndPosition(player + 1000, {});
        QCOMPARE(Send(unknown), 0);
        int32_t channels[1] = {0};
        kyl::CScopedHandle list(kyl::HandleKind::channelList, channels, sizeof channels);
        QNSPCONNECT c;
        c.hostType = 2;  // no such host type
        c.port = m_port;
        c.channelsKey = list.Key();
        c.address = "127.0.0.1";
        QNSPRECORD badType = QNSP_Connect(player, c);
        QCOMPARE(Send(badType), 0);
        c.hostType = 0;
        c.channelsKey = 0;  // no channel list
        QNSPRECORD noList = QNSP_Connect(player, c);
        QCOMPARE(Send(noList), 0);
        // Keys that name something other than a whole channel list: the player context, and
        // two bytes where a channel needs four.
        uint8_t half[2] = {1, 0};
        kyl::CScopedHandle shortList(kyl::HandleKind::channelList, half, sizeof half);
        for (uint32_t key : {m_contextKey.Key(), shortList.Key()}) {
            c.channelsKey = key;
            QNSPRECORD wrongList = QNSP_Connect(player, c);
            const std::string err = kyltest::CaptureStderr([&] { QCOMPARE(Send(wrongList), 0); });
            QVERIFY2(err.find("is not a channel list") != std::string::npos, err.c_str());
        }
        // The context's key where the callback's belongs would be called as code: no player.
        QNSPRECORD swapped = QNSP_Create(uint32_t(w.winId()), m_callback.Key(), m_contextKey.Key(), 1, {0, 20, 320, 200});
        const std::string err = kyltest::CaptureStderr([&] { QCOMPARE(Send(swapped), 0); });
        QVERIFY2(err.find("is not a player callback (it names a player context)") != std::string::npos, err.c_str());
        // An address that would add a log-in, a path or another host to the recorder's URLs.
        c.channelsKey = list.Key();
        for (const char* address : {"evil@127.0.0.1", "127.0.0.1/x?", "127.0.0.1#", "127.0.0.1 x", ""}) {
            c.address = address;
            QNSPRECORD bad = QNSP_Connect(player, c);
            QVERIFY2(Send(bad) == 0, address);
        }
        QNSPRECORD release = QNSP_Release(player);
        QVERIFY(Send(release));
    }
};

QTEST_MAIN(SinglePlayerModuleTest)
#include "SinglePlayerModule_test.moc"
