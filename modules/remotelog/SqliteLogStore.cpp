#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include "modules/remotelog/LogStore.h"

namespace rlmod {

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS logs("
    " id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, category INTEGER, host TEXT, log_id INTEGER,"
    " received_ms INTEGER, time TEXT, server TEXT, address TEXT, place TEXT, subject TEXT, message TEXT,"
    " card TEXT, alarm INTEGER, device_id INTEGER, point_id INTEGER, playback TEXT, snapshot TEXT,"
    " photo_path TEXT, plate BLOB, ack_state INTEGER, ack_user TEXT, ack_ms INTEGER, ack_note TEXT);"
    "CREATE INDEX IF NOT EXISTS logs_received ON logs(received_ms);"
    "CREATE TABLE IF NOT EXISTS actions("
    " id INTEGER PRIMARY KEY, user TEXT, event_code INTEGER, seconds INTEGER, ms INTEGER, message TEXT,"
    " target TEXT, text3 TEXT, text4 TEXT, text5 TEXT);"
    // What still has to reach the shared store, in order. AUTOINCREMENT: a sequence number is
    // never given twice, since the shared store remembers the last one it took from this desk.
    "CREATE TABLE IF NOT EXISTS outbox("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, key TEXT, action_id INTEGER, user TEXT, ms INTEGER,"
    " note TEXT);"
    "CREATE INDEX IF NOT EXISTS outbox_key ON outbox(key);"
    "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT);";

// Kinds of outbox entries; the data itself is read from the logs and actions tables when the
// entry is sent, so a row is stored once.
enum OutboxKind {
    kOutUpsert = 0,
    kOutPhoto = 1,
    kOutPlate = 2,
    kOutAck = 3,
    kOutAction = 4,
    kOutReactivate = 5,
    kOutReturned = 6
};

// The status-alarm columns came later: a file made before them gets them added at open with
// these defaults (a log row, no bit, no device, active), so its rows read as they did.
struct ADDEDCOLUMN {
    const char* name;
    const char* decl;
    const char* fallback;  // what a read-only file without the column gives
};
const ADDEDCOLUMN kAddedColumns[] = {
    {"alarm_kind", "INTEGER NOT NULL DEFAULT 0", "0"},
    {"alarm_bit", "INTEGER NOT NULL DEFAULT -1", "-1"},
    {"device_guid", "TEXT NOT NULL DEFAULT ''", "''"},
    {"active", "INTEGER NOT NULL DEFAULT 1", "1"},
};

const char* const kBaseColumns =
    "id, category, host, log_id, received_ms, time, server, address, place, subject, message, card, alarm,"
    " device_id, point_id, playback, snapshot, photo_path, plate, ack_state, ack_user, ack_ms, ack_note";
const char* const kColumns =
    "id, category, host, log_id, received_ms, time, server, address, place, subject, message, card, alarm,"
    " device_id, point_id, playback, snapshot, photo_path, plate, ack_state, ack_user, ack_ms, ack_note,"
    " alarm_kind, alarm_bit, device_guid, active";

// The alarms that still need the operator. The partial index below carries the same condition
// word for word, so SQLite reads them from it and never scans the table.
const char* const kOpenAlarm = "alarm<>0 AND (ack_state=1 OR (alarm_kind<>0 AND active<>0))";
const char* const kOpenAlarmIndex =
    "CREATE INDEX IF NOT EXISTS logs_open_alarms ON logs(id)"
    " WHERE alarm<>0 AND (ack_state=1 OR (alarm_kind<>0 AND active<>0));";

StoreFault FaultOf(int code) {
    switch (code & 0xFF) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return StoreFault::corrupt;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return StoreFault::locked;
        case SQLITE_FULL:
        case SQLITE_IOERR: return StoreFault::full;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM: return StoreFault::unwritable;
        default: return StoreFault::other;
    }
}

class CStmt {
public:
    CStmt(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~CStmt() { sqlite3_finalize(m_stmt); }
    CStmt(const CStmt&) = delete;
    CStmt& operator=(const CStmt&) = delete;
    bool Ok() const { return m_rc == SQLITE_OK; }
    int Rc() const { return m_rc; }
    sqlite3_stmt* operator*() const { return m_stmt; }
    void Text(int i, const std::string& s) { sqlite3_bind_text(m_stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT); }
    void Int(int i, int64_t v) { sqlite3_bind_int64(m_stmt, i, v); }
    void Blob(int i, const std::vector<uint8_t>& b) {
        if (b.empty())
            sqlite3_bind_null(m_stmt, i);
        else
            sqlite3_bind_blob(m_stmt, i, b.data(), int(b.size()), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(m_stmt); }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

// A file name as the path of a "file:" address: '?', '#' and '%' would end or change it.
std::string UriPath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string ColText(sqlite3_stmt* s, int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return t ? std::string(t, size_t(sqlite3_column_bytes(s, i))) : std::string();
}

LOGROW ReadRow(sqlite3_stmt* s) {
    LOGROW r;
    r.rowId = sqlite3_column_int64(s, 0);
    r.category = Category(sqlite3_column_int(s, 1));
    kyl::GuidFromString(ColText(s, 2), r.host);
    r.logId = sqlite3_column_int(s, 3);
    r.receivedMs = sqlite3_column_int64(s, 4);
    r.time = ColText(s, 5);
    r.server = ColText(s, 6);
    r.address = ColText(s, 7);
    r.place = ColText(s, 8);
    r.subject = ColText(s, 9);
    r.message = ColText(s, 10);
    r.card = ColText(s, 11);
    r.alarm = sqlite3_column_int(s, 12) != 0;
    r.deviceId = sqlite3_column_int(s, 13);
    r.pointId = sqlite3_column_int(s, 14);
    r.playback = ColText(s, 15);
    r.snapshot = ColText(s, 16);
    r.photoPath = ColText(s, 17);
    if (const void* b = sqlite3_column_blob(s, 18)) {
        const auto* p = static_cast<const uint8_t*>(b);
        r.plate.assign(p, p + sqlite3_column_bytes(s, 18));
    }
    r.ack = AckState(sqlite3_column_int(s, 19));
    r.ackUser = ColText(s, 20);
    r.ackMs = sqlite3_column_int64(s, 21);
    r.ackNote = ColText(s, 22);
    r.alarmKind = sqlite3_column_int(s, 23);
    r.alarmBit = sqlite3_column_int(s, 24);
    kyl::GuidFromString(ColText(s, 25), r.deviceGuid);
    r.active = sqlite3_column_int(s, 26) != 0;
    return r;
}

// The row an operation changes ("" for an operator action).
std::string TouchedKey(const STOREOP& op) {
    if (const auto* u = std::get_if<OPUPSERT>(&op)) return RowKey(u->row);
    if (const auto* p = std::get_if<OPPHOTO>(&op)) return p->key;
    if (const auto* pl = std::get_if<OPPLATE>(&op)) return pl->key;
    if (const auto* a = std::get_if<OPACK>(&op)) return a->key;
    if (const auto* re = std::get_if<OPREACTIVATE>(&op)) return re->key;
    if (const auto* sh = std::get_if<OPSHARED>(&op)) return sh->key;
    if (const auto* rt = std::get_if<OPRETURNED>(&op)) return rt->key;
    return {};
}

class CSqliteLogStore final : public ILogStore {
    // A read-only store file shown beside this one.
    struct ARCHIVE {
        std::string schema;
        std::string path;
        std::string columns;  // kColumns as this file can give them
        bool statusColumns = true;
    };
    static constexpr size_t kMaxArchives = 8;  // SQLite attaches at most ten by default

public:
    explicit CSqliteLogStore(std::string path) : m_path(std::move(path)) {}
    ~CSqliteLogStore() override {
        if (m_db) sqlite3_close(m_db);
    }

    bool Open(STOREERROR& error) override {
        if (m_db) return true;
        int rc = sqlite3_open_v2(m_path.c_str(), &m_db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                                 nullptr);
        if (rc != SQLITE_OK) return Fail(rc, error);
        // A lock another program holds is waited for a moment, never for ever.
        sqlite3_busy_timeout(m_db, 2000);
        if (!Exec("PRAGMA journal_mode=WAL;", error)) return false;
        if (!Exec("PRAGMA synchronous=NORMAL;", error)) return false;
        if (!Exec(kSchema, error)) return false;
        if (!AddMissingColumns("main", error)) return false;
        if (!Exec(kOpenAlarmIndex, error)) return false;
        // A damaged page anywhere is found now, not when the operator scrolls to it.
        CStmt check(m_db, "PRAGMA quick_check;");
        if (!check.Ok()) return Fail(check.Rc(), error);
        rc = check.Step();
        if (rc != SQLITE_ROW) return Fail(rc, error);
        if (ColText(*check, 0) != "ok") {
            error = {StoreFault::corrupt, "the log store is damaged: " + ColText(*check, 0)};
            return false;
        }
        ReattachRemembered();
        return true;
    }

    bool Apply(const std::vector<STOREOP>& ops, STOREERROR& error) override {
        if (!m_db) return Fail(SQLITE_MISUSE, error);
        if (!Exec("BEGIN IMMEDIATE;", error)) return false;
        CStmt upsert(m_db,
                     "INSERT INTO logs(id, key, category, host, log_id, received_ms, time, server, address,"
                     " place, subject, message, card, alarm, device_id, point_id, playback, snapshot, photo_path,"
                     " plate, ack_state, ack_user, ack_ms, ack_note, alarm_kind, alarm_bit, device_guid, active)"
                     " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,"
                     "?23,?24,?25,?26,?27,?28)"
                     // The caller's row id wins: a repeated alarm moves to the top under a new
                     // id (the list shows it there), a plain repeat brings its own id back.
                     " ON CONFLICT(key) DO UPDATE SET id=excluded.id,"
                     " received_ms=CASE WHEN excluded.id<>id THEN excluded.received_ms ELSE received_ms END,"
                     " time=excluded.time, server=excluded.server,"
                     " address=excluded.address, place=excluded.place, subject=excluded.subject,"
                     " message=excluded.message, card=excluded.card, alarm=excluded.alarm,"
                     " playback=excluded.playback, snapshot=excluded.snapshot,"
                     " photo_path=CASE WHEN excluded.photo_path<>'' THEN excluded.photo_path ELSE photo_path END,"
                     " ack_state=CASE WHEN excluded.alarm<>0 THEN 1 ELSE ack_state END,"
                     " alarm_kind=excluded.alarm_kind, alarm_bit=excluded.alarm_bit,"
                     " device_guid=excluded.device_guid, active=excluded.active;");
        CStmt photo(m_db, "UPDATE logs SET photo_path=?2 WHERE key=?1;");
        CStmt plate(m_db, "UPDATE logs SET plate=?2 WHERE key=?1;");
        CStmt ack(m_db, "UPDATE logs SET ack_state=2, ack_user=?2, ack_ms=?3, ack_note=?4 WHERE key=?1 AND alarm<>0;");
        CStmt action(m_db,
                     "INSERT INTO actions(user, event_code, seconds, ms, message, target, text3, text4, text5)"
                     " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9);");
        CStmt reactivate(m_db, "UPDATE logs SET ack_state=1, active=1 WHERE key=?1 AND alarm<>0;");
        CStmt shared(m_db,
                     "UPDATE logs SET ack_state=?2, ack_user=?3, ack_ms=?4, ack_note=?5, active=?6 WHERE key=?1;");
        CStmt returned(m_db, "UPDATE logs SET active=0 WHERE key=?1 AND alarm<>0 AND alarm_kind<>0;");
        CStmt outbox(m_db, "INSERT INTO outbox(kind, key, action_id, user, ms, note) VALUES(?1,?2,?3,?4,?5,?6);");
        for (CStmt* s : {&upsert, &photo, &plate, &ack, &action, &reactivate, &shared, &returned, &outbox})
            if (!s->Ok()) return Rollback(s->Rc(), error);
        // A row only an attached file holds is copied here before it changes, so the change
        // (an acknowledgement, a photo) lasts and the row keeps its history.
        std::vector<std::unique_ptr<CStmt>> adopt;
        for (const ARCHIVE& a : m_archives)
            adopt.push_back(std::make_unique<CStmt>(m_db, AdoptSql(a).c_str()));
        for (const STOREOP& op : ops) {
            CStmt* s = nullptr;
            int kind = -1;
            std::string key;
            if (!adopt.empty()) {
                const std::string touched = TouchedKey(op);
                for (auto& c : adopt) {
                    if (touched.empty() || !c->Ok()) continue;
                    c->Text(1, touched);
                    const int crc = c->Step();
                    c->Reset();
                    // A damaged attached file only loses its row; a failed write is the batch's.
                    if (crc != SQLITE_DONE && (sqlite3_get_autocommit(m_db) || FaultOf(crc) == StoreFault::full))
                        return Rollback(crc, error);
                }
            }
            if (const auto* u = std::get_if<OPUPSERT>(&op)) {
                const LOGROW& r = u->row;
                s = &upsert;
                s->Int(1, r.rowId);
                s->Text(2, RowKey(r));
                s->Int(3, int(r.category));
                s->Text(4, kyl::GuidToString(r.host));
                s->Int(5, r.logId);
                s->Int(6, r.receivedMs);
                s->Text(7, r.time);
                s->Text(8, r.server);
                s->Text(9, r.address);
                s->Text(10, r.place);
                s->Text(11, r.subject);
                s->Text(12, r.message);
                s->Text(13, r.card);
                s->Int(14, r.alarm ? 1 : 0);
                s->Int(15, r.deviceId);
                s->Int(16, r.pointId);
                s->Text(17, r.playback);
                s->Text(18, r.snapshot);
                s->Text(19, r.photoPath);
                s->Blob(20, r.plate);
                s->Int(21, int(r.ack));
                s->Text(22, r.ackUser);
                s->Int(23, r.ackMs);
                s->Text(24, r.ackNote);
                s->Int(25, r.alarmKind);
                s->Int(26, r.alarmBit);
                s->Text(27, r.alarmKind != 0 && r.deviceGuid != kyl::GUID{} ? kyl::GuidToString(r.deviceGuid)
                                                                             : std::string());
                s->Int(28, r.active ? 1 : 0);
                kind = kOutUpsert;
                key = RowKey(r);
            } else if (const auto* p = std::get_if<OPPHOTO>(&op)) {
                s = &photo;
                s->Text(1, p->key);
                s->Text(2, p->path);
                kind = kOutPhoto;
                key = p->key;
            } else if (const auto* pl = std::get_if<OPPLATE>(&op)) {
                s = &plate;
                s->Text(1, pl->key);
                s->Blob(2, pl->jpeg);
                kind = kOutPlate;
                key = pl->key;
            } else if (const auto* a = std::get_if<OPACK>(&op)) {
                s = &ack;
                s->Text(1, a->key);
                s->Text(2, a->user);
                s->Int(3, a->ms);
                s->Text(4, a->note);
                kind = kOutAck;
                key = a->key;
            } else if (const auto* ac = std::get_if<OPACTION>(&op)) {
                const ACTIONROW& x = ac->action;
                s = &action;
                s->Text(1, x.user);
                s->Int(2, x.eventCode);
                s->Int(3, x.seconds);
                s->Int(4, x.milliseconds);
                s->Text(5, x.message);
                s->Text(6, x.target);
                s->Text(7, x.text3);
                s->Text(8, x.text4);
                s->Text(9, x.text5);
                kind = kOutAction;
            } else if (const auto* re = std::get_if<OPREACTIVATE>(&op)) {
                s = &reactivate;
                s->Text(1, re->key);
                kind = kOutReactivate;
                key = re->key;
            } else if (const auto* sh = std::get_if<OPSHARED>(&op)) {
                s = &shared;
                s->Text(1, sh->key);
                s->Int(2, int(sh->ack));
                s->Text(3, sh->user);
                s->Int(4, sh->ms);
                s->Text(5, sh->note);
                s->Int(6, sh->active ? 1 : 0);
            } else if (const auto* rt = std::get_if<OPRETURNED>(&op)) {
                s = &returned;
                s->Text(1, rt->key);
                kind = kOutReturned;
                key = rt->key;
            }
            const int rc = s->Step();
            s->Reset();
            if (rc != SQLITE_DONE) return Rollback(rc, error);
            if (m_outbox && kind >= 0) {
                outbox.Int(1, kind);
                outbox.Text(2, key);
                if (kind == kOutAction) outbox.Int(3, sqlite3_last_insert_rowid(m_db));
                if (const auto* a = std::get_if<OPACK>(&op)) {
                    outbox.Text(4, a->user);
                    outbox.Int(5, a->ms);
                    outbox.Text(6, a->note);
                }
                const int orc = outbox.Step();
                outbox.Reset();
                if (orc != SQLITE_DONE) return Rollback(orc, error);
            }
        }
        const int rc = sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Rollback(rc, error);
        return true;
    }

    bool LoadNewest(int limit, std::vector<LOGROW>& out) override {
        return Gather("1", "LIMIT ?1", [&](CStmt& s) { s.Int(1, limit); }, limit, out);
    }

    bool LoadOlder(int64_t beforeRowId, int limit, std::vector<LOGROW>& out) override {
        return Gather("id < ?2", "LIMIT ?1",
                      [&](CStmt& s) {
                          s.Int(1, limit);
                          s.Int(2, beforeRowId);
                      },
                      limit, out);
    }

    bool Retain(int64_t oldestMs, int64_t maxRows, STOREERROR& error) override {
        if (!m_db) return Fail(SQLITE_MISUSE, error);
        // A row the shared store has not taken yet stays until it has: the site's history
        // must not lose what a long outage kept on this desk only. An alarm nobody has
        // acknowledged, or whose condition is still there, stays however old: it is still
        // counted and shown.
        static const std::string kKeepOpenAlarms = std::string(" AND NOT (") + kOpenAlarm + ")";
        CStmt byAge(m_db,
                    (std::string("DELETE FROM logs WHERE received_ms < ?1") + kKeepOpenAlarms +
                     " AND NOT EXISTS (SELECT 1 FROM outbox o WHERE o.key=logs.key);")
                        .c_str());
        if (!byAge.Ok()) return Fail(byAge.Rc(), error);
        byAge.Int(1, oldestMs);
        int rc = byAge.Step();
        if (rc != SQLITE_DONE) return Fail(rc, error);
        if (maxRows > 0) {
            CStmt byCount(m_db,
                          (std::string("DELETE FROM logs WHERE id <= (SELECT id FROM logs ORDER BY id DESC LIMIT 1"
                                       " OFFSET ?1)") +
                           kKeepOpenAlarms + " AND NOT EXISTS (SELECT 1 FROM outbox o WHERE o.key=logs.key);")
                              .c_str());
            if (!byCount.Ok()) return Fail(byCount.Rc(), error);
            byCount.Int(1, maxRows);
            rc = byCount.Step();
            if (rc != SQLITE_DONE) return Fail(rc, error);
        }
        return true;
    }

    int64_t MaxRowId() override {
        int64_t max = 0;
        for (size_t i = 0; i <= m_archives.size(); ++i)
            max = std::max(max, Scalar(("SELECT COALESCE(MAX(id), 0) FROM " + Schema(i) + ".logs;").c_str()));
        return max;
    }
    // Every row shown: this store's own and those only an attached file holds.
    int64_t RowCount() override {
        int64_t n = 0;
        for (size_t i = 0; i <= m_archives.size(); ++i)
            n += Scalar(("SELECT COUNT(*) FROM " + Schema(i) + ".logs x WHERE 1" + NotHeldBefore(i) + ";").c_str());
        return n;
    }

    std::vector<ACTIONROW> Actions(int limit) override {
        std::vector<ACTIONROW> out;
        if (!m_db) return out;
        CStmt s(m_db,
                "SELECT user, event_code, seconds, ms, message, target, text3, text4, text5 FROM actions"
                " ORDER BY id LIMIT ?1;");
        if (!s.Ok()) return out;
        s.Int(1, limit);
        while (s.Step() == SQLITE_ROW) {
            ACTIONROW a;
            a.user = ColText(*s, 0);
            a.eventCode = sqlite3_column_int(*s, 1);
            a.seconds = sqlite3_column_int64(*s, 2);
            a.milliseconds = uint32_t(sqlite3_column_int(*s, 3));
            a.message = ColText(*s, 4);
            a.target = ColText(*s, 5);
            a.text3 = ColText(*s, 6);
            a.text4 = ColText(*s, 7);
            a.text5 = ColText(*s, 8);
            out.push_back(std::move(a));
        }
        return out;
    }

    std::string Location() const override { return m_path == ":memory:" ? std::string() : m_path; }

    bool Search(const LOGQUERY& q, int limit, std::vector<LOGROW>& out) override {
        // Category 1 (alarm) asks for every alarm, as the list's filter shows them.
        return Gather("(?1='' OR server=?1) AND (?2<0 OR category=?2 OR (?2=1 AND (alarm<>0 OR category=7)))"
                      " AND (?3=0 OR received_ms>=?3) AND (?4=0 OR received_ms<=?4)"
                      " AND (?5='' OR instr(lower(subject||char(10)||card||char(10)||place||char(10)||"
                      "message||char(10)||server), lower(?5))>0)"
                      " AND (?6=0 OR id<?6)",
                      "LIMIT ?7",
                      [&](CStmt& s) {
                          s.Text(1, q.server);
                          s.Int(2, q.category);
                          s.Int(3, q.fromMs);
                          s.Int(4, q.toMs);
                          s.Text(5, q.text);
                          s.Int(6, q.beforeRowId);
                          s.Int(7, limit);
                      },
                      limit, out);
    }

    bool LoadKeys(const std::vector<std::string>& keys, std::vector<LOGROW>& out) override {
        out.clear();
        if (!m_db) return false;
        std::vector<std::unique_ptr<CStmt>> sources;
        for (size_t i = 0; i <= m_archives.size(); ++i)
            sources.push_back(std::make_unique<CStmt>(
                m_db, ("SELECT " + Columns(i) + " FROM " + Schema(i) + ".logs WHERE key=?1;").c_str()));
        if (!sources[0]->Ok()) return false;
        for (const std::string& k : keys)
            for (auto& s : sources) {
                if (!s->Ok()) continue;
                s->Text(1, k);
                const bool found = s->Step() == SQLITE_ROW;
                if (found) out.push_back(ReadRow(**s));
                s->Reset();
                if (found) break;
            }
        return true;
    }

    bool AttachReadOnly(const std::string& path, STOREERROR& error) override {
        if (!m_db) return Fail(SQLITE_MISUSE, error);
        if (m_archives.size() >= kMaxArchives) {
            error = {StoreFault::other, "no more store files can be attached"};
            return false;
        }
        const std::string schema = "aside" + std::to_string(++m_lastArchive);
        // An ordinary reader first. A file whose folder this program cannot write (or whose
        // disk is full) may have no write-ahead index to share; it is then read as it lies on
        // disk, without what its write-ahead log still holds.
        for (const char* extra : {"", "&immutable=1"}) {
            CStmt attach(m_db, ("ATTACH DATABASE ?1 AS " + schema + ";").c_str());
            if (!attach.Ok()) return Fail(attach.Rc(), error);
            attach.Text(1, "file:" + UriPath(path) + "?mode=ro" + extra);
            int rc = attach.Step();
            if (rc == SQLITE_DONE) {
                CStmt probe(m_db, ("SELECT COALESCE(MAX(id), 0) FROM " + schema + ".logs;").c_str());
                rc = probe.Ok() ? probe.Step() : probe.Rc();
                if (rc == SQLITE_ROW) {
                    const bool first = m_archives.empty();
                    ARCHIVE a{schema, path, kColumns, true};
                    DescribeColumns(a);
                    m_archives.push_back(a);
                    Remember(path);
                    if (first) AdoptOutbox(m_archives.back());
                    return true;
                }
                Fail(rc, error);
                sqlite3_exec(m_db, ("DETACH DATABASE " + schema + ";").c_str(), nullptr, nullptr, nullptr);
            } else {
                Fail(rc, error);
            }
            // Only where the shared index could not be made or grown (a read-only folder, a
            // full disk); a locked or damaged file is not read past its lock or its check.
            if (error.fault != StoreFault::unwritable && error.fault != StoreFault::full) break;
        }
        return false;
    }

    std::vector<std::string> Attached() const override {
        std::vector<std::string> out;
        for (const ARCHIVE& a : m_archives) out.push_back(a.path);
        return out;
    }

    bool SetOutbox(bool on, STOREERROR& error) override {
        if (!m_db) return Fail(SQLITE_MISUSE, error);
        m_outbox = on;
        return true;
    }

    bool ReadOutbox(int limit, std::vector<OUTBOXOP>& out) override {
        out.clear();
        if (!m_db) return false;
        CStmt s(m_db, "SELECT seq, kind, key, action_id, user, ms, note FROM outbox ORDER BY seq LIMIT ?1;");
        CStmt row(m_db, (std::string("SELECT ") + kColumns + " FROM logs WHERE key=?1;").c_str());
        CStmt act(m_db,
                  "SELECT user, event_code, seconds, ms, message, target, text3, text4, text5 FROM actions"
                  " WHERE id=?1;");
        if (!s.Ok() || !row.Ok() || !act.Ok()) return false;
        s.Int(1, limit);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            OUTBOXOP o;
            o.seq = sqlite3_column_int64(*s, 0);
            const int kind = sqlite3_column_int(*s, 1);
            const std::string key = ColText(*s, 2);
            bool found = true;
            if (kind == kOutUpsert || kind == kOutPhoto || kind == kOutPlate) {
                row.Text(1, key);
                found = row.Step() == SQLITE_ROW;
                if (found) {
                    LOGROW r = ReadRow(*row);
                    if (kind == kOutUpsert) {
                        o.op = OPUPSERT{std::move(r)};
                    } else if (kind == kOutPhoto) {
                        o.op = OPPHOTO{key, r.photoPath};
                    } else {
                        o.op = OPPLATE{key, std::move(r.plate)};
                    }
                }
                row.Reset();
            } else if (kind == kOutAck) {
                o.op = OPACK{key, ColText(*s, 4), sqlite3_column_int64(*s, 5), ColText(*s, 6)};
            } else if (kind == kOutReactivate) {
                o.op = OPREACTIVATE{key};
            } else if (kind == kOutReturned) {
                o.op = OPRETURNED{key};
            } else if (kind == kOutAction) {
                act.Int(1, sqlite3_column_int64(*s, 3));
                found = act.Step() == SQLITE_ROW;
                if (found) {
                    ACTIONROW a;
                    a.user = ColText(*act, 0);
                    a.eventCode = sqlite3_column_int(*act, 1);
                    a.seconds = sqlite3_column_int64(*act, 2);
                    a.milliseconds = uint32_t(sqlite3_column_int(*act, 3));
                    a.message = ColText(*act, 4);
                    a.target = ColText(*act, 5);
                    a.text3 = ColText(*act, 6);
                    a.text4 = ColText(*act, 7);
                    a.text5 = ColText(*act, 8);
                    o.op = OPACTION{std::move(a)};
                }
                act.Reset();
            } else {
                found = false;
            }
            // A row retention removed before it could be sent goes as nothing: the entry still
            // counts, so the order and the sequence numbers stay whole.
            if (!found) o.op = OPREACTIVATE{};
            out.push_back(std::move(o));
        }
        return rc == SQLITE_DONE;
    }

    bool DropOutbox(int64_t uptoSeq) override {
        if (!m_db) return false;
        CStmt s(m_db, "DELETE FROM outbox WHERE seq<=?1;");
        if (!s.Ok()) return false;
        s.Int(1, uptoSeq);
        return s.Step() == SQLITE_DONE;
    }

    int64_t OutboxCount() override { return Scalar("SELECT COUNT(*) FROM outbox;"); }

    std::vector<std::string> UnacknowledgedKeys(int limit) override {
        std::vector<std::string> out;
        if (!m_db) return out;
        CStmt s(m_db, "SELECT key FROM logs WHERE ack_state=1 ORDER BY id DESC LIMIT ?1;");
        if (!s.Ok()) return out;
        s.Int(1, limit);
        while (s.Step() == SQLITE_ROW) out.push_back(ColText(*s, 0));
        return out;
    }

    bool LoadOpenAlarms(std::vector<LOGROW>& out) override {
        out.clear();
        if (!m_db) return false;
        for (size_t i = 0; i <= m_archives.size(); ++i) {
            // A file from before status alarms holds log alarms only.
            const bool status = i == 0 || m_archives[i - 1].statusColumns;
            // The count needs no pictures: a plate crop is never read here.
            std::string columns = Columns(i);
            const size_t plate = columns.find(" plate,");
            if (plate != std::string::npos) columns.replace(plate, 7, " NULL,");
            const std::string sql = "SELECT " + columns + " FROM " + Schema(i) + ".logs x WHERE " +
                                    (status ? kOpenAlarm : "alarm<>0 AND ack_state=1") + NotHeldBefore(i) +
                                    " ORDER BY id;";
            CStmt s(m_db, sql.c_str());
            if (!s.Ok()) {
                if (i == 0) return false;
                continue;
            }
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) out.push_back(ReadRow(*s));
            if (i == 0 && rc != SQLITE_DONE) return false;
        }
        return true;
    }

    std::string DeskId() override {
        if (!m_db) return {};
        {
            CStmt s(m_db, "SELECT value FROM meta WHERE name='desk';");
            if (s.Ok() && s.Step() == SQLITE_ROW) return ColText(*s, 0);
        }
        // A new store is a new desk to the shared store: its outbox numbers start again.
        std::random_device rd;
        char id[40];
        std::snprintf(id, sizeof id, "%08x-%04x-%04x-%04x-%08x%04x", unsigned(rd()), unsigned(rd() & 0xFFFF),
                      unsigned(rd() & 0xFFFF), unsigned(rd() & 0xFFFF), unsigned(rd()), unsigned(rd() & 0xFFFF));
        CStmt put(m_db, "INSERT OR IGNORE INTO meta(name, value) VALUES('desk', ?1);");
        if (!put.Ok()) return {};
        put.Text(1, id);
        put.Step();
        return id;
    }

private:
    bool Exec(const char* sql, STOREERROR& error) {
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        return rc == SQLITE_OK || Fail(rc, error);
    }
    bool Fail(int rc, STOREERROR& error) {
        error.fault = FaultOf(rc);
        error.text = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        if (error.text.empty() || error.text == "not an error") error.text = sqlite3_errstr(rc);
        // The system's reason (a file size limit's EFBIG, ENOSPC, EACCES) says what to mend.
        const int primary = rc & 0xFF;
        const int sys = m_db ? LastSystemErrno() : 0;
        if (sys != 0 && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
                         primary == SQLITE_READONLY || primary == SQLITE_PERM))
            error.text += std::string(": ") + std::strerror(sys);
        return false;
    }
    // The errno of the failed call: the write-ahead log's file first (where writes go), then
    // the database file's. SQLite's own record of it is read back from errno later and may
    // have been overwritten by then.
    int LastSystemErrno() {
        int err = 0;
        sqlite3_file* journal = nullptr;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK && journal &&
            journal->pMethods)
            journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &err);
        if (err == 0) sqlite3_file_control(m_db, "main", SQLITE_FCNTL_LAST_ERRNO, &err);
        if (err == 0) err = sqlite3_system_errno(m_db);
        return err;
    }
    bool Rollback(int rc, STOREERROR& error) {
        Fail(rc, error);
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    }
    // A file store keeps the names of the files attached to it, so their rows are still
    // shown after a restart; one since deleted by the operator is forgotten.
    void Remember(const std::string& path) {
        if (Location().empty()) return;
        CStmt put(m_db, "INSERT OR IGNORE INTO meta(name, value) VALUES('attached:' || ?1, ?1);");
        if (!put.Ok()) return;
        put.Text(1, path);
        put.Step();
    }
    // What the newest set-aside file still had to send to the shared store goes on from this
    // file, with the rows and actions it names, so a set-aside loses the site nothing. Once
    // per file: it is marked in meta, and a file attached again at a start is not adopted
    // (the outbox is switched on after Open).
    void AdoptOutbox(const ARCHIVE& a) {
        if (!m_outbox || Location().empty()) return;
        {
            CStmt done(m_db, "SELECT 1 FROM meta WHERE name='adopted:' || ?1;");
            if (!done.Ok()) return;
            done.Text(1, a.path);
            if (done.Step() == SQLITE_ROW) return;
        }
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) return;
        const std::string from = " FROM " + a.schema;
        CStmt read(m_db, ("SELECT kind, key, action_id, user, ms, note" + from + ".outbox ORDER BY seq;").c_str());
        CStmt row(m_db, AdoptSql(a).c_str());
        CStmt act(m_db,
                  ("INSERT INTO main.actions(user, event_code, seconds, ms, message, target, text3, text4, text5)"
                   " SELECT user, event_code, seconds, ms, message, target, text3, text4, text5" +
                   from + ".actions WHERE id=?1;")
                      .c_str());
        CStmt put(m_db,
                  "INSERT INTO main.outbox(kind, key, action_id, user, ms, note) VALUES(?1,?2,?3,?4,?5,?6);");
        CStmt mark(m_db, "INSERT OR IGNORE INTO meta(name, value) VALUES('adopted:' || ?1, ?1);");
        bool ok = read.Ok() && row.Ok() && act.Ok() && put.Ok() && mark.Ok();
        int rc = SQLITE_DONE;
        while (ok && (rc = read.Step()) == SQLITE_ROW) {
            const int kind = sqlite3_column_int(*read, 0);
            const std::string key = ColText(*read, 1);
            int64_t actionId = 0;
            if (kind == kOutAction) {
                act.Int(1, sqlite3_column_int64(*read, 2));
                ok = act.Step() == SQLITE_DONE;
                act.Reset();
                actionId = sqlite3_last_insert_rowid(m_db);
            } else if (!key.empty()) {
                row.Text(1, key);
                ok = row.Step() == SQLITE_DONE;
                row.Reset();
            }
            put.Int(1, kind);
            put.Text(2, key);
            put.Int(3, actionId);
            put.Text(4, ColText(*read, 3));
            put.Int(5, sqlite3_column_int64(*read, 4));
            put.Text(6, ColText(*read, 5));
            ok = ok && put.Step() == SQLITE_DONE;
            put.Reset();
        }
        ok = ok && rc == SQLITE_DONE;
        if (ok) {
            mark.Text(1, a.path);
            ok = mark.Step() == SQLITE_DONE;
        }
        sqlite3_exec(m_db, ok ? "COMMIT;" : "ROLLBACK;", nullptr, nullptr, nullptr);
    }

    void ReattachRemembered() {
        std::vector<std::string> paths;
        {
            CStmt s(m_db, "SELECT value FROM meta WHERE name LIKE 'attached:%' ORDER BY rowid;");
            if (!s.Ok()) return;
            while (s.Step() == SQLITE_ROW) paths.push_back(ColText(*s, 0));
        }
        for (const std::string& path : paths) {
            STOREERROR ignored;
            if (::access(path.c_str(), F_OK) != 0) {
                CStmt drop(m_db, "DELETE FROM meta WHERE name='attached:' || ?1;");
                if (drop.Ok()) {
                    drop.Text(1, path);
                    drop.Step();
                }
            } else {
                AttachReadOnly(path, ignored);
            }
        }
    }

    // "main" for this store's own rows, then each attached file in the order attached.
    std::string Schema(size_t i) const { return i == 0 ? std::string("main") : m_archives[i - 1].schema; }
    std::string Columns(size_t i) const { return i == 0 ? std::string(kColumns) : m_archives[i - 1].columns; }

    // The names of the columns schema's rows table has.
    std::vector<std::string> ColumnNames(const std::string& schema) {
        std::vector<std::string> names;
        CStmt s(m_db, ("PRAGMA " + schema + ".table_info(logs);").c_str());
        if (!s.Ok()) return names;
        while (s.Step() == SQLITE_ROW) names.push_back(ColText(*s, 1));
        return names;
    }
    bool AddMissingColumns(const std::string& schema, STOREERROR& error) {
        const std::vector<std::string> have = ColumnNames(schema);
        for (const ADDEDCOLUMN& c : kAddedColumns) {
            if (std::find(have.begin(), have.end(), c.name) != have.end()) continue;
            const std::string sql = "ALTER TABLE " + schema + ".logs ADD COLUMN " + c.name + " " + c.decl + ";";
            if (!Exec(sql.c_str(), error)) return false;
        }
        return true;
    }
    // A set-aside file from before the status columns is read with their defaults; it is
    // never altered.
    void DescribeColumns(ARCHIVE& a) {
        const std::vector<std::string> have = ColumnNames(a.schema);
        a.columns = kBaseColumns;
        a.statusColumns = true;
        for (const ADDEDCOLUMN& c : kAddedColumns) {
            const bool present = std::find(have.begin(), have.end(), c.name) != have.end();
            a.statusColumns = a.statusColumns && present;
            a.columns += std::string(", ") + (present ? c.name : c.fallback);
        }
    }
    // Copies a row only the attached file holds into this store, before it changes here.
    std::string AdoptSql(const ARCHIVE& a) const {
        return std::string("INSERT OR IGNORE INTO main.logs(key, ") + kColumns + ") SELECT key, " + a.columns +
               " FROM " + a.schema + ".logs WHERE key=?1;";
    }
    // A log is shown from the first source that holds it: a row updated here after its file
    // was set aside must not come back in its old state.
    std::string NotHeldBefore(size_t i) const {
        std::string clause;
        for (size_t j = 0; j < i; ++j)
            clause += " AND NOT EXISTS (SELECT 1 FROM " + Schema(j) + ".logs d WHERE d.key=x.key)";
        return clause;
    }
    // The rows matching cond in every source, newest first, at most limit. The sources hold
    // no log twice (NotHeldBefore), so the newest limit rows of each, merged, are exactly the
    // newest limit rows of all. A damaged attached file gives what it can read.
    bool Gather(const std::string& cond, const std::string& tail, const std::function<void(CStmt&)>& bind,
                int limit, std::vector<LOGROW>& out) {
        out.clear();
        if (!m_db) return false;
        for (size_t i = 0; i <= m_archives.size(); ++i) {
            const std::string sql = "SELECT " + Columns(i) + " FROM " + Schema(i) + ".logs x WHERE (" + cond + ")" +
                                    NotHeldBefore(i) + " ORDER BY id DESC " + tail + ";";
            CStmt s(m_db, sql.c_str());
            if (!s.Ok()) {
                if (i == 0) return false;
                continue;
            }
            bind(s);
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) out.push_back(ReadRow(*s));
            if (i == 0 && rc != SQLITE_DONE) return false;
        }
        if (!m_archives.empty()) {
            std::stable_sort(out.begin(), out.end(),
                             [](const LOGROW& a, const LOGROW& b) { return a.rowId > b.rowId; });
            if (limit >= 0 && out.size() > size_t(limit)) out.resize(size_t(limit));
        }
        return true;
    }
    int64_t Scalar(const char* sql) {
        if (!m_db) return 0;
        CStmt s(m_db, sql);
        return s.Ok() && s.Step() == SQLITE_ROW ? sqlite3_column_int64(*s, 0) : 0;
    }


    const std::string m_path;
    sqlite3* m_db = nullptr;  // used by one thread at a time (the store's owner serialises)
    bool m_outbox = false;
    std::vector<ARCHIVE> m_archives;  // read-only files shown beside this store; the first attached wins
    int m_lastArchive = 0;
};

}  // namespace

std::string DoorSourceKey(const kyl::GUID& host, int32_t deviceId, int32_t pointId) {
    return kyl::GuidToString(host) + "/" + std::to_string(deviceId) + "/" + std::to_string(pointId);
}

bool IsDoorShelfRow(const LOGROW& r) {
    return !r.alarm && r.category == Category::status && r.logId == -1 &&
           r.alarmKind == int32_t(remotelog::StatusAlarmKind::door);
}

LOGROW DoorShelfRow(const DOORSHELF& d) {
    LOGROW r;
    r.category = Category::status;
    r.alarmKind = int32_t(remotelog::StatusAlarmKind::door);
    r.logId = -1;
    r.alarm = false;
    r.host = d.host;
    r.deviceId = d.deviceId;
    r.pointId = d.pointId;
    r.place = d.place;
    r.server = d.server;
    r.receivedMs = d.ms;
    r.shelvedUntilMs = d.endedMs != 0 ? 0 : d.untilMs;
    r.shelvedBy = d.user;
    r.shelvedReason = d.reason;
    return r;
}

DOORSHELF DoorShelfOfRow(const LOGROW& r) {
    DOORSHELF d;
    d.host = r.host;
    d.deviceId = r.deviceId;
    d.pointId = r.pointId;
    d.place = r.place;
    d.server = r.server;
    d.user = r.shelvedBy;
    d.ms = r.receivedMs;
    d.untilMs = r.shelvedUntilMs;
    d.reason = r.shelvedReason;
    return d;
}

std::unique_ptr<ILogStore> MakeSqliteLogStore(const std::string& path) {
    return std::make_unique<CSqliteLogStore>(path);
}

}  // namespace rlmod
