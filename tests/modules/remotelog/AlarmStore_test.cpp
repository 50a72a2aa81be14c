// The store's side of alarm management on a real SQLite file: the log's message code, shelving
// of an alarm and of a door, the journal, the report's per-desk figures kept with the rows,
// retention around shelved alarms and journals, and the read-only opening of the monitor's
// report beside a desk that has the file open.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "alarms/AlarmReport.h"
#include "alarms/AlarmSettings.h"
#include "modules/remotelog/AlarmReportData.h"
#include "modules/remotelog/StoreWriter.h"

namespace fs = std::filesystem;
using namespace rlmod;

namespace {

// The host is spelled as the store writes it in keys: tests join this text with "/1/7" for a row
// key and "/3/4" for a door's source key, so its case and dashes have to match exactly.
const char* const kHost = "12345678-0000-0000-0000-0000000000AB";
const char* const kUserA = "AAAAAAAA-0000-0000-0000-000000000001";
const char* const kUserB = "BBBBBBBB-0000-0000-0000-000000000002";
// 2024-06-01 00:00:00 UTC: the day every figure below falls in.
constexpr int64_t kDay = 1717200000000;
constexpr int64_t kMin = 60000;

// Builds an unacknowledged forced-open alarm. The id and logId are separate on purpose: logId goes
// into the row's key, while id is only the row number, so a copy with another rowId is still the
// same alarm to the store. With the default device 3 and point 4, alarms of different logId belong
// to the same door.
LOGROW Alarm(int64_t id, int32_t logId, int64_t receivedMs, int32_t device = 3, int32_t point = 4,
             Category c = Category::alarm) {
    LOGROW r;
    r.rowId = id;
    r.category = c;
    kyl::GuidFromString(kHost, r.host);
    r.logId = logId;
    r.receivedMs = receivedMs;
    r.time = "2024-06-01 10:00:00";
    r.server = "Gate";
    r.place = "Door " + std::to_string(point);
    r.message = "Door Forced Open";
    r.code = 2000;
    r.alarm = true;
    r.ack = AckState::unacknowledged;
    r.deviceId = device;
    r.pointId = point;
    return r;
}

// Goes through StatusAlarmRow so that the key is the one the program makes for a door's status
// flag. The default device and point equal those of Alarm(), which lets tests check that logged
// alarms and status flags of one door are shelved and counted together.
LOGROW DoorFlag(int64_t id, int bit, int64_t ms, int32_t device = 3, int32_t point = 4) {
    remotelog::STATUSALARM a;
    a.kind = remotelog::StatusAlarmKind::door;
    kyl::GuidFromString(kHost, a.host);
    a.server = "Gate";
    a.device = "Controller 3";
    a.point = "Door " + std::to_string(point);
    a.deviceId = device;
    a.pointId = point;
    LOGROW r = StatusAlarmRow(a, bit, ms);
    r.rowId = id;
    return r;
}

kyl::GUID Host() {
    kyl::GUID g;
    kyl::GuidFromString(kHost, g);
    return g;
}

class AlarmStoreTest : public ::testing::Test {
protected:
    // Each test gets a directory of its own. mkdtemp writes the final name over the X's, so the
    // template has to be a writable array and not a string literal. m_dir keeps its trailing slash
    // because ReadAlarmReport is given the directory and looks for RemoteLog.db in it.
    void SetUp() override {
        char dir[] = "/tmp/kylalarmstoreXXXXXX";
        ASSERT_TRUE(::mkdtemp(dir));
        m_dir = std::string(dir) + "/";
        m_path = m_dir + "RemoteLog.db";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Every call makes a new store object on the same file. Tests imitate a restart by letting the
    // first store go out of scope and calling this again, so what they then read came from disk.
    // With outbox set, changes are also queued for the shared store. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    std::unique_ptr<ILogStore> Open(bool outbox = false) {
        auto s = MakeSqliteLogStore(m_path);
        STOREERROR e;
        EXPECT_TRUE(s->Open(e)) << e.text;
        if (outbox) s->SetOutbox(true, e);
        return s;
    }
    // Applies the operations as one batch, in the order given, so an upsert must stand before the
    // operations that name its key. A failed ASSERT leaves only this helper, and the test itself
    // goes on.
    static void Apply(ILogStore& s, const std::vector<STOREOP>& ops) {
        STOREERROR e;
        ASSERT_TRUE(s.Apply(ops, e)) << e.text;
    }
    // A key that is not in the store gives an empty LOGROW, whose rowId is 0. The retention test
    // relies on this to tell a deleted row from a kept one, so rows in these tests need ids other
    // than 0.
    static LOGROW Get(ILogStore& s, const std::string& key) {
        std::vector<LOGROW> rows;
        EXPECT_TRUE(s.LoadKeys({key}, rows));
        return rows.empty() ? LOGROW{} : rows[0];
    }
    // The result points into the given vector and is valid only until that vector is loaded again
    // or changed. nullptr means the key is not in the list.
    static const LOGROW* Find(const std::vector<LOGROW>& rows, const std::string& key) {
        for (const LOGROW& r : rows)
            if (RowKey(r) == key) return &r;
        return nullptr;
    }
    // A file as the program wrote it before alarm management: status columns, no code or
    // shelving, no journal or figures.
    void WriteOldFile() const {
        // Written with plain SQLite calls, because the store's own Open would create today's
        // columns. The tables are created without IF NOT EXISTS, so no file may be at m_path when
        // this runs. The one row has id 7 and was received at kDay.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        const char* sql =
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE logs(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, category INTEGER, host TEXT,"
            " log_id INTEGER, received_ms INTEGER, time TEXT, server TEXT, address TEXT, place TEXT, subject "
            "TEXT,"
            " message TEXT, card TEXT, alarm INTEGER, device_id INTEGER, point_id INTEGER, playback TEXT,"
            " snapshot TEXT, photo_path TEXT, plate BLOB, ack_state INTEGER, ack_user TEXT, ack_ms INTEGER,"
            " ack_note TEXT, alarm_kind INTEGER NOT NULL DEFAULT 0, alarm_bit INTEGER NOT NULL DEFAULT -1,"
            " device_guid TEXT NOT NULL DEFAULT '', active INTEGER NOT NULL DEFAULT 1);"
            "CREATE TABLE outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, key TEXT, action_id "
            "INTEGER,"
            " user TEXT, ms INTEGER, note TEXT);"
            "INSERT INTO logs(id, key, category, host, log_id, received_ms, server, place, message, alarm,"
            " device_id, point_id, ack_state) VALUES(7, '12345678-0000-0000-0000-0000000000AB/1/7', 1,"
            " '12345678-0000-0000-0000-0000000000AB', 7, 1717200000000, 'Gate', 'Door 4', 'Door Forced "
            "Open', 1,"
            " 3, 4, 1);";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Reads the column names over a separate read-only connection, so looking at the file cannot
    // add columns to it. Field 1 of each table_info row is the column's name.
    std::vector<std::string> Columns() const {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA table_info(logs);", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    std::string m_dir, m_path;
};

}  // namespace

TEST_F(AlarmStoreTest, TheMessageCodeComesFromTheRecordIsStoredAndAnOlderFileGainsItsColumns) {
    // From the record the server's log becomes.
    remotelog::LOGHOST host{Host(), "Gate", "127.0.0.2"};
    // The code has to survive three steps: the server's log is packed into a record, the record's
    // bytes are read back, and a row is made from them. Losing 2002 in any step fails the check at
    // the end.
    KYLALARMLOG log;
    log.log_id = 12;
    log.log_msg_id = 2002;
    log.log_msg = "Duress Code";
    const remotelog::RECORD rec = remotelog::BuildAlarmRecord(host, log);
    remotelog::LOGRECORD read;
    ASSERT_TRUE(remotelog::ReadLogRecord(rec.data(), rec.size(), read));
    LOGROW fromRecord;
    ASSERT_TRUE(RowFromRecord(read, fromRecord));
    EXPECT_EQ(fromRecord.code, 2002);

    // The old file must exist before the first Open, since opening is what adds the missing
    // columns. Upserting and shelving a new row right after shows that the added columns can be
    // written as well as read.
    WriteOldFile();
    {
        auto s = Open();
        // The old row reads as having no code and no shelving.
        const LOGROW old = Get(*s, std::string(kHost) + "/1/7");
        EXPECT_EQ(old.rowId, 7);
        EXPECT_EQ(old.code, -1);
        EXPECT_EQ(old.shelvedUntilMs, 0);
        fromRecord.rowId = 20;
        fromRecord.receivedMs = kDay;
        Apply(*s, {OPUPSERT{fromRecord},
                   OPSHELVE{RowKey(fromRecord), kUserA, kDay + 1, kDay + 15 * kMin, "drill"}});
    }
    for (const char* c : {"code", "shelved_until_ms", "shelved_by", "shelved_reason"})
        EXPECT_NE(std::find(Columns().begin(), Columns().end(), c), Columns().end()) << c;
    auto s = Open();
    const LOGROW back = Get(*s, RowKey(fromRecord));
    EXPECT_EQ(back.code, 2002);
    // A repeat without a shelve of its own keeps the alarm shelved.
    LOGROW repeat = fromRecord;
    repeat.code = 2002;
    // The upsert carries the row as it came from the record, which knows nothing of the shelving
    // applied to the stored one. If an upsert overwrote the shelving fields, a repeating alarm
    // would end its own shelving; the end stays at kDay + 15 min.
    Apply(*s, {OPUPSERT{repeat}});
    EXPECT_EQ(Get(*s, RowKey(fromRecord)).shelvedUntilMs, kDay + 15 * kMin);
}

TEST_F(AlarmStoreTest, ShelvingUnshelvingAndTheJournalComeBackAfterARestart) {
    const LOGROW a = Alarm(1, 1, kDay);
    const std::string key = RowKey(a);
    {
        auto s = Open();
        // Four operations follow the upsert but give three journal entries: the two notes and the
        // text of the acknowledgement. The shelving's reason is kept on the row instead. The later
        // note "closed" must not replace the acknowledgement's note, which is a field of its own.
        Apply(*s, {OPUPSERT{a}, OPNOTE{key, kUserA, kDay + 1000, "patrol sent"},
                   OPSHELVE{key, kUserA, kDay + 2000, kDay + 3600000, "sensor being replaced"},
                   OPACK{key, kUserB, kDay + 3000, "badge 4711 seen"},
                   OPNOTE{key, kUserB, kDay + 4000, "closed"}});
    }
    auto s = Open();
    std::vector<LOGROW> open;
    ASSERT_TRUE(s->LoadOpenAlarms(open));
    // Acknowledged, yet still listed: it stays shelved until it is unshelved.
    const LOGROW* r = Find(open, key);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ack, AckState::acknowledged);
    EXPECT_EQ(r->shelvedUntilMs, kDay + 3600000);
    EXPECT_EQ(r->shelvedBy, kUserA);
    EXPECT_EQ(r->shelvedReason, "sensor being replaced");
    // The single note peers read is kept as it was.
    EXPECT_EQ(r->ackNote, "badge 4711 seen");

    std::vector<JOURNALENTRY> journal;
    ASSERT_TRUE(s->LoadJournal(key, journal));
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].text, "patrol sent");
    EXPECT_EQ(journal[0].user, kUserA);
    EXPECT_EQ(journal[1].text, "badge 4711 seen");
    EXPECT_EQ(journal[1].ms, kDay + 3000);
    EXPECT_EQ(journal[2].text, "closed");
    // The vector still holds three entries from the load before, so this also shows that a key
    // without a journal succeeds and empties the result.
    ASSERT_TRUE(s->LoadJournal(RowKey(Alarm(2, 2, kDay)), journal));
    EXPECT_TRUE(journal.empty());

    // An alarm stays in the open list while it is unacknowledged or shelved. This one was
    // acknowledged earlier, so ending its shelving removes the last reason and it leaves the list.
    Apply(*s, {OPUNSHELVE{key, kUserB, kDay + 5000, "replaced"}});
    const LOGROW after = Get(*s, key);
    EXPECT_EQ(after.shelvedUntilMs, 0);
    EXPECT_EQ(after.shelvedBy, "");
    ASSERT_TRUE(s->LoadOpenAlarms(open));
    EXPECT_EQ(Find(open, key), nullptr);
}

TEST_F(AlarmStoreTest, ADoorShelfShelvesTheDoorsOpenAlarmsAndItsNewOnesUntilItEnds) {
    auto s = Open(true);
    const LOGROW log = Alarm(1, 1, kDay);
    const LOGROW flag = DoorFlag(2, 1, kDay);
    const LOGROW acked = Alarm(3, 3, kDay);
    const LOGROW lane = Alarm(4, 4, kDay, 3, 4, Category::lpr);  // same numbers, no door
    const LOGROW other = Alarm(5, 5, kDay, 3, 9);                // another door
    // The acknowledgement is in this first batch so that the alarm is already closed when the door
    // is shelved. A door shelf takes only alarms that are open, and only rows that belong to the
    // door: the lpr row has the same device and point numbers but must stay untouched.
    Apply(*s, {OPUPSERT{log}, OPUPSERT{flag}, OPUPSERT{acked}, OPUPSERT{lane}, OPUPSERT{other},
               OPACK{RowKey(acked), kUserA, kDay + 10, ""}});
    const int64_t until = kDay + 60 * kMin;
    Apply(*s, {OPDOORSHELVE{Host(), 3, 4, "Door 4", "Gate", kUserA, kDay + kMin, until, "maintenance"}});
    EXPECT_EQ(Get(*s, RowKey(log)).shelvedUntilMs, until);
    EXPECT_EQ(Get(*s, RowKey(flag)).shelvedUntilMs, until);
    EXPECT_EQ(Get(*s, RowKey(flag)).shelvedReason, "maintenance");
    for (const LOGROW& r : {acked, lane, other}) EXPECT_EQ(Get(*s, RowKey(r)).shelvedUntilMs, 0) << RowKey(r);

    std::vector<DOORSHELF> shelves;
    ASSERT_TRUE(s->LoadDoorShelves(kDay + 2 * kMin, shelves));
    ASSERT_EQ(shelves.size(), 1u);
    EXPECT_EQ(shelves[0].pointId, 4);
    EXPECT_EQ(shelves[0].user, kUserA);
    EXPECT_EQ(shelves[0].untilMs, until);
    // The end is exclusive: asked at exactly the end time, the shelf no longer counts as running.
    ASSERT_TRUE(s->LoadDoorShelves(until, shelves));
    EXPECT_TRUE(shelves.empty());

    // The door's next alarm arrives shelved; one after the shelf's time does not.
    const LOGROW during = Alarm(6, 6, kDay + 30 * kMin);
    const LOGROW later = Alarm(7, 7, until + 1);
    // Both rows arrive in one batch, so it is each row's receivedMs that decides. The one received
    // at 30 min lies inside the shelf and takes over its end at 60 min; the one received 1 ms
    // after the end stays unshelved.
    Apply(*s, {OPUPSERT{during}, OPUPSERT{later}});
    EXPECT_EQ(Get(*s, RowKey(during)).shelvedUntilMs, until);
    EXPECT_EQ(Get(*s, RowKey(later)).shelvedUntilMs, 0);

    // Ending the door's shelf early, at 40 min of 60, also frees the alarm that arrived while it
    // ran, not just those present when it was made.
    Apply(*s, {OPDOORUNSHELVE{Host(), 3, 4, "Door 4", "Gate", kUserB, kDay + 40 * kMin, "done"}});
    for (const LOGROW& r : {log, flag, during}) EXPECT_EQ(Get(*s, RowKey(r)).shelvedUntilMs, 0) << RowKey(r);
    ASSERT_TRUE(s->LoadDoorShelves(kDay + 41 * kMin, shelves));
    EXPECT_TRUE(shelves.empty());

    // Both reach the shared store as they were made.
    std::vector<OUTBOXOP> out;
    ASSERT_TRUE(s->ReadOutbox(100, out));
    const OPDOORSHELVE* made = nullptr;
    const OPDOORUNSHELVE* ended = nullptr;
    // The outbox is searched by kind, so other queued operations do not matter. The pointers refer
    // into out, which must stay unchanged until the checks below are done.
    for (const OUTBOXOP& o : out) {
        if (const auto* d = std::get_if<OPDOORSHELVE>(&o.op)) made = d;
        if (const auto* d = std::get_if<OPDOORUNSHELVE>(&o.op)) ended = d;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->host, Host());
    EXPECT_EQ(made->place, "Door 4");
    EXPECT_EQ(made->untilMs, until);
    EXPECT_EQ(made->reason, "maintenance");
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->pointId, 4);
    EXPECT_EQ(ended->user, kUserB);
    EXPECT_EQ(ended->reason, "done");
}

TEST_F(AlarmStoreTest, ThePeriodsFiguresComeFromWhatTheBatchesRaisedAndAcknowledged) {
    const int64_t t0 = kDay + 10 * 3600000;  // 10:00, a 10-minute boundary
    const LOGROW door1 = Alarm(1, 1, t0 + 1000);
    const LOGROW door2 = Alarm(2, 2, t0 + 2000);
    const LOGROW flag = DoorFlag(3, 1, t0 + 3000);
    remotelog::STATUSALARM hostDown;
    hostDown.kind = remotelog::StatusAlarmKind::host;
    hostDown.host = Host();
    hostDown.server = "Gate";
    LOGROW host = StatusAlarmRow(hostDown, 0, t0 + 15 * kMin);
    host.rowId = 4;
    LOGROW access = Alarm(5, 5, t0 + 4000, 3, 4, Category::access);
    access.alarm = false;
    access.ack = AckState::none;
    // Standing: raised two days ago, never acknowledged.
    const LOGROW old = Alarm(6, 6, kDay - 2 * 86400000, 3, 9);
    {
        auto s = Open();
        // Only rows raised as alarms count, so the access row adds nothing. The first ten minutes
        // get door1, door2 and the flag, which makes 3, and the host alarm at 15 min falls in the
        // next bucket. The alarm from two days ago lies before the period and shows up only as
        // standing.
        Apply(*s, {OPUPSERT{door1}, OPUPSERT{door2}, OPUPSERT{flag}, OPUPSERT{host}, OPUPSERT{access},
                   OPUPSERT{old}});
        // A plain repeat of an alarm still waiting is no new alarm.
        Apply(*s, {OPUPSERT{door1}, OPREACTIVATE{RowKey(door1)}});
        // Acknowledged after 5 s and after 30 min; a second acknowledgement adds nothing.
        Apply(*s,
              {OPACK{RowKey(door1), kUserA, t0 + 6000, ""}, OPACK{RowKey(host), kUserB, t0 + 45 * kMin, ""},
               OPACK{RowKey(door1), kUserB, t0 + 7000, ""}});
        // Repeated after its acknowledgement (under a new id, later): it counts again.
        LOGROW again = door1;
        again.rowId = 10;
        again.receivedMs = t0 + 25 * kMin;
        // Upsert and reactivate are the same pair as in the plain repeat above. The difference is
        // that door1 has been acknowledged since, so this is a new alarm, counted at its new time
        // of 25 min and not at the first one.
        Apply(*s, {OPUPSERT{again}, OPREACTIVATE{RowKey(again)}});
        // The flag returns to normal and is raised again: a second alarm of the door.
        LOGROW flagAgain = flag;
        flagAgain.rowId = 11;
        flagAgain.receivedMs = t0 + 26 * kMin;
        Apply(*s, {OPRETURNED{RowKey(flag)}});
        // The return to normal was applied before this, which is what makes the raise count again
        // although nobody acknowledged the flag. At 26 min it shares the 20-minute bucket with the
        // repeated door1, giving 2 there.
        Apply(*s, {OPUPSERT{flagAgain}, OPREACTIVATE{RowKey(flag)}});
        // Shelving by operator: A shelves for 10 minutes and unshelves after 4; B's door shelf
        // is still running when the report is made.
        Apply(*s, {OPSHELVE{RowKey(door2), kUserA, t0 + 30 * kMin, t0 + 40 * kMin, "checking"},
                   OPUNSHELVE{RowKey(door2), kUserA, t0 + 34 * kMin, "checked"},
                   OPDOORSHELVE{Host(), 3, 9, "Door 9", "Gate", kUserB, t0 + 50 * kMin, t0 + 110 * kMin,
                                "works"}});
    }
    auto s = Open();
    const int64_t now = t0 + 60 * kMin;
    kylalarm::REPORTDATA d;
    // The arguments are the period's start and end, the current time and the age from which an
    // unacknowledged alarm is standing, here one day. Door 2's alarm and the flag are still open
    // but under an hour old, so only the old one is listed, even though a shelf now runs on its
    // door.
    ASSERT_TRUE(s->ReportData(kDay, now, now, 86400000, d));
    using P = std::pair<int64_t, int64_t>;
    EXPECT_EQ(d.per10Min, (std::vector<P>{{t0, 3}, {t0 + 10 * kMin, 1}, {t0 + 20 * kMin, 2}}));
    ASSERT_EQ(d.sources.size(), 2u);
    EXPECT_EQ(d.sources[0].sourceKey, std::string(kHost) + "/3/4");
    // Five for the door: door1, door2 and the flag, then door1 and the flag once more.
    EXPECT_EQ(d.sources[0].count, 5);
    EXPECT_EQ(d.sources[0].server, "Gate");
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the name
    // has this prefix.
    EXPECT_EQ(d.sources[0].sourceName.rfind("Gate \u203A ", 0), 0u) << d.sources[0].sourceName;
    EXPECT_EQ(d.sources[1].sourceKey, RowKey(host));
    EXPECT_EQ(d.sources[1].count, 1);
    std::array<int64_t, kylalarm::kAckBuckets> hist{};
    // The expected buckets come from AckBucketOf, so the bucket limits can change without breaking
    // this test. door1 waited from 1 s to 6 s, which is 5 s; the host alarm waited from 15 to 45
    // min, which is 30 min.
    ++hist[size_t(kylalarm::AckBucketOf(5000))];
    ++hist[size_t(kylalarm::AckBucketOf(30 * kMin))];
    EXPECT_EQ(d.ackHistogram, hist);
    ASSERT_EQ(d.standing.size(), 1u);
    EXPECT_EQ(d.standing[0].sinceMs, old.receivedMs);
    EXPECT_EQ(d.standing[0].place, "Door 9");
    ASSERT_EQ(d.shelving.size(), 2u);
    for (const auto& sh : d.shelving) {
        EXPECT_EQ(sh.count, 1) << sh.user;
        // A's shelving counts to its unshelving, 30 to 34 min, not to its planned end at 40. B's
        // shelf began at 50 min and would run to 110, but is cut at the report's time of 60 min,
        // which leaves 10.
        EXPECT_EQ(sh.totalMs, sh.user == kUserA ? 4 * kMin : 10 * kMin) << sh.user;
    }

    // A shorter period takes its own 10-minute buckets and its part of the shelving.
    ASSERT_TRUE(s->ReportData(t0 + 10 * kMin, t0 + 32 * kMin, now, 86400000, d));
    EXPECT_EQ(d.per10Min, (std::vector<P>{{t0 + 10 * kMin, 1}, {t0 + 20 * kMin, 2}}));
    ASSERT_EQ(d.shelving.size(), 1u);
    EXPECT_EQ(d.shelving[0].totalMs, 2 * kMin);
    // Another day has none of it.
    ASSERT_TRUE(s->ReportData(kDay + 86400000, kDay + 2 * 86400000, now, 86400000, d));
    EXPECT_TRUE(d.per10Min.empty());
    EXPECT_TRUE(d.sources.empty());
    EXPECT_EQ(d.ackHistogram, (std::array<int64_t, kylalarm::kAckBuckets>{}));
}

TEST_F(AlarmStoreTest, RetentionKeepsAShelvedAlarmAndTheJournalOfAKeptRowAndDropsTheRest) {
    auto s = Open();
    const LOGROW dropped = Alarm(1, 1, kDay);
    const LOGROW shelved = Alarm(2, 2, kDay);
    const LOGROW recent = Alarm(3, 3, kDay + 10 * 86400000);
    Apply(*s, {OPUPSERT{dropped}, OPUPSERT{shelved}, OPUPSERT{recent}});
    // All three are acknowledged, so what keeps a row below is either its age or its shelving, not
    // a missing acknowledgement.
    Apply(*s, {OPACK{RowKey(dropped), kUserA, kDay + 1, "false alarm"},
               OPACK{RowKey(shelved), kUserA, kDay + 1, "seen"},
               OPSHELVE{RowKey(shelved), kUserA, kDay + 2, kDay + 20 * 86400000, "door out of order"},
               OPACK{RowKey(recent), kUserA, kDay + 10 * 86400000 + 5, "kept"}});
    STOREERROR e;
    // The cut is one day after kDay. Two rows are older than that: the plain one goes together
    // with its journal, the shelved one stays with its own.
    ASSERT_TRUE(s->Retain(kDay + 86400000, 0, e)) << e.text;
    EXPECT_EQ(Get(*s, RowKey(dropped)).rowId, 0);
    EXPECT_EQ(Get(*s, RowKey(shelved)).rowId, 2);
    std::vector<JOURNALENTRY> j;
    ASSERT_TRUE(s->LoadJournal(RowKey(dropped), j));
    EXPECT_TRUE(j.empty());
    ASSERT_TRUE(s->LoadJournal(RowKey(shelved), j));
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].text, "seen");
    ASSERT_TRUE(s->LoadJournal(RowKey(recent), j));
    EXPECT_EQ(j.size(), 1u);

    // Once unshelved it is an acknowledged old row like any other.
    Apply(*s, {OPUNSHELVE{RowKey(shelved), kUserA, kDay + 3, "repaired"}});
    // The same cut as before now removes the row, which shows that the shelving alone had kept it.
    ASSERT_TRUE(s->Retain(kDay + 86400000, 0, e)) << e.text;
    EXPECT_EQ(Get(*s, RowKey(shelved)).rowId, 0);
    ASSERT_TRUE(s->LoadJournal(RowKey(shelved), j));
    EXPECT_TRUE(j.empty());
}

TEST_F(AlarmStoreTest, TheReportReadsAFileADeskHasOpenWithoutChangingIt) {
    const int64_t now = kDay + 12 * 3600000;
    CStoreWriter desk;
    STORESETTINGS settings;
    settings.path = m_path;
    desk.Start(settings, nullptr, nullptr, [&] { return now; });
    desk.Push(OPUPSERT{Alarm(1, 1, now - 5 * kMin)});
    desk.Push(OPUPSERT{Alarm(2, 2, now - 3 * 86400000, 3, 9)});
    // Pushed operations are written on the writer's thread, so the rows are sure to be in the file
    // only after the flush.
    desk.Flush();

    // While the desk holds the file open (and its write-ahead log holds the rows).
    kylalarm::ALARMSETTINGS alarmSettings;
    kylalarm::REPORTDATA shift, days30;
    std::string error;
    ASSERT_TRUE(ReadAlarmReport(m_dir, now, alarmSettings, shift, days30, error)) << error;
    EXPECT_EQ(days30.toMs, now);
    EXPECT_EQ(days30.fromMs, now - 30 * 86400000LL);
    EXPECT_LE(shift.fromMs, now);
    // The alarms fall in two buckets, one three days back and one at 11:50, because now is exactly
    // 12:00 UTC. The third alarm, one minute before now, joins the 11:50 bucket, so the last count
    // becomes 2 and no bucket is added.
    ASSERT_EQ(days30.per10Min.size(), 2u);
    ASSERT_EQ(days30.standing.size(), 1u);
    EXPECT_EQ(days30.standing[0].place, "Door 9");
    // The desk writes on meanwhile.
    desk.Push(OPUPSERT{Alarm(3, 3, now - kMin)});
    desk.Flush();
    ASSERT_TRUE(ReadAlarmReport(m_dir, now, alarmSettings, shift, days30, error)) << error;
    EXPECT_EQ(days30.per10Min.back().second, 2);
    // The desk has to let go of the file before it is replaced. The -wal and -shm files go too,
    // since SQLite would otherwise find a write-ahead log beside a database it does not belong to.
    desk.Stop();

    // A reader writes nothing and migrates nothing: an older file stays as it was.
    fs::remove(m_path);
    fs::remove(m_path + "-wal");
    fs::remove(m_path + "-shm");
    WriteOldFile();
    const std::vector<std::string> before = Columns();
    auto reader = MakeSqliteLogStoreReader(m_path);
    STOREERROR e;
    ASSERT_TRUE(reader->Open(e)) << e.text;
    std::vector<LOGROW> rows;
    ASSERT_TRUE(reader->LoadNewest(10, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, -1);
    kylalarm::REPORTDATA d;
    // A file without the tables for the figures still gives a successful, empty report, so an
    // older desk's file is no error for the monitor.
    EXPECT_TRUE(reader->ReportData(kDay, now, now, 3600000, d));
    EXPECT_TRUE(d.per10Min.empty());
    EXPECT_FALSE(reader->Apply({OPUPSERT{Alarm(9, 9, now)}}, e));
    EXPECT_EQ(e.fault, StoreFault::unwritable);
    // Closing the reader first means the comparison also covers anything closing might have
    // changed in the file.
    reader.reset();
    EXPECT_EQ(Columns(), before);

    // No store at all is an error naming the file.
    EXPECT_FALSE(ReadAlarmReport(m_dir + "missing/", now, alarmSettings, shift, days30, error));
    EXPECT_NE(error.find("missing/RemoteLog.db"), std::string::npos) << error;
}

// The desk's reads go through the writer's thread: the running door shelves at start by the
// writer's clock, an alarm's journal and a period's figures on request.
TEST_F(AlarmStoreTest, TheWriterHandsTheDeskItsDoorShelvesJournalsAndFigures) {
    int64_t now = kDay + 30 * kMin;
    {
        auto s = Open();
        Apply(*s,
              {OPUPSERT{Alarm(1, 1, kDay)},
               OPDOORSHELVE{Host(), 3, 4, "Door 4", "Gate", kUserA, kDay, kDay + 60 * kMin, "works"},
               OPDOORSHELVE{Host(), 3, 5, "Door 5", "Gate", kUserA, kDay, kDay + 20 * kMin, "ended by now"},
               OPNOTE{RowKey(Alarm(1, 1, kDay)), kUserA, kDay + 1, "on my way"}});
    }
    std::promise<std::vector<DOORSHELF>> atStart;
    CStoreWriter w;
    // The callback has to be set before Start, because the shelves are handed over as the writer
    // starts. It runs on the writer's side while the test waits on the future. A promise takes one
    // value only, so a second call would throw.
    w.OnDoorShelves([&](std::vector<DOORSHELF> d) { atStart.set_value(std::move(d)); });
    STORESETTINGS settings;
    settings.path = m_path;
    w.Start(settings, nullptr, nullptr, [&] { return now; });
    const std::vector<DOORSHELF> shelves = atStart.get_future().get();
    ASSERT_EQ(shelves.size(), 1u);
    // By the writer's clock it is 30 min past kDay. Door 5's shelf ended at 20 min and is left
    // out; Door 4's runs to 60.
    EXPECT_EQ(shelves[0].pointId, 4);

    std::promise<std::vector<JOURNALENTRY>> journal;
    w.RequestJournal(RowKey(Alarm(1, 1, kDay)),
                     [&](std::vector<JOURNALENTRY> j) { journal.set_value(std::move(j)); });
    const std::vector<JOURNALENTRY> j = journal.get_future().get();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].text, "on my way");

    std::promise<std::pair<bool, kylalarm::REPORTDATA>> report;
    w.RequestReport(kDay, now, now, 86400000, [&](bool ok, kylalarm::REPORTDATA d) {
        report.set_value({ok, std::move(d)});
    });
    const auto [ok, d] = report.get_future().get();
    EXPECT_TRUE(ok);
    ASSERT_EQ(d.per10Min.size(), 1u);
    EXPECT_EQ(d.per10Min[0].second, 1);
    ASSERT_EQ(d.shelving.size(), 1u);
    // Shelvings are counted per operator action, not per alarm: two door shelves give 2, although
    // one of them also shelved an alarm. Door 4 counts 30 min up to now, and Door 5 its full 20.
    EXPECT_EQ(d.shelving[0].count, 2);
    EXPECT_EQ(d.shelving[0].totalMs, 30 * kMin + 20 * kMin);
}

// The shared store's state of a row may come back before this desk's shelving reached it: the
// acknowledgement is taken, the shelving this desk has not sent yet is kept.
TEST_F(AlarmStoreTest, ASharedStateOlderThanAnUnsentShelvingLeavesTheAlarmShelved) {
    auto s = Open(true);
    const LOGROW one = Alarm(1, 1, kDay), door = Alarm(2, 2, kDay, 3, 7);
    // One alarm is shelved by its key and the other through its door, since the unsent operation
    // names a key in one case and only a door in the other. The outbox is on because that is where
    // the unsent shelvings wait.
    Apply(*s, {OPUPSERT{one}, OPUPSERT{door}, OPSHELVE{RowKey(one), kUserA, kDay + 1, kDay + kMin, "r"},
               OPDOORSHELVE{Host(), 3, 7, "Door 7", "Gate", kUserA, kDay + 1, kDay + kMin, "r"}});
    for (const LOGROW& r : {one, door})
        Apply(*s, {OPSHARED{RowKey(r), AckState::acknowledged, kUserB, kDay + 2, "", true, 0, "", ""}});
    for (const LOGROW& r : {one, door}) {
        const LOGROW back = Get(*s, RowKey(r));
        EXPECT_EQ(back.ack, AckState::acknowledged) << RowKey(r);
        EXPECT_EQ(back.shelvedUntilMs, kDay + kMin) << RowKey(r);
    }
    // Once the shared store has them, its state is the site's.
    std::vector<OUTBOXOP> out;
    ASSERT_TRUE(s->ReadOutbox(100, out));
    // Dropping up to the last sequence number read stands for the shared store having received
    // everything. The same shared state, with a shelving end of 0, now clears both alarms, so it
    // is the waiting outbox entry that had protected them.
    ASSERT_TRUE(s->DropOutbox(out.back().seq));
    for (const LOGROW& r : {one, door})
        Apply(*s, {OPSHARED{RowKey(r), AckState::acknowledged, kUserB, kDay + 3, "", true, 0, "", ""}});
    for (const LOGROW& r : {one, door}) EXPECT_EQ(Get(*s, RowKey(r)).shelvedUntilMs, 0) << RowKey(r);
}
