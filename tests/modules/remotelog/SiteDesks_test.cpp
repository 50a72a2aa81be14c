// Two desks of one site in one process: two copies of the built module (each its own
// instance, data folder and list window) on one private PostgreSQL server. An alarm
// acknowledged at one desk stops flashing at the other, the status line says when the server
// is away and clears when it is back, and a search at one desk finds what only the other desk
// received.
#include <dlfcn.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "abi/remotelog/QnCmd.h"
#include "abi/remotelog/RemoteLogRecords.h"
#include "platform/HandleTable.h"
#include "tests/support/PgTestServer.h"

namespace fs = std::filesystem;
using namespace remotelog;

namespace {

const kyl::GUID kHost = [] {
    kyl::GUID g;
    kyl::GuidFromString("0000AAAA-1111-2222-3333-444455556666", g);
    return g;
}();

struct Callback : QN_CMD_CALLBACK {
    int OnQnCmdCallback(const uint8_t*) override { return 1; }
};

// One desk: its own copy of the module, loaded apart from the other.
struct Desk {
    void* lib = nullptr;
    int (*init)(QN_CMD_CALLBACK*) = nullptr;
    void (*uninit)(int) = nullptr;
    int (*execute)(int, uint8_t*) = nullptr;
    int (*setOption)(const char*, const char*) = nullptr;
    Callback callback;
    int handle = 0;
    QWidget* window = nullptr;

    bool Load(const std::string& path) {
        lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        init = reinterpret_cast<decltype(init)>(::dlsym(lib, "RemoteLogDll_Init"));
        uninit = reinterpret_cast<decltype(uninit)>(::dlsym(lib, "RemoteLogDll_Uninit"));
        execute = reinterpret_cast<decltype(execute)>(::dlsym(lib, "RemoteLogDll_Execute"));
        setOption = reinterpret_cast<decltype(setOption)>(::dlsym(lib, "RemoteLogDll_SetOption"));
        return init && uninit && execute && setOption;
    }
    int Send(RECORD rec) { return execute(handle, rec.data()); }
    QPushButton* Band() const { return window->findChild<QPushButton*>("RemoteLogAlarmBand"); }
    QString Status() const {
        auto* l = window->findChild<QLabel*>("RemoteLogStatus");
        return l->isVisible() ? l->text() : QString();
    }
    QTableView* View() const { return window->findChild<QTableView*>("RemoteLogView"); }
    // The row of a subject text, -1 when not shown.
    int RowOf(const QString& text) const {
        QAbstractItemModel* m = View()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                if (m->index(r, c).data().toString().contains(text)) return r;
        return -1;
    }
};

}  // namespace

class SiteDesksTest : public QObject {
    Q_OBJECT

    std::string m_dir, m_db;
    Desk m_a, m_b, m_c;
    bool m_skip = false;

    bool Start(Desk& d, const std::string& name) {
        const std::string folder = m_dir + name + "/";
        fs::create_directories(folder + "data");
        fs::copy_file(std::string(KYL_MODULE_DIR) + "RemoteLogDll.so", folder + "RemoteLogDll.so");
        if (!d.Load(folder + "RemoteLogDll.so")) return false;
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        d.setOption("DataFolder", (folder + "data/").c_str());
        d.setOption("UserGuid", name == "a" ? "AAAAAAAA-0000-0000-0000-00000000000A" : "BBBBBBBB-0000-0000-0000-00000000000B");
        d.setOption("LogServerEngine", "postgresql");
        d.setOption("LogServerDatabase", m_db.c_str());
        d.handle = d.init(&d.callback);
        CONNECTDATA server;
        server.address = pg.Address();
        server.port = pg.Port();
        server.account = pg.Account();
        server.password = pg.Password();
        if (!d.Send(BuildConnect(server))) return false;
        RECORD create = BuildCreate(0, 1);
        if (!d.execute(d.handle, create.data())) return false;
        CREATEDATA made;
        ReadCreate(create.data(), create.size(), made);
        d.window = kyl::CHandleTable::Global().LookupAs<QWidget>(kyl::HandleKind::window, made.resultWnd);
        if (d.window) d.window->resize(900, 400);
        return d.window != nullptr;
    }

private slots:
    void initTestCase() {
        if (kyltest::CPgTestServer::BinDir().empty()) {
            m_skip = true;
            QSKIP("PostgreSQL server binaries are missing (/usr/lib/postgresql/*/bin); scripts/install-deps.sh "
                  "installs them");
        }
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        QVERIFY2(pg.Running(), pg.Problem().c_str());
        m_db = "desks" + std::to_string(::getpid());
        QVERIFY(pg.CreateDatabase(m_db));
        char dir[] = "/tmp/kyldesksXXXXXX";
        QVERIFY(::mkdtemp(dir));
        m_dir = std::string(dir) + "/";
        QVERIFY(Start(m_a, "a"));
        QVERIFY(Start(m_b, "b"));
    }

    void cleanupTestCase() {
        for (Desk* d : {&m_a, &m_b, &m_c}) {
            if (d->handle) d->uninit(d->handle);
            delete d->window;
        }
        QCoreApplication::processEvents();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    void anAlarmAcknowledgedAtOneDeskStopsFlashingAtTheOther() {
        KYLALARMLOG alarm;
        alarm.log_id = 501;
        alarm.log_time_start = "2024-05-01 08:00:02";
        alarm.log_door = "Back door";
        alarm.log_msg = "Door forced open";
        const LOGHOST host{kHost, "Gate", "127.0.0.2"};
        QVERIFY(m_a.Send(BuildAlarmRecord(host, alarm)));
        QVERIFY(m_b.Send(BuildAlarmRecord(host, alarm)));
        for (Desk* d : {&m_a, &m_b}) QTRY_VERIFY(d->Band()->text().startsWith("1 unacknowledged"));

        const int row = m_a.RowOf("Door forced open");
        QVERIFY(row >= 0);
        m_a.View()->setCurrentIndex(m_a.View()->model()->index(row, 0));
        QTest::keyClick(m_a.View(), Qt::Key_Space);
        // The band follows the rows a moment later.
        QTRY_COMPARE(m_a.Band()->text(), QString("No unacknowledged alarms"));
        // The other desk follows: no flash, no count, the row acknowledged.
        QTRY_COMPARE_WITH_TIMEOUT(m_b.Band()->text(), QString("No unacknowledged alarms"), 10000);
        const int rowB = m_b.RowOf("Door forced open");
        QVERIFY(rowB >= 0);
        QVERIFY(m_b.View()->model()->index(rowB, 5).data().toString().contains("[acknowledged"));

        // A repeat from the server at desk b makes it unacknowledged again at desk a.
        QVERIFY(m_b.Send(BuildAlarmRecord(host, alarm)));
        QTRY_VERIFY_WITH_TIMEOUT(m_a.Band()->text().startsWith("1 unacknowledged"), 10000);
        m_a.View()->setCurrentIndex(m_a.View()->model()->index(m_a.RowOf("Door forced open"), 0));
        QTest::keyClick(m_a.View(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(m_b.Band()->text(), QString("No unacknowledged alarms"), 10000);
    }

    // A door flag the status poll shows at both desks is one alarm of the site: acknowledged at
    // one desk it leaves the count of both.
    void aDoorFlagRaisedAtBothDesksIsOneAlarmAcknowledgedForBoth() {
        STATUSALARM door;
        door.kind = StatusAlarmKind::door;
        door.host = kHost;
        door.deviceId = 7;
        door.pointId = 2;
        door.mask = 1u << 2;  // duress
        door.server = "Gate";
        door.device = "Controller 7";
        door.point = "Vault";
        QVERIFY(m_a.Send(BuildStatusAlarm(door)));
        QVERIFY(m_b.Send(BuildStatusAlarm(door)));
        for (Desk* d : {&m_a, &m_b}) QTRY_VERIFY(d->Band()->text().startsWith("1 unacknowledged"));
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        std::string rows;
        QTRY_VERIFY_WITH_TIMEOUT(pg.Sql(m_db, "SELECT count(*) FROM logs WHERE category=7;", &rows) && rows == "1\n",
                                 10000);
        const int row = m_a.RowOf("Controller 7 / Vault");
        QVERIFY(row >= 0);
        m_a.View()->setCurrentIndex(m_a.View()->model()->index(row, 0));
        QTest::keyClick(m_a.View(), Qt::Key_Space);
        QTRY_COMPARE(m_a.Band()->text(), QString("No unacknowledged alarms"));
        QTRY_COMPARE_WITH_TIMEOUT(m_b.Band()->text(), QString("No unacknowledged alarms"), 10000);
        // Still the one alarm on the server, acknowledged and active.
        QVERIFY(pg.Sql(m_db, "SELECT ack_state, active FROM logs WHERE category=7;", &rows));
        QCOMPARE(rows, std::string("2|t\n"));
    }

    void aSearchFindsWhatOnlyTheOtherDeskReceived() {
        KYLACCESSLOG a;
        a.log_id = 777;
        a.log_time = "2024-05-01 09:00:00";
        a.log_door = "Loading bay";
        a.ch_name = "Quentin Zebulon";
        a.c_no = "7007";
        a.log_msg = "Access granted";
        QVERIFY(m_a.Send(BuildAccessRecord(LOGHOST{kHost, "Gate", "127.0.0.2"}, a)));
        QTRY_VERIFY(m_a.RowOf("Quentin Zebulon") >= 0);
        QCOMPARE(m_b.RowOf("Quentin Zebulon"), -1);
        // Desk b asks the shared store once desk a has sent it.
        QTest::qWait(1500);
        auto* search = m_b.window->findChild<QLineEdit*>("RemoteLogSearch");
        search->setText("zebulon");
        QTRY_VERIFY_WITH_TIMEOUT(m_b.RowOf("Quentin Zebulon") >= 0, 10000);
        search->clear();
    }

    // A desk started with a fresh data folder shows the site's newest rows at once, and
    // scrolling down pages in the shared history it never received itself.
    void aFreshDeskShowsTheSitesNewestRowsAndPagesTheSharedHistory() {
        kyl::GUID lobby;
        kyl::GuidFromString("0000CCCC-1111-2222-3333-444455556666", lobby);
        constexpr int kLogs = 700;
        for (int id = 1; id <= kLogs; ++id) {
            KYLACCESSLOG a;
            a.log_id = id;
            a.log_time = "2024-05-01 10:00:00";
            a.ch_name = "Visitor " + std::to_string(id);
            a.c_no = std::to_string(id);
            QVERIFY(m_a.Send(BuildAccessRecord(LOGHOST{lobby, "Lobby", "127.0.0.4"}, a)));
        }
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        auto shared = [&] {
            std::string out;
            return pg.Sql(m_db, "SELECT count(*) FROM logs;", &out) ? std::atoi(out.c_str()) : -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shared() >= kLogs + 2, 20000);
        const int total = shared();

        QVERIFY(Start(m_c, "c"));
        QAbstractItemModel* rows = m_c.View()->model();
        // The newest rows of the site, newest first (the store's first page).
        QTRY_VERIFY_WITH_TIMEOUT(rows->rowCount() >= 500, 10000);
        QCOMPARE(rows->index(0, 4).data().toString(), QString("Visitor %1 (%1)").arg(kLogs));
        // Older rows come from the shared store page by page: every log once, in order.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     m_c.View()->scrollToBottom();
                                     return rows->rowCount() == total;
                                 }()),
                                 15000);
        for (int r = 0; r < kLogs; ++r)
            QCOMPARE(rows->index(r, 4).data().toString(), QString("Visitor %1 (%1)").arg(kLogs - r));
        for (int r = 1; r < rows->rowCount(); ++r)
            QVERIFY(rows->index(r - 1, 0).data(Qt::UserRole + 1).toLongLong() >
                    rows->index(r, 0).data(Qt::UserRole + 1).toLongLong());
    }

    void theStatusLineSaysWhenTheServerIsAwayAndClearsWhenItIsBack() {
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        QVERIFY(pg.Stop());
        KYLEVENTLOG e;
        e.log_id = 900;
        e.log_msg = "Door left open";
        QVERIFY(m_a.Send(BuildEventRecord(LOGHOST{kHost, "Gate", "127.0.0.2"}, e)));
        QTRY_VERIFY_WITH_TIMEOUT(m_a.Status().startsWith("Log server unreachable since "), 15000);
        QVERIFY(m_a.Status().endsWith(QString::fromUtf8(" \u2014 storing locally")));
        QVERIFY(m_a.RowOf("Door left open") >= 0);  // the list goes on
        QVERIFY(pg.Start());
        QTRY_COMPARE_WITH_TIMEOUT(m_a.Status(), QString(), 30000);
    }
};

QTEST_MAIN(SiteDesksTest)
#include "SiteDesks_test.moc"
