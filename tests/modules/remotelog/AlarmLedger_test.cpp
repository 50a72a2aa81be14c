// The alarm model on a real SQLite file: the ledger's counts and order, a status record
// decided against the ledger (raise, return to normal, reactivation), the four paths of an
// alarm console's states, an alarm already active at start, a host not answering, and the
// store behind it (open alarms loaded through the partial index, retention that keeps them,
// a file from before the status columns).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/StoreWriter.h"

namespace fs = std::filesystem;
using namespace rlmod;
using remotelog::STATUSALARM;
using remotelog::StatusAlarmKind;

namespace {

const kyl::GUID kHost = [] {
    kyl::GUID g;
    kyl::GuidFromString("12345678-0000-0000-0000-0000000000AB", g);
    return g;
}();

constexpr int kForcedOpen = 1;
constexpr int kHeldOpen = 5;

STATUSALARM Door(uint32_t mask) {
    STATUSALARM a;
    a.kind = StatusAlarmKind::door;
    a.host = kHost;
    a.deviceId = 3;
    a.pointId = 4;
    a.mask = mask;
    a.server = "Gate";
    a.device = "Controller 3";
    a.point = "Front door";
    return a;
}

STATUSALARM Host(uint32_t mask, const std::string& reason = {}) {
    STATUSALARM a;
    a.kind = StatusAlarmKind::host;
    a.host = kHost;
    a.mask = mask;
    a.server = "Gate";
    a.reason = reason;
    return a;
}

std::string KeyOf(const STATUSALARM& a, int bit) { return RowKey(StatusAlarmRow(a, bit, 0)); }

LOGROW LogAlarm(int64_t rowId, int32_t logId) {
    LOGROW r;
    r.rowId = rowId;
    r.category = Category::alarm;
    r.host = kHost;
    r.logId = logId;
    r.receivedMs = 1700000000000 + rowId;
    r.server = "Gate";
    r.message = "Door forced open";
    r.alarm = true;
    r.ack = AckState::unacknowledged;
    return r;
}

std::string TempDir() {
    char dir[] = "/tmp/kylalarmXXXXXX";
    return ::mkdtemp(dir) ? std::string(dir) + "/" : std::string();
}

// A desk's alarm side as the module keeps it: each status record is decided against the
// ledger, the store keeps what was decided, the ledger comes back from the store at a start.
class CAlarmDesk {
public:
    explicit CAlarmDesk(std::string path) : m_path(std::move(path)) { Open(); }
    ~CAlarmDesk() { m_writer.Stop(); }

    void Open() {
        m_writer.OnOpenAlarms([this](std::vector<LOGROW> rows) { m_opened = std::move(rows); });
        STORESETTINGS s;
        s.path = m_path;
        m_writer.Start(s, nullptr, nullptr);
        m_writer.Inspect([](ILogStore&) {});
        m_ledger.Reset(m_opened);
    }
    void Restart() {
        m_writer.Stop();
        Open();
    }
    // The changes a record made.
    std::vector<STATUSCHANGE> Status(const STATUSALARM& a) {
        m_now += 1000;
        std::vector<STATUSCHANGE> changes = StatusChanges(m_ledger, a, m_now);
        for (STATUSCHANGE& c : changes) {
            if (c.raise) {
                c.row.rowId = m_now * 1000 + int64_t(++m_seq);
                m_writer.Push(OPUPSERT{c.row});
                m_writer.Push(OPREACTIVATE{RowKey(c.row)});
            } else {
                m_writer.Push(OPRETURNED{RowKey(c.row)});
            }
            m_ledger.Note(c.row);
        }
        m_writer.Flush();
        return changes;
    }
    void Ack(const std::string& key) {
        const ALARMENTRY* e = m_ledger.Find(key);
        ASSERT_NE(e, nullptr) << key;
        LOGROW r = RowOfEntry(*e);
        r.ack = AckState::acknowledged;
        r.ackUser = "AAAAAAAA-0000-0000-0000-000000000001";
        m_writer.Push(OPACK{key, r.ackUser, m_now, ""});
        m_ledger.Note(r);
        m_writer.Flush();
    }
    // The state of key in the ledger, -1 when it left.
    int State(const std::string& key) const {
        const ALARMENTRY* e = m_ledger.Find(key);
        return e ? int(e->state) : -1;
    }
    int64_t Rows() {
        int64_t n = 0;
        m_writer.Inspect([&](ILogStore& s) { n = s.RowCount(); });
        return n;
    }
    LOGROW Stored(const std::string& key) {
        std::vector<LOGROW> rows;
        m_writer.Inspect([&](ILogStore& s) { s.LoadKeys({key}, rows); });
        return rows.empty() ? LOGROW{} : rows.front();
    }

    CAlarmLedger m_ledger;
    CStoreWriter m_writer;

private:
    std::string m_path;
    std::vector<LOGROW> m_opened;
    int64_t m_now = 1800000000000;
    int m_seq = 0;
};

class AlarmStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = TempDir();
        ASSERT_FALSE(m_dir.empty());
        m_path = m_dir + "RemoteLog.db";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string m_dir, m_path;
};

constexpr int kGone = -1;
constexpr int kActive = int(AlarmState::unacknowledgedActive);
constexpr int kReturned = int(AlarmState::returnedUnacknowledged);
constexpr int kAckedActive = int(AlarmState::acknowledgedActive);

}  // namespace

TEST(AlarmLedgerTest, CountsAndOrderFollowEveryChangeAndNavigationWraps) {
    CAlarmLedger ledger;
    LOGROW a = LogAlarm(10, 1), b = LogAlarm(20, 2), c = LogAlarm(30, 3);
    LOGROW s = StatusAlarmRow(Door(1u << kForcedOpen), kForcedOpen, 1700000000000);
    s.rowId = 25;
    ledger.Reset({c, a, b, s});
    EXPECT_EQ(ledger.Counts(), (ALARMCOUNTS{4, 0, 0, {0, 0, 0, 4}}));
    EXPECT_EQ(ledger.Oldest()->rowId, 10);
    EXPECT_EQ(ledger.NextAfter(10)->rowId, 20);
    EXPECT_EQ(ledger.NextAfter(30)->rowId, 10);  // wraps to the oldest
    EXPECT_EQ(ledger.Before(10)->rowId, 30);     // wraps to the newest
    EXPECT_EQ(ledger.Before(INT64_MAX)->rowId, 30);
    EXPECT_EQ(ledger.NextAfter(22)->rowId, 25);  // from a row that is no alarm

    // The status alarm is acknowledged while its condition is there: kept, not counted, not
    // visited; returned then, it leaves.
    s.ack = AckState::acknowledged;
    EXPECT_TRUE(ledger.Note(s));
    EXPECT_EQ(ledger.Counts(), (ALARMCOUNTS{3, 0, 1, {0, 0, 0, 3}}));
    EXPECT_EQ(ledger.NextAfter(20)->rowId, 30);
    s.active = false;
    EXPECT_TRUE(ledger.Note(s));
    EXPECT_EQ(ledger.Find(RowKey(s)), nullptr);
    // A log alarm acknowledged leaves; repeated, it comes back as the newest.
    a.ack = AckState::acknowledged;
    ledger.Note(a);
    EXPECT_EQ(ledger.Oldest()->rowId, 20);
    a.ack = AckState::unacknowledged;
    a.rowId = 40;
    ledger.Note(a);
    EXPECT_EQ(ledger.Before(INT64_MAX)->rowId, 40);
    EXPECT_FALSE(ledger.Note(a));  // nothing new
    EXPECT_EQ(ledger.Counts(), (ALARMCOUNTS{3, 0, 0, {0, 0, 0, 3}}));
    const std::vector<ALARMENTRY> newest = ledger.Problems(true);
    ASSERT_EQ(newest.size(), 3u);
    EXPECT_EQ(newest.front().rowId, 40);
    EXPECT_EQ(newest.back().rowId, 20);
    EXPECT_TRUE(ledger.Forget(RowKey(b)));
    EXPECT_EQ(ledger.Counts(), (ALARMCOUNTS{2, 0, 0, {0, 0, 0, 2}}));
    ledger.Reset({});
    EXPECT_EQ(ledger.Oldest(), nullptr);
    EXPECT_EQ(ledger.NextAfter(5), nullptr);
}

TEST(AlarmLedgerTest, ShelvedEntriesLeaveCountsAndNavigationUntilTheirTimeRunsOut) {
    CAlarmLedger ledger;
    ledger.SetPriorityRule([](const kylalarm::ALARMKIND& k) {
        return k.code == 2002 ? kylalarm::AlarmPriority::critical : kylalarm::AlarmPriority::low;
    });
    LOGROW a = LogAlarm(10, 1), b = LogAlarm(20, 2), c = LogAlarm(30, 3);
    c.code = 2002;
    b.shelvedUntilMs = 5000;
    b.shelvedBy = "op";
    a.shelvedUntilMs = 3000;
    ledger.Reset({a, b, c});
    EXPECT_EQ(ledger.Counts(), (ALARMCOUNTS{1, 0, 0, {1, 0, 0, 0}, 2}));
    EXPECT_EQ(ledger.Oldest()->rowId, 30);
    EXPECT_EQ(ledger.NextAfter(30)->rowId, 30);
    const std::vector<ALARMENTRY> shelved = ledger.Shelved();
    ASSERT_EQ(shelved.size(), 2u);
    EXPECT_EQ(shelved[0].rowId, 10);  // the first to come back first
    EXPECT_EQ(shelved[1].shelvedBy, "op");
    // Problems: the critical one first; the shelved ones after every other.
    const std::vector<ALARMENTRY> problems = ledger.Problems(true);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].rowId, 30);
    EXPECT_EQ(problems[1].rowId, 20);
    EXPECT_EQ(ledger.NextShelfEndMs(), 3000);

    EXPECT_TRUE(ledger.ExpireShelves(2999).empty());
    EXPECT_EQ(ledger.ExpireShelves(6000), (std::vector<std::string>{RowKey(a), RowKey(b)}));
    EXPECT_EQ(ledger.Counts(), (ALARMCOUNTS{3, 0, 0, {1, 0, 0, 2}, 0}));
    EXPECT_EQ(ledger.Oldest()->rowId, 10);
    EXPECT_EQ(ledger.NextShelfEndMs(), 0);
    // Shelved again and then unshelved by a row: the index follows, nothing comes back twice.
    c.shelvedUntilMs = 9000;
    ledger.Note(c);
    c.shelvedUntilMs = 0;
    ledger.Note(c);
    EXPECT_TRUE(ledger.ExpireShelves(10000).empty());
    EXPECT_EQ(ledger.Counts().unacknowledgedByPriority[0], 1);

    // Standing: active longer than the limit, oldest first; a returned status alarm is not.
    LOGROW s = StatusAlarmRow(Door(1u << kForcedOpen), kForcedOpen, 1000);
    s.rowId = 5;
    ledger.Note(s);
    const int64_t now = a.receivedMs + 1000;
    std::vector<int64_t> standing;
    for (const ALARMENTRY& e : ledger.Standing(now, 995)) standing.push_back(e.rowId);
    EXPECT_EQ(standing, (std::vector<int64_t>{5, 10}));
    s.active = false;
    ledger.Note(s);
    EXPECT_EQ(ledger.Standing(now, 995).size(), 1u);
}

TEST(AlarmLedgerTest, StatusRowsNameTheirSourceAndEveryDeskGivesThemTheSameKey) {
    STATUSALARM door = Door(0);
    door.bitText[kHeldOpen] = "Porte maintenue ouverte";
    const LOGROW forced = StatusAlarmRow(door, kForcedOpen, 1700000000000);
    EXPECT_EQ(forced.category, Category::status);
    EXPECT_EQ(forced.place, "Controller 3 / Front door");
    EXPECT_EQ(forced.message, "Forced Open");
    EXPECT_EQ(StatusAlarmRow(door, kHeldOpen, 0).message, "Porte maintenue ouverte");
    EXPECT_TRUE(forced.alarm && forced.active && forced.ack == AckState::unacknowledged);
    EXPECT_EQ(forced.deviceId, 3);
    EXPECT_EQ(forced.pointId, 4);
    EXPECT_EQ(forced.alarmBit, kForcedOpen);
    EXPECT_EQ(forced.subject, "");
    EXPECT_EQ(forced.time.size(), 19u);
    // Each bit of each source is an alarm of its own; the same source makes the same key
    // whatever the texts say.
    STATUSALARM renamed = Door(0);
    renamed.server = "Gate (renamed)";
    EXPECT_EQ(KeyOf(renamed, kForcedOpen), KeyOf(door, kForcedOpen));
    EXPECT_NE(KeyOf(door, kForcedOpen), KeyOf(door, kHeldOpen));
    STATUSALARM other = Door(0);
    other.pointId = 5;
    EXPECT_NE(KeyOf(other, kForcedOpen), KeyOf(door, kForcedOpen));
    for (int bit = 0; bit < remotelog::kDoorAlarmFlags; ++bit) EXPECT_GE(StatusAlarmLogId(door, bit), 0);

    const LOGROW host = StatusAlarmRow(Host(1, "connection refused"), 0, 0);
    EXPECT_EQ(host.place, "");
    EXPECT_EQ(host.message, "Not answering: connection refused");
    EXPECT_EQ(StatusAlarmRow(Host(4), 2, 0).message, "Refused");
    // The program's reason already names the condition: once, not "Lost: Lost: ...".
    EXPECT_EQ(StatusAlarmRow(Host(2, "Lost: logged out"), 1, 0).message, "Lost: logged out");
    EXPECT_EQ(StatusAlarmRow(Host(2, "Lost"), 1, 0).message, "Lost");

    STATUSALARM stream;
    stream.kind = StatusAlarmKind::stream;
    stream.host = kHost;
    stream.deviceId = 2;
    kyl::GuidFromString("00000000-0000-0000-0000-0000000000CC", stream.deviceGuid);
    stream.device = "DVR 1";
    stream.point = "Camera 3";
    const LOGROW lost = StatusAlarmRow(stream, 0, 0);
    EXPECT_EQ(lost.place, "DVR 1 / Camera 3");
    EXPECT_EQ(lost.message, "Stream lost");
    EXPECT_EQ(lost.deviceGuid, stream.deviceGuid);
    STATUSALARM otherDvr = stream;
    kyl::GuidFromString("00000000-0000-0000-0000-0000000000CD", otherDvr.deviceGuid);
    EXPECT_NE(KeyOf(otherDvr, 0), KeyOf(stream, 0));
}

// The four paths of an alarm console's states for one door flag; after each, the store
// reopened gives the ledger the same state.
TEST_F(AlarmStoreTest, ADoorFlagRaisedAcknowledgedAndClearedTakesEachStateOnce) {
    enum Step { raise, clear, ack };
    struct PATH {
        const char* name;
        std::vector<std::pair<Step, int>> steps;  // step, state after it
        int rows;                                 // rows stored for the flag at the end
    };
    const PATH paths[] = {
        {"raise, acknowledge, clear", {{raise, kActive}, {ack, kAckedActive}, {clear, kGone}}, 1},
        {"raise, clear, acknowledge", {{raise, kActive}, {clear, kReturned}, {ack, kGone}}, 1},
        {"raise, clear, raise again", {{raise, kActive}, {clear, kReturned}, {raise, kActive}}, 1},
        {"raise, acknowledge, raise while active",
         {{raise, kActive}, {ack, kAckedActive}, {raise, kAckedActive}},
         1},
    };
    for (const PATH& p : paths) {
        SCOPED_TRACE(p.name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        CAlarmDesk desk(m_path);
        const std::string key = KeyOf(Door(0), kForcedOpen);
        int64_t firstRow = 0;
        for (auto [step, expected] : p.steps) {
            if (step == ack) {
                desk.Ack(key);
            } else {
                const auto changes = desk.Status(Door(step == raise ? 1u << kForcedOpen : 0));
                if (step == raise && !changes.empty()) {
                    // A reactivation comes on top under a new row id.
                    EXPECT_GT(changes.front().row.rowId, firstRow);
                    firstRow = changes.front().row.rowId;
                }
            }
            EXPECT_EQ(desk.State(key), expected);
        }
        const ALARMCOUNTS live = desk.m_ledger.Counts();
        desk.Restart();
        EXPECT_EQ(desk.m_ledger.Counts(), live);
        EXPECT_EQ(desk.State(key), p.steps.back().second);
        EXPECT_EQ(desk.Rows(), p.rows);
        // Only the flag raised is an alarm: the other seven bits made nothing.
        EXPECT_EQ(desk.m_ledger.Size(), p.steps.back().second == kGone ? 0u : 1u);
    }
}

TEST_F(AlarmStoreTest, AFlagAlreadySetAtStartIsOneAlarmAndAClearFlagAfterARestartReturnsIt) {
    const std::string key = KeyOf(Door(0), kForcedOpen);
    CAlarmDesk desk(m_path);
    // The first device list: the flag is already set.
    EXPECT_EQ(desk.Status(Door(1u << kForcedOpen)).size(), 1u);
    EXPECT_EQ(desk.State(key), kActive);
    // A restart with the flag still set: the same alarm, nothing new.
    desk.Restart();
    EXPECT_TRUE(desk.Status(Door(1u << kForcedOpen)).empty());
    EXPECT_EQ(desk.Rows(), 1);
    EXPECT_EQ(desk.m_ledger.Counts(), (ALARMCOUNTS{1, 0, 0, {0, 0, 0, 1}}));
    // A restart with the flag clear: the first record returns what the last run left active.
    desk.Restart();
    const auto changes = desk.Status(Door(0));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes.front().raise);
    EXPECT_EQ(desk.State(key), kReturned);
    EXPECT_FALSE(desk.Stored(key).active);
    EXPECT_EQ(desk.Stored(key).ack, AckState::unacknowledged);
    // Acknowledged and returned, it is gone, after a restart too.
    desk.Ack(key);
    desk.Restart();
    EXPECT_EQ(desk.State(key), kGone);
    EXPECT_TRUE(desk.Status(Door(0)).empty());
}

TEST_F(AlarmStoreTest, AHostNotAnsweringIsASystemAlarmThatReturnsWhenItIsBack) {
    CAlarmDesk desk(m_path);
    const std::string notAnswering = KeyOf(Host(0), 0);
    const auto down = desk.Status(Host(1, "no reply for 30 s"));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(desk.Stored(notAnswering).message, "Not answering: no reply for 30 s");
    EXPECT_EQ(desk.Stored(notAnswering).alarmKind, int(StatusAlarmKind::host));
    // Refused as well: a second alarm of the same host.
    desk.Status(Host(1 | 4, "no reply for 30 s"));
    EXPECT_EQ(desk.m_ledger.Counts(), (ALARMCOUNTS{2, 0, 0, {0, 0, 0, 2}}));
    // Back: both return, still counted until acknowledged.
    desk.Status(Host(0));
    EXPECT_EQ(desk.m_ledger.Counts(), (ALARMCOUNTS{0, 2, 0}));
    desk.Ack(notAnswering);
    EXPECT_EQ(desk.m_ledger.Counts(), (ALARMCOUNTS{0, 1, 0}));
    desk.Restart();
    EXPECT_EQ(desk.m_ledger.Counts(), (ALARMCOUNTS{0, 1, 0}));
}

// Far more alarms than the list holds (2,000 rows): the counts and the oldest come from the
// store, exact, after a restart too; an acknowledged alarm is not among them.
TEST_F(AlarmStoreTest, FiveThousandAlarmsAreCountedExactlyAfterARestart) {
    constexpr int kAlarms = 5000;
    {
        auto store = MakeSqliteLogStore(m_path);
        STOREERROR e;
        ASSERT_TRUE(store->Open(e)) << e.text;
        std::vector<STOREOP> ops;
        for (int i = 1; i <= kAlarms + 100; ++i) {
            LOGROW r = LogAlarm(i * 10, i);
            ops.push_back(OPUPSERT{r});
            if (i > kAlarms) ops.push_back(OPACK{RowKey(r), "U", 1, ""});
            LOGROW plain = LogAlarm(i * 10 + 1, 100000 + i);
            plain.category = Category::access;
            plain.alarm = false;
            plain.ack = AckState::none;
            ops.push_back(OPUPSERT{plain});
        }
        ASSERT_TRUE(store->Apply(ops, e)) << e.text;
    }
    CAlarmDesk desk(m_path);
    EXPECT_EQ(desk.m_ledger.Counts(), (ALARMCOUNTS{kAlarms, 0, 0, {0, 0, 0, kAlarms}}));
    EXPECT_EQ(desk.m_ledger.Oldest()->rowId, 10);
    EXPECT_EQ(desk.m_ledger.Before(INT64_MAX)->rowId, kAlarms * 10);

    // The open alarms are read from their own index, never by a scan of every row.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db,
                           "EXPLAIN QUERY PLAN SELECT id FROM logs x WHERE alarm<>0 AND (ack_state=1 OR "
                           "(alarm_kind<>0 AND active<>0)) ORDER BY id;",
                           -1, &s, nullptr),
        SQLITE_OK);
    std::string plan;
    while (sqlite3_step(s) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_NE(plan.find("logs_open_alarms"), std::string::npos) << plan;
}

TEST_F(AlarmStoreTest, RetentionNeverRemovesAnAlarmStillUnacknowledgedOrStillActive) {
    auto store = MakeSqliteLogStore(m_path);
    STOREERROR e;
    ASSERT_TRUE(store->Open(e)) << e.text;
    LOGROW open = LogAlarm(1, 1), acked = LogAlarm(2, 2), plain = LogAlarm(3, 3);
    open.plate.assign(30000, 0xFF);
    plain.alarm = false;
    plain.category = Category::access;
    plain.ack = AckState::none;
    LOGROW ackedActive = StatusAlarmRow(Door(0), kForcedOpen, 1700000000004);
    ackedActive.rowId = 4;
    LOGROW ackedReturned = StatusAlarmRow(Door(0), kHeldOpen, 1700000000005);
    ackedReturned.rowId = 5;
    ASSERT_TRUE(store->Apply(
        {OPUPSERT{open}, OPUPSERT{acked}, OPUPSERT{plain}, OPUPSERT{ackedActive}, OPUPSERT{ackedReturned},
         OPACK{RowKey(acked), "U", 1, ""}, OPACK{RowKey(ackedActive), "U", 1, ""},
         OPACK{RowKey(ackedReturned), "U", 1, ""}, OPRETURNED{RowKey(ackedReturned)}},
        e))
        << e.text;
    // Every row is older than the retention and beyond the row cap.
    ASSERT_TRUE(store->Retain(1800000000000, 1, e)) << e.text;
    std::vector<LOGROW> left;
    ASSERT_TRUE(store->LoadNewest(10, left));
    std::vector<int64_t> ids;
    for (const LOGROW& r : left) ids.push_back(r.rowId);
    EXPECT_EQ(ids, (std::vector<int64_t>{4, 1}));
    // The ledger's load leaves the pictures on disk.
    std::vector<LOGROW> alarms;
    ASSERT_TRUE(store->LoadOpenAlarms(alarms));
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_TRUE(alarms[0].plate.empty());
}

// A file written before the status columns opens with them added, its rows as they were; an
// old file set aside beside the store is read with the columns' defaults, never altered.
TEST_F(AlarmStoreTest, AFileFromBeforeTheStatusColumnsKeepsWorking) {
    const std::string old = m_dir + "Old.db";
    for (const std::string& path : {m_path, old}) {
        const std::string id = path == old ? "7" : "5";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string sql =
            "CREATE TABLE logs(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, category INTEGER, host TEXT,"
            " log_id INTEGER, received_ms INTEGER, time TEXT, server TEXT, address TEXT, place TEXT, subject "
            "TEXT,"
            " message TEXT, card TEXT, alarm INTEGER, device_id INTEGER, point_id INTEGER, playback TEXT,"
            " snapshot TEXT, photo_path TEXT, plate BLOB, ack_state INTEGER, ack_user TEXT, ack_ms INTEGER,"
            " ack_note TEXT);"
            "INSERT INTO logs VALUES(" +
            id + ", '" + kyl::GuidToString(kHost) + "/1/" + id + "', 1, '" + kyl::GuidToString(kHost) +
            "', " + id +
            ", 1700000000000, 't', 'Gate', '', 'Back door', '', 'Forced', '', 1, -1, -1, '', '', '', NULL, 1,"
            " '', 0, '');";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto store = MakeSqliteLogStore(m_path);
    STOREERROR e;
    ASSERT_TRUE(store->Open(e)) << e.text;
    ASSERT_TRUE(store->AttachReadOnly(old, e)) << e.text;
    std::vector<LOGROW> alarms;
    ASSERT_TRUE(store->LoadOpenAlarms(alarms));
    ASSERT_EQ(alarms.size(), 2u);
    for (const LOGROW& r : alarms) {
        EXPECT_EQ(r.alarmKind, 0);
        EXPECT_EQ(r.alarmBit, -1);
        EXPECT_TRUE(r.active);
        EXPECT_EQ(r.ack, AckState::unacknowledged);
    }
    // The old set-aside row acknowledged here is copied in first, then leaves the open alarms.
    ASSERT_TRUE(store->Apply({OPACK{RowKey(alarms.back()), "U", 1, ""}}, e)) << e.text;
    LOGROW status = StatusAlarmRow(Door(0), kForcedOpen, 1700000000009);
    status.rowId = 9;
    ASSERT_TRUE(store->Apply({OPUPSERT{status}, OPRETURNED{RowKey(status)}}, e)) << e.text;
    ASSERT_TRUE(store->LoadOpenAlarms(alarms));
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].rowId, 5);
    EXPECT_EQ(alarms[1].rowId, 9);
    EXPECT_FALSE(alarms[1].active);
    EXPECT_EQ(alarms[1].alarmBit, kForcedOpen);
}
