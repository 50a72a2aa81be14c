// The built module, loaded from its folder as the program loads it and driven through the
// program's adapter: rows newest first with their photo and plate, the links and the cameras
// request calling back, acknowledgements stored with the user and kept over a restart, a
// repeated alarm reactivated, and a damaged store reported in the status line.
#include <QAbstractItemModel>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QTest>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sqlite3.h>

#include "platform/HandleTable.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/RemoteLogModule.h"
#include "tests/support/TextLayoutX.h"

namespace fs = std::filesystem;

namespace {

const kyl::GUID kHost = [] {
    kyl::GUID g;
    kyl::GuidFromString("0000AAAA-1111-2222-3333-444455556666", g);
    return g;
}();
const char* const kUser = "ABCDEF01-2345-6789-ABCD-EF0123456789";

class Owner : public RemoteLogCallback {
public:
    std::mutex lock;
    std::vector<std::string> seen;  // guarded by lock
    void OnRemoteLog_ClickPlayback(kyl::GUID h, std::string ref) override { Add("playback " + ref, h); }
    void OnRemoteLog_ClickSnapshot(kyl::GUID h, std::string ref) override { Add("snapshot " + ref, h); }
    void OnRemoteLog_LogCameras(kyl::GUID h, int index, KYLLOGLIST logs) override {
        std::string s = "cameras " + std::to_string(index);
        if (!logs.access.empty())
            s += " " + std::to_string(logs.access[0].log_id) + "/" + std::to_string(logs.access[0].log_controller_id) +
                 "/" + std::to_string(logs.access[0].log_door_id);
        Add(s, h);
    }
    void OnRemoteLog_SelectDevice(remotelog::SELECTDEVICE d) override {
        Add("select " + std::to_string(d.category) + "/" + std::to_string(d.statusKind) + "/" +
                std::to_string(d.deviceId) + "/" + std::to_string(d.pointId),
            d.host);
    }
    void Add(const std::string& s, const kyl::GUID& h) {
        std::lock_guard<std::mutex> l(lock);
        seen.push_back(h == kHost ? s : "wrong host");
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> l(lock);
        return seen;
    }
};

// Access logs first..last, log id n for "Person n" with card n.
KYLLOGLIST PeopleBatch(int first, int last) {
    KYLLOGLIST batch;
    for (int id = first; id <= last; ++id) {
        KYLACCESSLOG a;
        a.log_id = id;
        a.log_time = "2024-05-01 08:00:01";
        a.ch_name = "Person " + std::to_string(id);
        a.c_no = std::to_string(id);
        batch.access.push_back(a);
    }
    return batch;
}

// One busy reply of a server: a log of every category.
KYLLOGLIST BusyReply(int base) {
    KYLLOGLIST logs;
    KYLACCESSLOG a;
    a.log_id = base;
    a.log_time = "2024-05-01 08:00:01";
    a.log_door = "Front door";
    a.ch_name = "Ann Lee";
    a.c_no = "1001";
    a.log_msg = "Access granted";
    a.log_controller_id = 3;
    a.log_door_id = 4;
    a.log_snapshot1 = "snap-a";
    a.log_playback1 = "play-a";
    logs.access.push_back(a);
    KYLALARMLOG al;
    al.log_id = base + 1;
    al.log_time_start = "2024-05-01 08:00:02";
    al.log_door = "Back door";
    al.log_msg = "Door forced open";
    logs.alarm.push_back(al);
    KYLEVENTLOG e;
    e.log_id = base + 2;
    e.log_msg = "Door left open";
    logs.event.push_back(e);
    KYLIOBOXLOG io;
    io.log_id = base + 3;
    io.log_msg = "Input 1 on";
    logs.iobox.push_back(io);
    KYLLPRLOG l;
    l.log_id = base + 4;
    l.log_time = "2024-05-01 08:00:05";
    l.log_lane = "Lane 1";
    l.log_plateno_recog = "KYL 123";
    l.log_msg = "Vehicle in";
    logs.lpr.push_back(l);
    return logs;
}

QByteArray Jpeg(QColor color) {
    QImage img(120, 40, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    return bytes;
}

}  // namespace

class RemoteLogDllTest : public QObject {
    Q_OBJECT

    std::string m_dir;
    QWidget* m_zone = nullptr;
    uint32_t m_zoneKey = 0;
    Owner m_owner;

    QWidget* Open() {
        if (!RemoteLog_Create()) return nullptr;
        RemoteLog_SetCallback(&m_owner);
        const uint32_t list = RemoteLog_CreateUI(m_zoneKey, 1);
        auto* w = kyl::CHandleTable::Global().LookupAs<QWidget>(kyl::HandleKind::window, list);
        if (w) w->setGeometry(0, 0, m_zone->width(), m_zone->height());
        return w;
    }
    void Close(QWidget* list) {
        RemoteLog_SetCallback(nullptr);
        RemoteLog_Destroy();
        delete list;
        // The module empties its list when its store closes.
        QCoreApplication::processEvents();
    }
    static QAbstractItemModel* Rows(QWidget* list) { return list->findChild<QTableView*>("RemoteLogView")->model(); }

private slots:
    void initTestCase() {
        char dir[] = "/tmp/kylrldllXXXXXX";
        QVERIFY(::mkdtemp(dir));
        m_dir = std::string(dir) + "/";
        std::string error;
        QVERIFY2(RemoteLogDll_Load(KYL_MODULE_DIR, &error), error.c_str());
        QVERIFY(RemoteLogDll_Api().SetOption);
        RemoteLogDll_Api().SetOption("DataFolder", m_dir.c_str());
        RemoteLogDll_Api().SetOption("UserGuid", kUser);
        m_zone = new QWidget;
        m_zone->resize(900, 500);
        m_zone->show();
        m_zoneKey = kyl::CHandleTable::Global().Register(kyl::HandleKind::window, m_zone);
    }
    void cleanupTestCase() {
        kyl::CHandleTable::Global().Unregister(m_zoneKey);
        delete m_zone;
        RemoteLogDll_Unload();
        fs::remove_all(m_dir);
    }

    void rowsAppearNewestFirstWithPhotoPlateAndLinks() {
        QWidget* list = Open();
        QVERIFY(list);
        QCOMPARE(list->parentWidget(), m_zone);
        QAbstractItemModel* rows = Rows(list);
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(100));
        QTRY_COMPARE(rows->rowCount(), 5);
        QStringList categories;
        for (int r = 0; r < 5; ++r) categories << rows->index(r, 2).data().toString();
        // Sent access, alarm, event, IO box, LPR: the last one sent is on top.
        QCOMPARE(categories, (QStringList{"LPR", "IO box", "Event", "Alarm", "Access"}));
        QCOMPARE(rows->index(4, 4).data().toString(), QString("Ann Lee (1001)"));
        QCOMPARE(rows->index(0, 4).data().toString(), QString("KYL 123"));
        QCOMPARE(rows->index(0, 1).data().toString(), QString("Gate"));

        QImage photo(60, 80, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        const std::string photoPath = m_dir + "ann.png";
        QVERIFY(photo.save(QString::fromStdString(photoPath)));
        RemoteLog_UpdateUsrPhoto(kHost, "Gate", "127.0.0.2", "ann.png", 100, photoPath);
        const QByteArray plate = Jpeg(Qt::yellow);
        RemoteLog_UpdateLPRCarPlate(kHost, "Gate", "127.0.0.2", 104, "2024-05-01 08:00:05", "s.jpg",
                                    reinterpret_cast<const uint8_t*>(plate.data()), uint32_t(plate.size()));
        QTRY_VERIFY(!rows->index(4, 4).data(Qt::DecorationRole).value<QImage>().isNull());
        QTRY_VERIFY(!rows->index(0, 4).data(Qt::DecorationRole).value<QImage>().isNull());
        QCOMPARE(rows->index(4, 4).data(Qt::DecorationRole).value<QImage>().height(), 40);

        // The links of the access row and its cameras.
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        const QRect links = view->visualRect(rows->index(4, 6));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(links.left() + 5, links.center().y()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(links.right() - 5, links.center().y()));
        const QRect msg = view->visualRect(rows->index(4, 5));
        // A double-click is a press and release followed by a second press.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, msg.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, msg.center());
        QTRY_COMPARE(m_owner.Seen().size(), size_t(3));
        QCOMPARE(m_owner.Seen(), (std::vector<std::string>{"snapshot snap-a", "playback play-a", "cameras 0 100/3/4"}));
        Close(list);
    }

    void acknowledgementsAreStoredAndKeptOverARestartAndARepeatReactivates() {
        QWidget* list = Open();
        QVERIFY(list);
        QAbstractItemModel* rows = Rows(list);
        // The rows of the first test came back from the file.
        QTRY_COMPARE(rows->rowCount(), 5);
        auto* band = list->findChild<QPushButton*>("RemoteLogAlarmBand");
        QTRY_VERIFY(band->text().startsWith("1 unacknowledged"));
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        view->setFocus();
        band->click();  // jumps to the oldest unacknowledged alarm
        QCOMPARE(view->currentIndex().row(), 3);
        QTest::keyClick(view, Qt::Key_Space);
        QTRY_VERIFY(band->text().startsWith("No unacknowledged"));
        Close(list);

        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open((m_dir + "RemoteLog.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT ack_state, ack_user FROM logs WHERE category=1", -1, &s, nullptr);
        QCOMPARE(sqlite3_step(s), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(s, 0), 2);
        QCOMPARE(QString(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))), QString(kUser));
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "SELECT user, message FROM actions", -1, &s, nullptr);
        QCOMPARE(sqlite3_step(s), SQLITE_ROW);
        QCOMPARE(QString(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))), QString(kUser));
        QCOMPARE(QString(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))), QString("Alarm acknowledged"));
        sqlite3_finalize(s);
        sqlite3_close(db);

        list = Open();
        QVERIFY(list);
        rows = Rows(list);
        QTRY_COMPARE(rows->rowCount(), 5);
        band = list->findChild<QPushButton*>("RemoteLogAlarmBand");
        QCOMPARE(rows->index(3, 0).data(CLogAckRole).toInt(), 2);
        QVERIFY(rows->index(3, 5).data().toString().contains("acknowledged"));
        // The server sends the alarm again: the same row, unacknowledged again and moved on top.
        KYLLOGLIST repeat;
        repeat.alarm = BusyReply(100).alarm;
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", repeat);
        QTRY_VERIFY(band->text().startsWith("1 unacknowledged"));
        QCOMPARE(rows->rowCount(), 5);
        QCOMPARE(rows->index(0, 2).data().toString(), QString("Alarm"));
        QCOMPARE(rows->index(0, 0).data(CLogAckRole).toInt(), 1);
        Close(list);
    }

    void aDamagedStoreIsReportedAndTheListGoesOn() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir + "RemoteLog.db" + suffix);
        std::ofstream(m_dir + "RemoteLog.db", std::ios::binary) << std::string(4096, 'z');
        QWidget* list = Open();
        QVERIFY(list);
        auto* status = list->findChild<QLabel*>("RemoteLogStatus");
        QTRY_VERIFY(status->text().contains("damaged"));
        QVERIFY(status->text().contains("set aside"));
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(200));
        QTRY_COMPARE(Rows(list)->rowCount(), 5);
        Close(list);
    }

    void aReadOnlyStoreIsShownAndTheStatusLineSaysNewRowsStayInMemory() {
        if (::geteuid() == 0) QSKIP("root writes through a read-only mode");
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir + "RemoteLog.db" + suffix);
        QWidget* list = Open();
        QVERIFY(list);
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(9100));
        QTRY_COMPARE(Rows(list)->rowCount(), 5);
        Close(list);
        const std::string db = m_dir + "RemoteLog.db";
        fs::permissions(db, fs::perms::owner_read, fs::perm_options::replace);
        list = Open();
        QVERIFY(list);
        auto* status = list->findChild<QLabel*>("RemoteLogStatus");
        QTRY_VERIFY(status->text().contains(QString::fromStdString(db + " is read-only")));
        QVERIFY(status->text().contains("new rows are kept in memory only"));
        QTRY_COMPARE(Rows(list)->rowCount(), 5);
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(9200));
        QTRY_COMPARE(Rows(list)->rowCount(), 10);
        Close(list);
        fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }

    // "Alarm report..." reads the desk's own store file, open and being written, beside it
    // (on a thread of its own): the report comes, not its error.
    void theAlarmReportReadsTheDesksOwnStore() {
        QWidget* list = Open();
        QVERIFY(list);
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(9600));
        QTRY_VERIFY(Rows(list)->rowCount() >= 5);
        auto* button = list->findChild<QPushButton*>("RemoteLogReportButton");
        QVERIFY(button);
        button->click();
        QWidget* report = nullptr;
        QTRY_VERIFY((report = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "RemoteLogAlarmReport" && w->isVisible()) return w;
            return static_cast<QWidget*>(nullptr);
        }()) != nullptr);
        QTRY_VERIFY(report->findChild<QWidget*>("AlarmReportTabs")->isVisible());
        QVERIFY(!report->findChild<QWidget*>("AlarmReportError")->isVisible());
        report->close();
        Close(list);
        // The report took the activation: the tests after this one type into the list.
        m_zone->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_zone));
    }

    void operatorsFindAndWorkAlarms() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir + "RemoteLog.db" + suffix);
        QWidget* list = Open();
        QVERIFY(list);
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        auto* band = list->findChild<QPushButton*>("RemoteLogAlarmBand");
        auto* search = list->findChild<QLineEdit*>("RemoteLogSearch");
        auto* category = list->findChild<QComboBox*>("RemoteLogCategoryFilter");
        QAbstractItemModel* rows = view->model();
        kyl::GUID yard;
        kyl::GuidFromString("0000BBBB-1111-2222-3333-444455556666", yard);
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(400));
        RemoteLog_UpdateLogs(yard, "Yard", "127.0.0.3", BusyReply(500));
        QTRY_COMPARE(rows->rowCount(), 10);
        QTRY_VERIFY(band->text().startsWith("2 unacknowledged"));
        // New alarms sound (alarms that arrive together, once).
        QVERIFY(list->property("kylSoundsPlayed").toInt() >= 1);
        // Unacknowledged alarms flash: their background comes and goes, in the red of a
        // critical alarm ("forced" is a critical word by default).
        const QModelIndex alarm = rows->index(3, 0);
        QCOMPARE(alarm.sibling(3, 2).data().toString(), QString("Alarm"));
        QCOMPARE(alarm.data(kPriorityRole).toInt(), 0);
        QTRY_VERIFY(alarm.data(Qt::BackgroundRole).value<QColor>() == QColor(0xd3, 0x2f, 0x2f));
        QTRY_VERIFY(alarm.data(Qt::BackgroundRole).value<QColor>() != QColor(0xd3, 0x2f, 0x2f));

        // Filters: category, then text; a filter never stops new rows from coming in.
        category->setCurrentIndex(category->findText("Alarm"));
        emit category->activated(category->currentIndex());
        QCOMPARE(rows->rowCount(), 2);
        KYLLOGLIST more;
        more.access = BusyReply(600).access;
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", more);
        QTRY_COMPARE(static_cast<QSortFilterProxyModel*>(rows)->sourceModel()->rowCount(), 11);
        QCOMPARE(rows->rowCount(), 2);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(rows->rowCount(), 11);
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(search->hasFocus());
        QTest::keyClicks(search, "kyl 1");
        QCOMPARE(rows->rowCount(), 2);
        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(rows->rowCount(), 11);

        // Every alarm of one server from the row's menu: the other server's stays.
        view->setFocus();
        const QRect yardAlarm = view->visualRect(rows->index(4, 5));
        QCOMPARE(rows->index(4, 1).data().toString(), QString("Yard"));
        QTimer::singleShot(200, [] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        emit view->customContextMenuRequested(yardAlarm.center());
        QTRY_VERIFY(band->text().startsWith("1 unacknowledged"));
        QCOMPARE(rows->index(4, 0).data(CLogAckRole).toInt(), 2);
        Close(list);
    }

    void olderRowsComeFromTheStoreOnScrollAndTheWindowStaysBounded() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir + "RemoteLog.db" + suffix);
        QWidget* list = Open();
        QVERIFY(list);
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        QAbstractItemModel* rows = view->model();
        auto subject = [](int id) { return QString("Person %1 (%1)").arg(id); };
        // A server of its own: its logs are new to the module.
        kyl::GUID lobby;
        kyl::GuidFromString("0000CCCC-1111-2222-3333-444455556666", lobby);
        // Batches of access logs: after each the list holds the newest, never more than its
        // window of 2,000 rows.
        constexpr int kLogs = 2600, kBatch = 200, kWindow = 2000;
        for (int first = 1; first <= kLogs; first += kBatch) {
            KYLLOGLIST batch = PeopleBatch(first, first + kBatch - 1);
            for (KYLACCESSLOG& a : batch.access) a.log_msg = "Access granted";
            RemoteLog_UpdateLogs(lobby, "Lobby", "127.0.0.4", batch);
            QTRY_COMPARE(rows->index(0, 4).data().toString(), subject(first + kBatch - 1));
            QCOMPARE(rows->rowCount(), std::min(first + kBatch - 1, kWindow));
        }
        // Scrolled to the end, the list takes the older rows from the store, page by page,
        // until every log is shown: newest first, each once.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     view->scrollToBottom();
                                     return rows->rowCount() == kLogs;
                                 }()),
                                 15000);
        for (int r = 0; r < kLogs; ++r) QCOMPARE(rows->index(r, 4).data().toString(), subject(kLogs - r));
        view->scrollToBottom();
        QTest::qWait(200);
        QCOMPARE(rows->rowCount(), kLogs);
        Close(list);
    }

    void aPageAskedForWhileNewRowsPushTheBottomOutLeavesNoGap() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir + "RemoteLog.db" + suffix);
        QWidget* list = Open();
        QVERIFY(list);
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        QAbstractItemModel* rows = view->model();
        kyl::GUID annex;
        kyl::GuidFromString("0000DDDD-1111-2222-3333-444455556666", annex);
        auto subject = [](int id) { return QString("Person %1 (%1)").arg(id); };
        auto send = [&](int first, int last) {
            const KYLLOGLIST batch = PeopleBatch(first, last);
            RemoteLog_UpdateLogs(annex, "Annex", "127.0.0.5", batch);
        };
        for (int first = 1; first <= 2200; first += 200) send(first, first + 199);
        QTRY_COMPARE(rows->index(0, 4).data().toString(), subject(2200));
        QCOMPARE(rows->rowCount(), 2000);
        // New rows are on their way to the window thread when the operator reaches the end of
        // the list: they push the bottom rows out before the store's page of older rows comes.
        send(2201, 2250);
        RemoteLog_Flush();
        view->scrollToBottom();
        QTRY_VERIFY(rows->rowCount() > 2000);
        QTRY_COMPARE(rows->index(0, 4).data().toString(), subject(2250));
        for (int r = 0; r < rows->rowCount(); ++r) QCOMPARE(rows->index(r, 4).data().toString(), subject(2250 - r));
        Close(list);
    }

    // A log repeated after it has left the list's window of 2,000 rows: a repeated alarm comes
    // back on top, unacknowledged; a plain repeat stays at its place in the store. Either way the
    // list stays ordered by falling row id and paging shows every log once.
    void aRepeatOfARowScrolledOutOfTheWindowKeepsTheListInOrder() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir + "RemoteLog.db" + suffix);
        QWidget* list = Open();
        QVERIFY(list);
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        auto* band = list->findChild<QPushButton*>("RemoteLogAlarmBand");
        QAbstractItemModel* rows = view->model();
        kyl::GUID depot;
        kyl::GuidFromString("0000EEEE-1111-2222-3333-444455556666", depot);
        KYLLOGLIST alarm;
        alarm.alarm = BusyReply(1).alarm;
        alarm.alarm[0].log_id = 5000;
        RemoteLog_UpdateLogs(depot, "Depot", "127.0.0.6", alarm);
        QTRY_VERIFY(band->text().startsWith("1 unacknowledged"));
        view->setFocus();
        band->click();
        QTest::keyClick(view, Qt::Key_Space);
        QTRY_VERIFY(band->text().startsWith("No unacknowledged"));
        // The view follows its current row no further: new rows push the alarm out of the window.
        view->setCurrentIndex({});
        view->scrollToTop();
        auto send = [&](int first, int last) {
            const KYLLOGLIST batch = PeopleBatch(first, last);
            RemoteLog_UpdateLogs(depot, "Depot", "127.0.0.6", batch);
        };
        for (int first = 1; first <= 2200; first += 200) send(first, first + 199);
        QTRY_COMPARE(rows->index(0, 4).data().toString(), QString("Person 2200 (2200)"));
        QCOMPARE(rows->rowCount(), 2000);
        QCOMPARE(rows->index(1999, 4).data().toString(), QString("Person 201 (201)"));

        auto ordered = [&] {
            for (int r = 1; r < rows->rowCount(); ++r)
                if (rows->index(r - 1, 0).data(kRowIdRole).toLongLong() <= rows->index(r, 0).data(kRowIdRole).toLongLong())
                    return r;
            return 0;
        };
        // Person 10 left the window long ago; its repeat must not jump to the top.
        send(10, 10);
        RemoteLog_UpdateLogs(depot, "Depot", "127.0.0.6", alarm);
        QTRY_VERIFY(band->text().startsWith("1 unacknowledged"));
        QCOMPARE(rows->index(0, 2).data().toString(), QString("Alarm"));
        QCOMPARE(rows->index(0, 0).data(CLogAckRole).toInt(), 1);
        QCOMPARE(rows->index(1, 4).data().toString(), QString("Person 2200 (2200)"));
        QCOMPARE(ordered(), 0);

        // Paging down shows every log once, in order; the alarm is not shown twice.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     view->scrollToBottom();
                                     return rows->rowCount() == 2201;
                                 }()),
                                 15000);
        QCOMPARE(ordered(), 0);
        for (int r = 1; r < 2201; ++r)
            QCOMPARE(rows->index(r, 4).data().toString(), QString("Person %1 (%1)").arg(2201 - r));
        Close(list);

        // The store agrees after a restart: the alarm newest, unacknowledged, once.
        list = Open();
        QVERIFY(list);
        rows = Rows(list);
        QTRY_VERIFY(rows->rowCount() > 0);
        QCOMPARE(rows->index(0, 2).data().toString(), QString("Alarm"));
        QCOMPARE(rows->index(0, 0).data(CLogAckRole).toInt(), 1);
        QCOMPARE(rows->index(1, 4).data().toString(), QString("Person 2200 (2200)"));
        Close(list);
    }

    // The program words the window in the operator's language; a text it does not give stays
    // the module's English.
    void theWindowShowsTheTextsTheProgramGives() {
        RemoteLogDll_Api().SetOption("IDS_LOGLIST_TIME", "Zeit");
        RemoteLogDll_Api().SetOption("IDS_LOGLIST_NO_ALARMS", "Keine unquittierten Alarme");
        RemoteLogDll_Api().SetOption("IDS_LOGLIST_ALL_SERVERS", "Alle Server");
        RemoteLogDll_Api().SetOption("IDS_LOGLIST_CAT_EVENT", "Ereignis");
        RemoteLogDll_Api().SetOption("IDS_LOGLIST_PLAYBACK", "Wiedergabe");
        QWidget* list = Open();
        QVERIFY(list);
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        QAbstractItemModel* rows = view->model();
        QCOMPARE(rows->headerData(0, Qt::Horizontal).toString(), QString("Zeit"));
        QCOMPARE(rows->headerData(1, Qt::Horizontal).toString(), QString("Server"));
        QCOMPARE(list->findChild<QComboBox*>("RemoteLogServerFilter")->itemText(0), QString("Alle Server"));
        QTRY_COMPARE(list->findChild<QPushButton*>("RemoteLogAlarmBand")->text(),
                     QString("Keine unquittierten Alarme"));
        // The cells the model words itself, and the category filter's choices.
        QCOMPARE(list->findChild<QComboBox*>("RemoteLogCategoryFilter")->findText("Ereignis"), 3);
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(20));
        QTRY_VERIFY(rows->rowCount() > 0);
        QCOMPARE(rows->index(0, 6).data().toString(), QString("Snapshot  Wiedergabe"));
        Close(list);
        for (const char* key : {"IDS_LOGLIST_TIME", "IDS_LOGLIST_NO_ALARMS", "IDS_LOGLIST_ALL_SERVERS",
                                "IDS_LOGLIST_CAT_EVENT", "IDS_LOGLIST_PLAYBACK"})
            RemoteLogDll_Api().SetOption(key, "");
        list = Open();
        QVERIFY(list);
        QCOMPARE(list->findChild<QTableView*>("RemoteLogView")->model()->headerData(0, Qt::Horizontal).toString(),
                 QString("Time"));
        Close(list);
    }

    // A plate "123 ABC" in a right-to-left window keeps its digits left of its letters, and
    // an Arabic door name with a number reads whole in a left-to-right one; the row itself
    // keeps the plain text for the search and copies.
    void cellsKeepTheReadingOrderOfTheirText() {
        QWidget* list = Open();
        QVERIFY(list);
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegate());
        QVERIFY(delegate);
        using kyltest::VisualX;
        const QString plate = delegate->displayText(QString("123 ABC"), QLocale());
        QVERIFY(VisualX(plate, plate.indexOf('2'), Qt::RightToLeft) <
                VisualX(plate, plate.indexOf('B'), Qt::RightToLeft));
        // The door name, then a Latin text after it in the same line of a left-to-right cell.
        const QString door = delegate->displayText(QString::fromUtf8("\u0628\u0627\u0628 22"), QLocale()) +
                             QString(" Gate");
        QVERIFY(VisualX(door, door.indexOf("22") + 1, Qt::LeftToRight) <
                VisualX(door, door.indexOf(QChar(0x0627)), Qt::LeftToRight));
        QVERIFY(VisualX(door, door.indexOf(QChar(0x0627)), Qt::LeftToRight) <
                VisualX(door, door.indexOf('a'), Qt::LeftToRight));
        QCOMPARE(delegate->displayText(QString(), QLocale()), QString());
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(300));
        QTRY_VERIFY(view->model()->rowCount() > 0);
        // The isolates are drawn only: the rows keep their plain texts.
        for (int c = 0; c < view->model()->columnCount(); ++c)
            QVERIFY(!view->model()->index(0, c).data().toString().contains(QChar(0x2068)));
        Close(list);
    }

    // A row that comes alone is in the list at the window thread's next turn, even a frame
    // after the one before it; rows that come faster than a frame are gathered, one block a
    // frame at most, so a busy site does not repaint the list once per reply.
    void rowsReachTheListAtOnceAndAtMostOneBlockAFrame() {
        QWidget* list = Open();
        QVERIFY(list);
        QAbstractItemModel* rows = Rows(list);
        QAbstractItemModel* source = static_cast<QSortFilterProxyModel*>(rows)->sourceModel();
        // Blocks of new rows go in on top; older rows paged in from the store go in below.
        // Which of a queued call and a timer the window thread was in when each block went in.
        struct WATCH : QObject {
            QEvent::Type last = QEvent::None;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Timer || e->type() == QEvent::MetaCall) last = e->type();
                return false;
            }
        } watch;
        qApp->installEventFilter(&watch);
        int inserts = 0;
        std::vector<QEvent::Type> via;
        const auto counted = QObject::connect(source, &QAbstractItemModel::rowsInserted,
                                              [&](const QModelIndex&, int first, int) {
                                                  inserts += first == 0;
                                                  if (first == 0) via.push_back(watch.last);
                                              });
        kyl::GUID door;
        kyl::GuidFromString("0000DDDD-1111-2222-3333-444455556666", door);
        const auto top = [&] { return rows->index(0, 4).data().toString(); };
        // Lone rows 40 ms apart (more than a frame, less than the 100 ms a row once waited):
        // each goes in with the queued call its arrival posts, not later by a timer.
        for (int id = 4001; id <= 4003; ++id) {
            QTest::qWait(40);
            via.clear();
            RemoteLog_UpdateLogs(door, "Door", "127.0.0.5", PeopleBatch(id, id));
            QTRY_COMPARE(top(), QString("Person %1 (%1)").arg(id));
            QCOMPARE(via, std::vector<QEvent::Type>{QEvent::MetaCall});
        }
        qApp->removeEventFilter(&watch);
        // A log every 2 ms: shown one by one, the list (and its scroll bar) would be repainted
        // five hundred times a second.
        inserts = 0;
        constexpr int kFirst = 5001, kLogs = 200;
        QElapsedTimer fed;
        fed.start();
        for (int id = kFirst; id < kFirst + kLogs; ++id) {
            RemoteLog_UpdateLogs(door, "Door", "127.0.0.5", PeopleBatch(id, id));
            QTest::qWait(2);
        }
        const qint64 feedMs = fed.elapsed();
        QTRY_COMPARE(top(), QString("Person %1 (%1)").arg(kFirst + kLogs - 1));
        QObject::disconnect(counted);
        // At most one block every 16 ms, and one more for the first and the last logs (a slow
        // machine stretches the feed, which only raises the bound).
        QVERIFY2(inserts <= feedMs / 16 + 2, qPrintable(QString("%1 blocks in %2 ms").arg(inserts).arg(feedMs)));
        for (int r = 0; r < kLogs; ++r)
            QCOMPARE(rows->index(r, 4).data().toString(), QString("Person %1 (%1)").arg(kFirst + kLogs - 1 - r));
        Close(list);
    }

    // A door's alarm flags, as the program sends them: each set flag an alarm of its own,
    // counted by the ledger from the store at a restart, a cleared one returned to normal and
    // counted apart until acknowledged; going to it selects its door in the program's tree.
    void statusAlarmsAreRaisedReturnedAndGoneToWithTheirDevice() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir + "RemoteLog.db" + suffix);
        QWidget* list = Open();
        QVERIFY(list);
        auto* band = list->findChild<QPushButton*>("RemoteLogAlarmBand");
        auto* returned = list->findChild<QWidget*>("RemoteLogReturnedBand");
        QTRY_COMPARE(band->text(), QString("No unacknowledged alarms"));
        remotelog::STATUSALARM door;
        door.kind = remotelog::StatusAlarmKind::door;
        door.host = kHost;
        door.deviceId = 3;
        door.pointId = 4;
        door.server = "Gate";
        door.device = "Controller 3";
        door.point = "Front door";
        door.mask = (1u << 1) | (1u << 5);  // forced open, held open
        RemoteLog_SendStatusAlarms({door});
        QTRY_VERIFY(band->text().startsWith("2 unacknowledged"));
        QAbstractItemModel* rows = Rows(list);
        QTRY_COMPARE(rows->rowCount(), 2);
        QStringList messages{rows->index(0, 5).data().toString(), rows->index(1, 5).data().toString()};
        messages.sort();
        QVERIFY2(messages[0].startsWith("Forced Open") && messages[1].startsWith("Held Open"),
                 qPrintable(messages.join(", ")));
        QCOMPARE(rows->index(0, 3).data().toString(), QString("Controller 3 / Front door"));

        // The module takes the record as it is; a record of the wrong size is refused.
        struct : QN_CMD_CALLBACK {
            int OnQnCmdCallback(const uint8_t*) override { return 1; }
        } client;
        const int handle = RemoteLogDll_Api().Init(&client);
        QVERIFY(handle > 0);
        remotelog::RECORD good = remotelog::BuildStatusAlarm(door);
        QCOMPARE(RemoteLogDll_Api().Execute(handle, good.data()), 1);
        remotelog::RECORD shortRecord(good.begin(), good.end() - 4);
        remotelog::PutI32(shortRecord.data(), remotelog::kOffSize, int32_t(shortRecord.size()));
        QCOMPARE(RemoteLogDll_Api().Execute(handle, shortRecord.data()), 0);
        RemoteLogDll_Api().Uninit(handle);

        // A restart: the flags still set are the same two alarms; one clear returns its alarm.
        Close(list);
        list = Open();
        QVERIFY(list);
        band = list->findChild<QPushButton*>("RemoteLogAlarmBand");
        returned = list->findChild<QWidget*>("RemoteLogReturnedBand");
        QTRY_VERIFY(band->text().startsWith("2 unacknowledged"));
        RemoteLog_SendStatusAlarms({door});
        door.mask = 1u << 5;
        RemoteLog_SendStatusAlarms({door});
        QTRY_VERIFY(band->text().startsWith("1 unacknowledged"));
        QTRY_VERIFY(returned->property("text").toString().startsWith("1 returned to normal"));
        rows = Rows(list);
        QCOMPARE(rows->rowCount(), 2);

        // The oldest counted alarm is the one returned: the band goes to it and its door.
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        const size_t seen = m_owner.Seen().size();
        band->click();
        QTRY_VERIFY(view->currentIndex().isValid() &&
                    view->currentIndex().siblingAtColumn(5).data().toString().startsWith("Forced Open"));
        QTRY_COMPARE(m_owner.Seen().size(), seen + 1);
        QCOMPARE(m_owner.Seen().back(), std::string("select 7/1/3/4"));
        QTest::keyClick(view, Qt::Key_Space);
        QTRY_VERIFY(returned->isHidden() || returned->property("text").toString().isEmpty());
        QVERIFY(band->text().startsWith("1 unacknowledged"));
        Close(list);
    }

    // An alarm pushed out of the list's window of 2,000 rows is still counted, and going to it
    // pages its row in from the store.
    void anAlarmTheListNoLongerHoldsIsPagedInWhenGoneTo() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir + "RemoteLog.db" + suffix);
        QWidget* list = Open();
        QVERIFY(list);
        auto* band = list->findChild<QPushButton*>("RemoteLogAlarmBand");
        auto* view = list->findChild<QTableView*>("RemoteLogView");
        QAbstractItemModel* rows = Rows(list);
        remotelog::STATUSALARM host;
        host.kind = remotelog::StatusAlarmKind::host;
        host.host = kHost;
        host.server = "Gate";
        host.mask = 1;  // not answering
        RemoteLog_SendStatusAlarms({host});
        QTRY_VERIFY(band->text().startsWith("1 unacknowledged"));
        // A server of its own: its logs are new to the module.
        kyl::GUID hall;
        kyl::GuidFromString("0000FFFF-1111-2222-3333-444455556666", hall);
        for (int first = 1; first <= 2200; first += 200) {
            RemoteLog_UpdateLogs(hall, "Hall", "127.0.0.7", PeopleBatch(first, first + 199));
            QTRY_COMPARE(rows->index(0, 4).data().toString(), QString("Person %1 (%1)").arg(first + 199));
        }
        QCOMPARE(rows->rowCount(), 2000);
        auto held = [&] {
            for (int r = 0; r < rows->rowCount(); ++r)
                if (rows->index(r, 5).data().toString().startsWith("Not answering")) return true;
            return false;
        };
        QVERIFY(!held());
        QVERIFY(band->text().startsWith("1 unacknowledged"));
        band->click();
        QTRY_VERIFY(view->currentIndex().isValid() &&
                    view->currentIndex().siblingAtColumn(5).data().toString().startsWith("Not answering"));
        // The stored row, with its time, not a stand-in.
        QVERIFY(!view->currentIndex().siblingAtColumn(0).data().toString().isEmpty());
        QTRY_VERIFY(!m_owner.Seen().empty() && m_owner.Seen().back() == "select 7/2/-1/-1");
        Close(list);
    }

    // A snapshot-sized photo or plate is decoded straight to the picture box's size; a small
    // one is still scaled up to it. Both come out whole, in the box's aspect, and in colour.
    void picturesFitTheBoxWhateverTheirSize() {
        QWidget* list = Open();
        QVERIFY(list);
        QAbstractItemModel* rows = Rows(list);
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(700));
        RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", BusyReply(800));
        QTRY_VERIFY(rows->rowCount() >= 10);
        auto jpeg = [](QSize size) {
            QImage img(size, QImage::Format_RGB32);
            img.fill(Qt::darkGreen);
            QByteArray bytes;
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "JPEG", 90);
            return bytes;
        };
        const QSize box(80, 40);  // the list's picture box
        const QByteArray big = jpeg(QSize(1920, 1080));
        const std::string bigPath = m_dir + "big.jpg";
        {
            QFile f(QString::fromStdString(bigPath));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(big);
        }
        const QByteArray smallPlate = jpeg(QSize(120, 40));
        RemoteLog_UpdateUsrPhoto(kHost, "Gate", "127.0.0.2", "big.jpg", 700, bigPath);
        RemoteLog_UpdateLPRCarPlate(kHost, "Gate", "127.0.0.2", 704, "2024-05-01 08:00:05", "s.jpg",
                                    reinterpret_cast<const uint8_t*>(smallPlate.data()), uint32_t(smallPlate.size()));
        RemoteLog_UpdateLPRCarPlate(kHost, "Gate", "127.0.0.2", 804, "2024-05-01 08:00:05", "s.jpg",
                                    reinterpret_cast<const uint8_t*>(big.data()), uint32_t(big.size()));
        // Rows newest first: the second reply's LPR row is on top, the first reply's below it.
        const struct {
            int row;
            QSize source;
        } cases[] = {{9, QSize(1920, 1080)}, {5, QSize(120, 40)}, {0, QSize(1920, 1080)}};
        for (const auto& c : cases) {
            QTRY_VERIFY(!rows->index(c.row, 4).data(Qt::DecorationRole).value<QImage>().isNull());
            const QImage picture = rows->index(c.row, 4).data(Qt::DecorationRole).value<QImage>();
            QCOMPARE(picture.size(), c.source.scaled(box, Qt::KeepAspectRatio));
            const QColor mid = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            QVERIFY2(mid.red() < 24 && std::abs(mid.green() - 128) < 24 && mid.blue() < 24,
                     qPrintable(mid.name()));
        }
        Close(list);
    }

public:
    static constexpr int CLogAckRole = Qt::UserRole + 3;
    static constexpr int kRowIdRole = Qt::UserRole + 1;
    static constexpr int kPriorityRole = Qt::UserRole + 7;
};

QTEST_MAIN(RemoteLogDllTest)
#include "RemoteLogDll_test.moc"
