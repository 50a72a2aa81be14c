/*
 * Keeps log rows, alarms, shelvings, operator actions and report figures in one SQLite file behind
 * the ILogStore interface. Changes arrive as a batch of operations; one transaction writes the
 * rows, the figures derived from them and, when the outbox is on, an entry for each change still
 * to be sent. ReadOutbox later rebuilds operations from those entries, and DropOutbox removes them
 * once they have been taken. Older files can be attached read-only: list reads merge them with the
 * main file, and the first source holding a key wins. Open must succeed before other calls,
 * SetOutbox decides whether later batches are queued, and one connection is shared by everything,
 * so calls must not overlap.
 */
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <unordered_map>

#include "alarms/AlarmReport.h"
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
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, key TEXT, action_id INTEGER, user TEXT, ms "
    "INTEGER,"
    " note TEXT, until_ms INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS outbox_key ON outbox(key);"
    "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT);"
    // Each alarm's journal, oldest first.
    "CREATE TABLE IF NOT EXISTS journal(id INTEGER PRIMARY KEY, key TEXT NOT NULL, user TEXT, ms INTEGER, "
    "text TEXT);"
    "CREATE INDEX IF NOT EXISTS journal_key ON journal(key, id);"
    // Every shelving of a row and of a door, kept after it ended for the report's "shelving
    // by operator"; ended_ms 0 while it runs. A door shelf another desk made is shared=1.
    "CREATE TABLE IF NOT EXISTS shelvings(id INTEGER PRIMARY KEY, key TEXT NOT NULL, user TEXT, ms INTEGER,"
    " until_ms INTEGER, reason TEXT, ended_ms INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS shelvings_ms ON shelvings(ms);"
    "CREATE INDEX IF NOT EXISTS shelvings_running ON shelvings(key) WHERE ended_ms=0;"
    "CREATE TABLE IF NOT EXISTS door_shelves(id INTEGER PRIMARY KEY, host TEXT NOT NULL, device INTEGER NOT "
    "NULL,"
    " point INTEGER NOT NULL, place TEXT, server TEXT, user TEXT, ms INTEGER, until_ms INTEGER, reason TEXT,"
    " ended_ms INTEGER NOT NULL DEFAULT 0, shared INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS door_shelves_running ON door_shelves(host, device, point) WHERE ended_ms=0;"
    // The report's figures, this desk's own, kept with each row that raises or acknowledges
    // an alarm: alarms per 10 minutes (UTC ms / 600000), per source and UTC day (ms /
    // 86400000), and acknowledgements per delay bucket and day.
    "CREATE TABLE IF NOT EXISTS alarm_buckets(bucket INTEGER PRIMARY KEY, raised INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS alarm_sources(day INTEGER NOT NULL, source_key TEXT NOT NULL, source_name "
    "TEXT,"
    " server TEXT, raised INTEGER NOT NULL, PRIMARY KEY(day, source_key)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS ack_hist(day INTEGER NOT NULL, bucket INTEGER NOT NULL, n INTEGER NOT NULL,"
    " PRIMARY KEY(day, bucket)) WITHOUT ROWID;";

// Kinds of outbox entries; the data itself is read from the logs and actions tables when the
// entry is sent, so a row is stored once.
enum OutboxKind {
    // The numbers are stored in outbox rows and read back by ReadOutbox and AdoptOutbox, so an
    // existing value must keep its meaning. The SQL of the shared-state update in Apply also
    // spells out 7, 8, 9 and 10 as literals; renumbering here would silently detach it.
    kOutUpsert = 0,
    kOutPhoto = 1,
    kOutPlate = 2,
    kOutAck = 3,
    kOutAction = 4,
    kOutReactivate = 5,
    kOutReturned = 6,
    kOutShelve = 7,      // user, ms, note (the reason), until_ms
    kOutUnshelve = 8,    // user, ms, note (the reason)
    kOutDoorShelve = 9,  // action_id: the door_shelves row
    kOutDoorUnshelve =
        10,        // key: the door's source key; action_id: the shelf it ended (0: none); user, ms, note
    kOutNote = 11  // user, ms, note (the text)
};

// The status-alarm columns came later: a file made before them gets them added at open with
// these defaults (a log row, no bit, no device, active), so its rows read as they did.
struct ADDEDCOLUMN {
    const char* name;
    // Pasted after the name in ALTER TABLE. A NOT NULL column can only be added to a table with a
    // non-null default, so each entry carries one.
    const char* decl;
    const char* fallback;  // what a read-only file without the column gives
    // If a file lacks even one column marked true, LoadOpenAlarms uses the simpler condition for
    // that file, because kOpenAlarm names columns it would not have.
    bool status;           // one of the status-alarm columns
};
// The order must equal the tail of kColumns, positions 23 to 30. DescribeColumns appends these
// entries one by one to the base list, and ReadRow then reads them by position.
const ADDEDCOLUMN kAddedColumns[] = {
    {"alarm_kind", "INTEGER NOT NULL DEFAULT 0", "0", true},
    {"alarm_bit", "INTEGER NOT NULL DEFAULT -1", "-1", true},
    {"device_guid", "TEXT NOT NULL DEFAULT ''", "''", true},
    {"active", "INTEGER NOT NULL DEFAULT 1", "1", true},
    // The message code and the shelving came with alarm management.
    {"code", "INTEGER NOT NULL DEFAULT -1", "-1", false},
    {"shelved_until_ms", "INTEGER NOT NULL DEFAULT 0", "0", false},
    {"shelved_by", "TEXT NOT NULL DEFAULT ''", "''", false},
    {"shelved_reason", "TEXT NOT NULL DEFAULT ''", "''", false},
};

// The 23 columns taken to exist in any log file, positions 0 to 22 for ReadRow. DescribeColumns
// extends this list with either the added column or its fallback.
const char* const kBaseColumns =
    "id, category, host, log_id, received_ms, time, server, address, place, subject, message, card, alarm,"
    " device_id, point_id, playback, snapshot, photo_path, plate, ack_state, ack_user, ack_ms, ack_note";
// A positional contract with ReadRow: id is column 0 and shelved_reason is column 30, so a column
// inserted in the middle shifts every later read. LoadOpenAlarms also searches this text for "
// plate," with exactly that spacing to leave the picture out.
const char* const kColumns =
    "id, category, host, log_id, received_ms, time, server, address, place, subject, message, card, alarm,"
    " device_id, point_id, playback, snapshot, photo_path, plate, ack_state, ack_user, ack_ms, ack_note,"
    " alarm_kind, alarm_bit, device_guid, active, code, shelved_until_ms, shelved_by, shelved_reason";

// The alarms that still need the operator. The partial index below carries the same condition
// word for word, so SQLite reads them from it and never scans the table.
const char* const kOpenAlarm = "alarm<>0 AND (ack_state=1 OR (alarm_kind<>0 AND active<>0))";
// Kept apart from kSchema because these partial indexes name alarm_kind, active and
// shelved_until_ms. In an older file those columns exist only after AddMissingColumns has run, and
// creating the index sooner would fail.
const char* const kOpenAlarmIndex =
    "CREATE INDEX IF NOT EXISTS logs_open_alarms ON logs(id)"
    " WHERE alarm<>0 AND (ack_state=1 OR (alarm_kind<>0 AND active<>0));"
    "CREATE INDEX IF NOT EXISTS logs_shelved ON logs(id) WHERE shelved_until_ms<>0;";
// The rows of a door: access, alarm and event logs naming it, and its status flags (an LPR
// lane or an IO point numbered alike is no door).
const char* const kDoorRow = "(category IN (0,1,2) OR (category=7 AND alarm_kind=1))";
// Claims parameters ?1 to ?3 for host, device and point. Statements built with it number their own
// values from ?4, and bindDoor in Apply fills the first three.
const char* const kDoorIs = "host=?1 AND device_id=?2 AND point_id=?3";

// Sorts SQLite codes into the few faults callers act on. The answer steers control flow as well as
// messages: unwritable and full make AttachReadOnly and OpenReader try the file again as
// immutable, and full during a row copy fails the whole batch.
StoreFault FaultOf(int code) {
    // Extended codes keep the primary code in the low byte. SQLITE_IOERR_WRITE is 778, or 0x30A;
    // masked it becomes 10, which is SQLITE_IOERR, and so maps to full.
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

// Owns one prepared statement for the length of a scope. Preparation can fail, so Ok must be asked
// before binding or stepping; the code is kept for Rc. Parameter numbers start at 1 while result
// columns start at 0, as SQLite has it.
class CStmt {
public:
    CStmt(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    // Also runs after a failed preparation: the pointer is then null, and finalizing null does
    // nothing.
    ~CStmt() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same statement a second time, so copying is ruled out.
    CStmt(const CStmt&) = delete;
    CStmt& operator=(const CStmt&) = delete;
    bool Ok() const { return m_rc == SQLITE_OK; }
    int Rc() const { return m_rc; }
    sqlite3_stmt* operator*() const { return m_stmt; }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so callers may pass temporaries such as a
    // GUID just turned into text. An empty string is bound as empty text and not as NULL, which
    // the NOT NULL text columns depend on.
    void Text(int i, const std::string& s) { sqlite3_bind_text(m_stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT); }
    void Int(int i, int64_t v) { sqlite3_bind_int64(m_stmt, i, v); }
    // No bytes are stored as NULL. ReadRow gets a null pointer for such a column and leaves the
    // plate as the new row had it, so empty survives the round trip.
    void Blob(int i, const std::vector<uint8_t>& b) {
        if (b.empty())
            sqlite3_bind_null(m_stmt, i);
        else
            sqlite3_bind_blob(m_stmt, i, b.data(), int(b.size()), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(m_stmt); }
    // A statement must be reset before it can be bound again. Clearing the bindings as well means
    // a value of the previous operation cannot slip into the next one: a parameter left unbound is
    // NULL.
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
    // Works on bytes, so a UTF-8 letter becomes one escape per byte. "/a b#1" gives "/a%20b%231",
    // and a percent sign itself becomes "%25", so SQLite decodes the address back to the same
    // path.
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += char(c);
        } else {
            // Four characters hold the percent sign, two hex digits and the terminator. The loop
            // variable is unsigned, so the value stays within 0 to 255 and cannot need more
            // digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// NULL reads as an empty string. The text is fetched before its length because sqlite3_column_text
// may convert the value, and sqlite3_column_bytes then reports the size of the converted form.
std::string ColText(sqlite3_stmt* s, int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return t ? std::string(t, size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// Turns the current result row into a LOGROW purely by position. The query must select kColumns,
// or a list from Columns() that puts a constant wherever its file lacks a column; the statement
// has to be on a row when this is called.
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
    // A null pointer means no picture was stored, or that LoadOpenAlarms put NULL in this position
    // on purpose.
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
    r.code = sqlite3_column_int(s, 27);
    r.shelvedUntilMs = sqlite3_column_int64(s, 28);
    r.shelvedBy = ColText(s, 29);
    r.shelvedReason = ColText(s, 30);
    return r;
}

// An alarm row counts in the figures of its door when it names one, else as itself.
bool NamesDoor(Category category, int32_t alarmKind, int32_t deviceId, int32_t pointId) {
    // For status rows the kind alone decides and the ids are not looked at. For access, alarm and
    // event rows both ids must be non-negative, so a row with device 4 and point -1 counts as its
    // own source.
    if (category == Category::status) return alarmKind == int32_t(remotelog::StatusAlarmKind::door);
    return (category == Category::access || category == Category::alarm || category == Category::event) &&
           deviceId >= 0 && pointId >= 0;
}

// Joins server and place for display, without a dangling separator when either is empty; with both
// empty the result is empty.
std::string SourceName(const std::string& server, const std::string& place) {
    if (place.empty()) return server;
    if (server.empty()) return place;
    return server + " \u203A " + place;
}

// The reverse of DoorSourceKey. For "<guid>/12/3" the first slash ends the host and the second
// ends the device number, giving 12 and 3. The outputs may already be partly filled when it
// returns false, so they count only on true.
bool DoorOfSourceKey(const std::string& key, kyl::GUID& host, int32_t& deviceId, int32_t& pointId) {
    const size_t a = key.find('/'), b = a == std::string::npos ? a : key.find('/', a + 1);
    if (b == std::string::npos || !kyl::GuidFromString(key.substr(0, a), host)) return false;
    char* end = nullptr;
    // strtol has to stop exactly at the second slash: for "12x/3" it stops at the x and the key is
    // refused. The last number is held to the end of the string in the same way.
    deviceId = int32_t(std::strtol(key.c_str() + a + 1, &end, 10));
    if (end != key.c_str() + b) return false;
    pointId = int32_t(std::strtol(key.c_str() + b + 1, &end, 10));
    return *end == '\0';
}

// Rounds towards minus infinity, where C++ division rounds towards zero. FloorDiv(-1, 600000) is 0
// from the plain division, minus 1 for the signed remainder, so -1. Without that, the buckets on
// both sides of zero would fall together.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Gives the exclusive upper bound of a range of buckets. CeilDiv(600001, 600000) is 2 while
// CeilDiv(600000, 600000) is 1, so a period ending exactly on a boundary does not take in the next
// bucket.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The row an operation changes ("" for an operator action).
std::string TouchedKey(const STOREOP& op) {
    if (const auto* u = std::get_if<OPUPSERT>(&op)) return RowKey(u->row);
    if (const auto* p = std::get_if<OPPHOTO>(&op)) return p->key;
    if (const auto* pl = std::get_if<OPPLATE>(&op)) return pl->key;
    if (const auto* a = std::get_if<OPACK>(&op)) return a->key;
    if (const auto* re = std::get_if<OPREACTIVATE>(&op)) return re->key;
    if (const auto* sh = std::get_if<OPSHARED>(&op)) return sh->key;
    if (const auto* rt = std::get_if<OPRETURNED>(&op)) return rt->key;
    if (const auto* sv = std::get_if<OPSHELVE>(&op)) return sv->key;
    if (const auto* us = std::get_if<OPUNSHELVE>(&op)) return us->key;
    if (const auto* n = std::get_if<OPNOTE>(&op)) return n->key;
    // Operations on a whole door land here too. Apply reads an empty key as nothing to copy over
    // from the attached files.
    return {};
}

// Source 0 is the main file and source i is m_archives[i - 1]; Schema, Columns and NotHeldBefore
// share that numbering. Writes go to main only, and a row held only by an attached file is copied
// into main before it changes. Prepared statements live in local scopes, so none outlives the call
// that made it.
class CSqliteLogStore final : public ILogStore {
    // A read-only store file shown beside this one.
    struct ARCHIVE {
        // The name given in ATTACH, such as "aside1". It is made here from a counter and so can be
        // pasted into SQL text.
        std::string schema;
        std::string path;
        std::string columns;  // kColumns as this file can give them
        // False when at least one status column is missing, in which case kOpenAlarm cannot be
        // used on this file.
        bool statusColumns = true;
    };
    static constexpr size_t kMaxArchives = 8;  // SQLite attaches at most ten by default

public:
    // Only notes the path and the mode; the file is touched first in Open.
    CSqliteLogStore(std::string path, bool reader) : m_path(std::move(path)), m_reader(reader) {}
    ~CSqliteLogStore() override {
        // sqlite3_close refuses a connection that still has unfinalized statements, which is why
        // every CStmt is kept local to a method.
        if (m_db) sqlite3_close(m_db);
    }

    bool Open(STOREERROR& error) override {
        if (m_db) return true;
        if (m_reader) return OpenReader(error);
        // SQLITE_OPEN_URI is needed for later attachments too: it lets ATTACH on this connection
        // understand the "file:...?mode=ro" addresses built in AttachReadOnly. SQLITE_OPEN_NOMUTEX
        // drops SQLite's own locking of the connection, so the one-thread-at-a-time rule has to be
        // kept by the caller.
        int rc = sqlite3_open_v2(
            m_path.c_str(), &m_db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
        if (rc != SQLITE_OK) return Fail(rc, error);
        // A lock another program holds is waited for a moment, never for ever.
        sqlite3_busy_timeout(m_db, 2000);
        // With a write-ahead log, a reader of the same file can go on reading while this store
        // writes, and the writer does not wait for it.
        if (!Exec("PRAGMA journal_mode=WAL;", error)) return false;
        // In write-ahead mode this skips the disk sync at each commit. A power cut can lose the
        // last commits, but the file stays consistent.
        if (!Exec("PRAGMA synchronous=NORMAL;", error)) return false;
        // One transaction: the tables, columns and indexes go into the write-ahead log once,
        // not once per statement (a new file near a size limit still takes its first rows).
        if (!Exec("BEGIN IMMEDIATE;", error)) return false;
        // The short circuit matters: COMMIT runs only when the whole schema went in, and otherwise
        // the rollback leaves the file as it was.
        if (!MakeSchema(error) || !Exec("COMMIT;", error)) {
            // Called directly and not through Exec, so that a failing ROLLBACK cannot overwrite
            // the reason already stored in error.
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
            return false;
        }
        // A damaged page anywhere is found now, not when the operator scrolls to it.
        CStmt check(m_db, "PRAGMA quick_check;");
        // quick_check answers with one row reading "ok", or with rows that describe the damage.
        // Only the first row is read, which is enough to tell the two apart and to give a message.
        if (!check.Ok()) return Fail(check.Rc(), error);
        rc = check.Step();
        if (rc != SQLITE_ROW) return Fail(rc, error);
        if (ColText(*check, 0) != "ok") {
            error = {StoreFault::corrupt, "the log store is damaged: " + ColText(*check, 0)};
            return false;
        }
        // Comes last because the list of attached files lives in the meta table, which must exist
        // and have passed the check. Its failures do not fail Open: a store without its older
        // files is still usable.
        ReattachRemembered();
        return true;
    }

    // Writes the batch as a unit: the first failure rolls everything back, so rows, figures,
    // journal and outbox cannot drift apart. Each operation either binds one statement and leaves
    // it in st for the common step near the end of the loop, or runs its own sequence and sets rc.
    // An operation whose key matches no row is not an error, since an UPDATE of nothing also ends
    // in SQLITE_DONE.
    bool Apply(const std::vector<STOREOP>& ops, STOREERROR& error) override {
        if (!m_db || m_reader) return Fail(m_db ? SQLITE_READONLY : SQLITE_MISUSE, error);
        // Takes the write lock at the start, so waiting for another program happens here. A plain
        // BEGIN would get it only at the first write, after reads had been made, and SQLite can
        // then refuse the upgrade without waiting.
        if (!Exec("BEGIN IMMEDIATE;", error)) return false;
        // On a known key, category, host, log id, device, point, plate and the details of an
        // earlier acknowledgement stay as they were, because the SET list leaves them out. An
        // empty photo path does not erase a stored one. received_ms moves only together with a new
        // id, so a plain repeat keeps its first time.
        CStmt upsert(
            m_db,
            "INSERT INTO logs(id, key, category, host, log_id, received_ms, time, server, address,"
            " place, subject, message, card, alarm, device_id, point_id, playback, snapshot, photo_path,"
            " plate, ack_state, ack_user, ack_ms, ack_note, alarm_kind, alarm_bit, device_guid, active,"
            " code, shelved_until_ms, shelved_by, shelved_reason)"
            " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,"
            "?23,?24,?25,?26,?27,?28,?29,?30,?31,?32)"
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
            " device_guid=excluded.device_guid, active=excluded.active, code=excluded.code,"
            // A repeat leaves a shelved alarm shelved unless it says otherwise.
            " shelved_until_ms=CASE WHEN excluded.shelved_until_ms<>0 THEN excluded.shelved_until_ms"
            " ELSE shelved_until_ms END,"
            " shelved_by=CASE WHEN excluded.shelved_until_ms<>0 THEN excluded.shelved_by ELSE shelved_by END,"
            " shelved_reason=CASE WHEN excluded.shelved_until_ms<>0 THEN excluded.shelved_reason"
            " ELSE shelved_reason END;");
        CStmt photo(m_db, "UPDATE logs SET photo_path=?2 WHERE key=?1;");
        CStmt plate(m_db, "UPDATE logs SET plate=?2 WHERE key=?1;");
        // Only alarm rows can be acknowledged. Setting ack_state to 2 takes a log alarm out of
        // kOpenAlarm, which looks for 1; a status alarm stays open while it is still active.
        CStmt ack(
            m_db,
            "UPDATE logs SET ack_state=2, ack_user=?2, ack_ms=?3, ack_note=?4 WHERE key=?1 AND alarm<>0;");
        CStmt action(
            m_db,
            "INSERT INTO actions(user, event_code, seconds, ms, message, target, text3, text4, text5)"
            " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9);");
        // Only a change counts as a raise in the figures; a row already in that state is left.
        CStmt reactivate(m_db,
                         "UPDATE logs SET ack_state=1, active=1 WHERE key=?1 AND alarm<>0 AND (ack_state<>1 "
                         "OR active=0);");
        // A shelving this desk has not sent yet is newer than what the shared store holds.
        CStmt shared(m_db,
                     "UPDATE logs SET ack_state=?2, ack_user=?3, ack_ms=?4, ack_note=?5, active=?6,"
                     " shelved_until_ms=CASE WHEN p.n THEN shelved_until_ms ELSE ?7 END,"
                     " shelved_by=CASE WHEN p.n THEN shelved_by ELSE ?8 END,"
                     " shelved_reason=CASE WHEN p.n THEN shelved_reason ELSE ?9 END"
                     // The row's own shelvings, or its door's, still to be sent.
                     " FROM (SELECT EXISTS(SELECT 1 FROM outbox o WHERE o.key=?1 AND o.kind IN (7,8))"
                     " OR EXISTS(SELECT 1 FROM logs l JOIN outbox o ON o.key=l.host||'/'||l.device_id||'/'||l.point_id"
                     " WHERE l.key=?1 AND o.kind IN (9,10)) AS n) p"
                     " WHERE key=?1;");
        // Only status alarms have a condition that can end, so a log alarm, with alarm_kind 0, is
        // left untouched. ack_state does not change either: an unacknowledged alarm that returned
        // to normal stays open.
        CStmt returned(m_db, "UPDATE logs SET active=0 WHERE key=?1 AND alarm<>0 AND alarm_kind<>0;");
        // seq is left out so that SQLite numbers the entry, and the entries then keep the order in
        // which the operations were applied.
        CStmt outbox(m_db,
                     "INSERT INTO outbox(kind, key, action_id, user, ms, note, until_ms) "
                     "VALUES(?1,?2,?3,?4,?5,?6,?7);");
        // The before lambda reads these columns by position, 0 to 10, so the two must be changed
        // together.
        CStmt peek(
            m_db,
            "SELECT alarm, ack_state, active, alarm_kind, category, host, device_id, point_id, server, place,"
            " received_ms FROM logs WHERE key=?1;");
        CStmt bucket(m_db,
                     "INSERT INTO alarm_buckets(bucket, raised) VALUES(?1, 1)"
                     " ON CONFLICT(bucket) DO UPDATE SET raised=raised+1;");
        // The name and server are overwritten at every raise, so within a day the latest name
        // stands, while another day's row keeps the name it had then.
        CStmt source(
            m_db,
            "INSERT INTO alarm_sources(day, source_key, source_name, server, raised) VALUES(?1,?2,?3,?4,1)"
            " ON CONFLICT(day, source_key) DO UPDATE SET raised=raised+1, source_name=excluded.source_name,"
            " server=excluded.server;");
        CStmt ackHist(m_db,
                      "INSERT INTO ack_hist(day, bucket, n) VALUES(?1,?2,1)"
                      " ON CONFLICT(day, bucket) DO UPDATE SET n=n+1;");
        CStmt journal(m_db, "INSERT INTO journal(key, user, ms, text) VALUES(?1,?2,?3,?4);");
        // The number of rows this changes tells the shelve branch whether the alarm exists here.
        CStmt shelve(m_db,
                     "UPDATE logs SET shelved_until_ms=?3, shelved_by=?2, shelved_reason=?4 WHERE key=?1 AND "
                     "alarm<>0;");
        CStmt unshelve(m_db,
                       "UPDATE logs SET shelved_until_ms=0, shelved_by='', shelved_reason='' WHERE key=?1;");
        CStmt endShelving(m_db, "UPDATE shelvings SET ended_ms=?2 WHERE key=?1 AND ended_ms=0;");
        CStmt shelving(m_db,
                       "INSERT INTO shelvings(key, user, ms, until_ms, reason) VALUES(?1,?2,?3,?4,?5);");
        // Finds the running shelf's id for the outbox entry. It must run before endDoor, which
        // sets ended_ms and so hides the row from this query.
        CStmt doorRunning(
            m_db,
            "SELECT id FROM door_shelves WHERE host=?1 AND device=?2 AND point=?3 AND ended_ms=0"
            " ORDER BY id DESC LIMIT 1;");
        CStmt endDoor(
            m_db,
            "UPDATE door_shelves SET ended_ms=?4 WHERE host=?1 AND device=?2 AND point=?3 AND ended_ms=0;");
        // Serves both this desk's shelves and those learned from the shared store. The last value
        // is the shared flag, and ReportData leaves out rows where it is 1.
        CStmt door(m_db,
                   "INSERT INTO door_shelves(host, device, point, place, server, user, ms, until_ms, reason, "
                   "ended_ms,"
                   " shared) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11);");
        // A shelf has no common id between desks, so it is recognised by its door, its start time
        // and its user. This also catches a shelf made here when it comes back from the shared
        // store, which would otherwise be stored twice.
        CStmt sharedDoorKnown(
            m_db,
            "SELECT id FROM door_shelves WHERE host=?1 AND device=?2 AND point=?3 AND ms=?4 AND"
            " user=?5;");
        CStmt sharedDoorEnd(m_db, "UPDATE door_shelves SET ended_ms=?2 WHERE id=?1 AND ended_ms=0;");
        // Closes running shelves that began before the given time. One that began later stays, so
        // an older shelf arriving late cannot end a newer one.
        CStmt endDoorBefore(m_db,
                            "UPDATE door_shelves SET ended_ms=?4 WHERE host=?1 AND device=?2 AND point=?3 AND"
                            " ended_ms=0 AND ms<?4;");
        // Only alarms open at this moment are marked; closed rows of the door keep their state.
        // Alarms that arrive while the shelf runs are marked by doorNew.
        const std::string doorShelveSql = std::string(
                                              "UPDATE logs SET shelved_until_ms=?4, shelved_by=?5,"
                                              " shelved_reason=?6 WHERE ") +
                                          kOpenAlarm + " AND " + kDoorIs + " AND " + kDoorRow + ";";
        CStmt doorRows(m_db, doorShelveSql.c_str());
        // Clears each shelved row of the door, open or not, including one that an operator had
        // shelved singly.
        const std::string doorUnshelveSql = std::string(
                                                "UPDATE logs SET shelved_until_ms=0, shelved_by='',"
                                                " shelved_reason='' WHERE shelved_until_ms<>0 AND ") +
                                            kDoorIs + " AND " + kDoorRow + ";";
        CStmt doorRowsOff(m_db, doorUnshelveSql.c_str());
        // A new alarm of a shelved door arrives shelved.
        CStmt doorNew(
            m_db,
            "UPDATE logs SET shelved_until_ms=d.until_ms, shelved_by=d.user, shelved_reason=d.reason"
            " FROM (SELECT until_ms, user, reason FROM door_shelves WHERE host=?2 AND device=?3 AND"
            " point=?4 AND ended_ms=0 AND until_ms>?5 ORDER BY id DESC LIMIT 1) d"
            " WHERE key=?1 AND alarm<>0 AND shelved_until_ms=0;");
        // All statements are checked before the first operation runs, so a file whose tables do
        // not fit is refused as a whole and not halfway through the batch.
        for (CStmt* st : {&upsert,      &photo,           &plate,         &ack,           &action,
                          &reactivate,  &shared,          &returned,      &outbox,        &peek,
                          &bucket,      &source,          &ackHist,       &journal,       &shelve,
                          &unshelve,    &endShelving,     &shelving,      &doorRunning,   &endDoor,
                          &door,        &sharedDoorKnown, &sharedDoorEnd, &endDoorBefore, &doorRows,
                          &doorRowsOff, &doorNew})
            if (!st->Ok()) return Rollback(st->Rc(), error);
        // What a row was before the change: whether it enters as an unacknowledged alarm now.
        struct BEFORE {
            // The defaults stand for a key that is not in the table. With found false, the upsert
            // branch treats the alarm as new.
            bool found = false, alarm = false, active = false;
            AckState ack = AckState::none;
            int32_t alarmKind = 0, deviceId = -1, pointId = -1;
            Category category = Category::none;
            std::string host, server, place;
            int64_t receivedMs = 0;
        };
        // Reads the row's present state, so its place in a branch matters. The upsert and
        // acknowledgement branches call it before their write, because afterwards the old state is
        // gone; the reactivate branch calls it after the write, since it needs only the row's
        // identity for the figures.
        auto before = [&](const std::string& key) {
            BEFORE b;
            peek.Text(1, key);
            if (peek.Step() == SQLITE_ROW) {
                sqlite3_stmt* q = *peek;
                b.found = true;
                b.alarm = sqlite3_column_int(q, 0) != 0;
                b.ack = AckState(sqlite3_column_int(q, 1));
                b.active = sqlite3_column_int(q, 2) != 0;
                b.alarmKind = sqlite3_column_int(q, 3);
                b.category = Category(sqlite3_column_int(q, 4));
                b.host = ColText(q, 5);
                b.deviceId = sqlite3_column_int(q, 6);
                b.pointId = sqlite3_column_int(q, 7);
                b.server = ColText(q, 8);
                b.place = ColText(q, 9);
                b.receivedMs = sqlite3_column_int64(q, 10);
            }
            peek.Reset();
            return b;
        };
        // Runs a statement once and makes it ready for the next operation. The result code is
        // taken before the reset and a finished write gives SQLITE_DONE, so callers compare
        // against that and not SQLITE_OK.
        auto step = [&](CStmt& st) {
            const int rc = st.Step();
            st.Reset();
            return rc;
        };
        // One alarm raised at ms, in the 10-minute buckets and its source's day.
        auto raised = [&](const std::string& key, const std::string& host, Category category,
                          int32_t alarmKind, int32_t deviceId, int32_t pointId, const std::string& server,
                          const std::string& place, int64_t ms) {
            // A raise at 1,200,500 ms falls in bucket 2, which covers 1,200,000 up to but not
            // including 1,800,000. ReportData multiplies the bucket by the same 600000 to get its
            // start back.
            bucket.Int(1, FloorDiv(ms, 600000));
            int rc = step(bucket);
            if (rc != SQLITE_DONE) return rc;
            const bool isDoor = NamesDoor(category, alarmKind, deviceId, pointId);
            source.Int(1, FloorDiv(ms, 86400000));
            // A door's raises are added up under host/device/point, the same form DoorSourceKey
            // makes, whichever kind of row raised them. Other alarms are counted under their own
            // row key.
            source.Text(2,
                        isDoor ? host + "/" + std::to_string(deviceId) + "/" + std::to_string(pointId) : key);
            source.Text(3, SourceName(server, place));
            source.Text(4, server);
            return step(source);
        };
        // Fills ?1 to ?3 for the statements about a door; what is bound after it starts at ?4.
        auto bindDoor = [](CStmt& st, const kyl::GUID& host, int32_t deviceId, int32_t pointId) {
            st.Text(1, kyl::GuidToString(host));
            st.Int(2, deviceId);
            st.Int(3, pointId);
        };
        // A row only an attached file holds is copied here before it changes, so the change
        // (an acknowledgement, a photo) lasts and the row keeps its history.
        std::vector<std::unique_ptr<CStmt>> adopt;
        // A statement that cannot be prepared, for instance because a file is damaged, is kept and
        // skipped later through Ok, so one bad attached file does not stop writing.
        for (const ARCHIVE& a : m_archives)
            adopt.push_back(std::make_unique<CStmt>(m_db, AdoptSql(a).c_str()));
        for (const STOREOP& op : ops) {
            // Left non-null, st is run by the common step after the branches. A branch that has
            // already run its statement sets it back to null, or the same change would be made
            // twice.
            CStmt* st = nullptr;
            // Stays -1 for what came from the shared store, OPSHARED and OPSHAREDDOOR. Without a
            // kind no outbox entry is written, so a change received from there is not sent back.
            int kind = -1;
            std::string key;
            int64_t outboxRef = 0;
            if (!adopt.empty()) {
                const std::string touched = TouchedKey(op);
                for (auto& c : adopt) {
                    if (touched.empty() || !c->Ok()) continue;
                    c->Text(1, touched);
                    // INSERT OR IGNORE copies the row only if main does not hold the key yet, so
                    // the first attached file that has it wins and later ones add nothing. A
                    // non-zero sqlite3_get_autocommit after a failure means SQLite has already
                    // rolled the transaction back by itself; the batch cannot go on then, whatever
                    // the fault.
                    const int crc = c->Step();
                    c->Reset();
                    // A damaged attached file only loses its row; a failed write is the batch's.
                    if (crc != SQLITE_DONE && (sqlite3_get_autocommit(m_db) || FaultOf(crc) == StoreFault::full))
                        return Rollback(crc, error);
                }
            }
            int rc = SQLITE_DONE;
            if (const auto* u = std::get_if<OPUPSERT>(&op)) {
                const LOGROW& r = u->row;
                key = RowKey(r);
                BEFORE b;
                // The earlier state matters only for counting raises, so the extra read is spared
                // for plain log rows.
                if (r.alarm) b = before(key);
                st = &upsert;
                st->Int(1, r.rowId);
                st->Text(2, key);
                st->Int(3, int(r.category));
                st->Text(4, kyl::GuidToString(r.host));
                st->Int(5, r.logId);
                st->Int(6, r.receivedMs);
                st->Text(7, r.time);
                st->Text(8, r.server);
                st->Text(9, r.address);
                st->Text(10, r.place);
                st->Text(11, r.subject);
                st->Text(12, r.message);
                st->Text(13, r.card);
                st->Int(14, r.alarm ? 1 : 0);
                st->Int(15, r.deviceId);
                st->Int(16, r.pointId);
                st->Text(17, r.playback);
                st->Text(18, r.snapshot);
                st->Text(19, r.photoPath);
                st->Blob(20, r.plate);
                st->Int(21, int(r.ack));
                st->Text(22, r.ackUser);
                st->Int(23, r.ackMs);
                st->Text(24, r.ackNote);
                st->Int(25, r.alarmKind);
                st->Int(26, r.alarmBit);
                // The device GUID is stored only for a status alarm that has one, otherwise as
                // empty text, which is also the default older rows get.
                st->Text(27, r.alarmKind != 0 && r.deviceGuid != kyl::GUID{} ? kyl::GuidToString(r.deviceGuid)
                                                                             : std::string());
                st->Int(28, r.active ? 1 : 0);
                st->Int(29, r.code);
                st->Int(30, r.shelvedUntilMs);
                // User and reason are written only with a shelving time, so the three columns are
                // either all in use or all cleared.
                st->Text(31, r.shelvedUntilMs != 0 ? r.shelvedBy : std::string());
                st->Text(32, r.shelvedUntilMs != 0 ? r.shelvedReason : std::string());
                // Run here and not at the end of the loop, because the raise figures and the
                // door's shelf both build on the row being in place.
                rc = step(*st);
                st = nullptr;
                // A new alarm, or a known one that was acknowledged, had returned to normal or
                // was no alarm, enters unacknowledged now.
                const bool enters = r.alarm && (!b.found || !b.alarm || b.ack != AckState::unacknowledged ||
                                                (b.alarmKind != 0 && !b.active));
                // An alarm that is repeated while it is still unacknowledged and active does not
                // enter, so a chattering source adds one raise and not one per repeat. After an
                // acknowledgement the next repeat counts again.
                if (rc == SQLITE_DONE && enters)
                    rc = raised(key, kyl::GuidToString(r.host), r.category, r.alarmKind, r.deviceId,
                                r.pointId, r.server, r.place, r.receivedMs);
                if (rc == SQLITE_DONE && r.alarm && r.shelvedUntilMs == 0 &&
                    NamesDoor(r.category, r.alarmKind, r.deviceId, r.pointId)) {
                    doorNew.Text(1, key);
                    doorNew.Text(2, kyl::GuidToString(r.host));
                    doorNew.Int(3, r.deviceId);
                    doorNew.Int(4, r.pointId);
                    // The shelf is measured against the time the row was received and not against
                    // the clock. A row received at 5000 is not shelved by a shelf that ran until
                    // 4000, even if that shelf was never marked as ended.
                    doorNew.Int(5, r.receivedMs);
                    rc = step(doorNew);
                }
                kind = kOutUpsert;
            } else if (const auto* p = std::get_if<OPPHOTO>(&op)) {
                st = &photo;
                st->Text(1, p->key);
                st->Text(2, p->path);
                kind = kOutPhoto;
                key = p->key;
            } else if (const auto* pl = std::get_if<OPPLATE>(&op)) {
                st = &plate;
                st->Text(1, pl->key);
                st->Blob(2, pl->jpeg);
                kind = kOutPlate;
                key = pl->key;
            } else if (const auto* a = std::get_if<OPACK>(&op)) {
                // Read before the update: afterwards the row would look acknowledged and the delay
                // could no longer be counted.
                const BEFORE b = before(a->key);
                st = &ack;
                st->Text(1, a->key);
                st->Text(2, a->user);
                st->Int(3, a->ms);
                st->Text(4, a->note);
                rc = step(*st);
                st = nullptr;
                // Only the step from unacknowledged to acknowledged goes into the histogram. A
                // second acknowledgement still replaces user, time and note on the row, but adds
                // no delay.
                if (rc == SQLITE_DONE && b.found && b.alarm && b.ack == AckState::unacknowledged) {
                    ackHist.Int(1, FloorDiv(a->ms, 86400000));
                    // The acknowledgement time may lie before the received time when the two come
                    // from different clocks. Received at 5000 and acknowledged at 4000 counts as a
                    // delay of 0, not -1000.
                    ackHist.Int(2, kylalarm::AckBucketOf(std::max<int64_t>(0, a->ms - b.receivedMs)));
                    rc = step(ackHist);
                }
                // The single note stays what peers read; the journal keeps every one.
                if (rc == SQLITE_DONE && b.found && !a->note.empty()) {
                    journal.Text(1, a->key);
                    journal.Text(2, a->user);
                    journal.Int(3, a->ms);
                    journal.Text(4, a->note);
                    rc = step(journal);
                }
                kind = kOutAck;
                key = a->key;
            } else if (const auto* ac = std::get_if<OPACTION>(&op)) {
                const ACTIONROW& x = ac->action;
                st = &action;
                st->Text(1, x.user);
                st->Int(2, x.eventCode);
                st->Int(3, x.seconds);
                st->Int(4, x.milliseconds);
                st->Text(5, x.message);
                st->Text(6, x.target);
                st->Text(7, x.text3);
                st->Text(8, x.text4);
                st->Text(9, x.text5);
                rc = step(*st);
                st = nullptr;
                // Must be read before the outbox INSERT below, which sets the connection's last
                // row id anew. The outbox entry uses this id to find the action when it is sent.
                outboxRef = sqlite3_last_insert_rowid(m_db);
                kind = kOutAction;
            } else if (const auto* re = std::get_if<OPREACTIVATE>(&op)) {
                reactivate.Text(1, re->key);
                rc = step(reactivate);
                // sqlite3_changes reports the latest finished write, so it is asked straight after
                // it. Zero means that the row is unknown, is no alarm, or was already open and
                // active; no raise is counted then.
                if (rc == SQLITE_DONE && sqlite3_changes(m_db) > 0) {
                    // The op carries no time: the alarm is raised as it is written.
                    const BEFORE b = before(re->key);
                    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count();
                    rc = raised(re->key, b.host, b.category, b.alarmKind, b.deviceId, b.pointId, b.server,
                                b.place, now);
                }
                kind = kOutReactivate;
                key = re->key;
            } else if (const auto* sh = std::get_if<OPSHARED>(&op)) {
                st = &shared;
                st->Text(1, sh->key);
                st->Int(2, int(sh->ack));
                st->Text(3, sh->user);
                st->Int(4, sh->ms);
                st->Text(5, sh->note);
                st->Int(6, sh->active ? 1 : 0);
                st->Int(7, sh->shelvedUntilMs);
                st->Text(8, sh->shelvedUntilMs != 0 ? sh->shelvedBy : std::string());
                st->Text(9, sh->shelvedUntilMs != 0 ? sh->shelvedReason : std::string());
            } else if (const auto* rt = std::get_if<OPRETURNED>(&op)) {
                st = &returned;
                st->Text(1, rt->key);
                kind = kOutReturned;
                key = rt->key;
            } else if (const auto* sv = std::get_if<OPSHELVE>(&op)) {
                shelve.Text(1, sv->key);
                shelve.Text(2, sv->user);
                shelve.Int(3, sv->untilMs);
                shelve.Text(4, sv->reason);
                rc = step(shelve);
                // Kept in a variable because the statements that follow overwrite the change
                // count. Without a matching alarm no shelving is recorded here, while the
                // operation is still passed on through the outbox.
                const bool found = sqlite3_changes(m_db) > 0;
                if (rc == SQLITE_DONE && found) {
                    // An earlier shelving of the same alarm ends at the moment the new one begins.
                    // That keeps one running entry per key, and no minute is counted twice in the
                    // report.
                    endShelving.Text(1, sv->key);
                    endShelving.Int(2, sv->ms);
                    rc = step(endShelving);
                }
                if (rc == SQLITE_DONE && found) {
                    shelving.Text(1, sv->key);
                    shelving.Text(2, sv->user);
                    shelving.Int(3, sv->ms);
                    shelving.Int(4, sv->untilMs);
                    shelving.Text(5, sv->reason);
                    rc = step(shelving);
                }
                kind = kOutShelve;
                key = sv->key;
            } else if (const auto* us = std::get_if<OPUNSHELVE>(&op)) {
                unshelve.Text(1, us->key);
                rc = step(unshelve);
                if (rc == SQLITE_DONE) {
                    // Runs whether or not the alarm was shelved; with nothing running it changes
                    // no row. The entry itself stays in the table for the report.
                    endShelving.Text(1, us->key);
                    endShelving.Int(2, us->ms);
                    rc = step(endShelving);
                }
                kind = kOutUnshelve;
                key = us->key;
            } else if (const auto* ds = std::get_if<OPDOORSHELVE>(&op)) {
                // The old shelf has to be closed before the new one is inserted: endDoor closes
                // every running shelf of the door and would close the new one as well.
                bindDoor(endDoor, ds->host, ds->deviceId, ds->pointId);
                endDoor.Int(4, ds->ms);
                rc = step(endDoor);
                if (rc == SQLITE_DONE) {
                    bindDoor(door, ds->host, ds->deviceId, ds->pointId);
                    door.Text(4, ds->place);
                    door.Text(5, ds->server);
                    door.Text(6, ds->user);
                    door.Int(7, ds->ms);
                    door.Int(8, ds->untilMs);
                    door.Text(9, ds->reason);
                    door.Int(10, 0);
                    door.Int(11, 0);
                    rc = step(door);
                    // Points the outbox entry at the shelf just stored, from which ReadOutbox
                    // later takes place, user, times and reason.
                    outboxRef = sqlite3_last_insert_rowid(m_db);
                }
                if (rc == SQLITE_DONE) {
                    bindDoor(doorRows, ds->host, ds->deviceId, ds->pointId);
                    doorRows.Int(4, ds->untilMs);
                    doorRows.Text(5, ds->user);
                    doorRows.Text(6, ds->reason);
                    rc = step(doorRows);
                }
                kind = kOutDoorShelve;
                key = DoorSourceKey(ds->host, ds->deviceId, ds->pointId);
            } else if (const auto* du = std::get_if<OPDOORUNSHELVE>(&op)) {
                bindDoor(doorRunning, du->host, du->deviceId, du->pointId);
                // With no shelf running the reference stays 0. The unshelve is still recorded and
                // sent, and it finds its door through the key.
                if (doorRunning.Step() == SQLITE_ROW) outboxRef = sqlite3_column_int64(*doorRunning, 0);
                doorRunning.Reset();
                bindDoor(endDoor, du->host, du->deviceId, du->pointId);
                endDoor.Int(4, du->ms);
                rc = step(endDoor);
                if (rc == SQLITE_DONE) {
                    bindDoor(doorRowsOff, du->host, du->deviceId, du->pointId);
                    rc = step(doorRowsOff);
                }
                kind = kOutDoorUnshelve;
                key = DoorSourceKey(du->host, du->deviceId, du->pointId);
            } else if (const auto* n = std::get_if<OPNOTE>(&op)) {
                journal.Text(1, n->key);
                journal.Text(2, n->user);
                journal.Int(3, n->ms);
                journal.Text(4, n->text);
                rc = step(journal);
                kind = kOutNote;
                key = n->key;
            } else if (const auto* sd = std::get_if<OPSHAREDDOOR>(&op)) {
                // Updates only the table of door shelves. The alarm rows are left alone here;
                // their shelving arrives with OPSHARED, or through doorNew when an alarm is
                // raised.
                const DOORSHELF& d = sd->shelf;
                bindDoor(sharedDoorKnown, d.host, d.deviceId, d.pointId);
                sharedDoorKnown.Int(4, d.ms);
                sharedDoorKnown.Text(5, d.user);
                // SQLite gives automatic ids from 1 upwards, so 0 can stand for not known.
                int64_t known = 0;
                if (sharedDoorKnown.Step() == SQLITE_ROW) known = sqlite3_column_int64(*sharedDoorKnown, 0);
                sharedDoorKnown.Reset();
                if (known != 0) {
                    // A known shelf that is still running needs nothing. When it has ended, the
                    // end is written once, because sharedDoorEnd matches only rows whose ended_ms
                    // is still 0.
                    if (d.endedMs != 0) {
                        sharedDoorEnd.Int(1, known);
                        sharedDoorEnd.Int(2, d.endedMs);
                        rc = step(sharedDoorEnd);
                    }
                } else {
                    // Only a running shelf replaces the older ones. One that reaches this desk
                    // already ended is stored as history and must not close a shelf that is
                    // running now.
                    if (d.endedMs == 0) {
                        bindDoor(endDoorBefore, d.host, d.deviceId, d.pointId);
                        endDoorBefore.Int(4, d.ms);
                        rc = step(endDoorBefore);
                    }
                    if (rc == SQLITE_DONE) {
                        bindDoor(door, d.host, d.deviceId, d.pointId);
                        door.Text(4, d.place);
                        door.Text(5, d.server);
                        door.Text(6, d.user);
                        door.Int(7, d.ms);
                        door.Int(8, d.untilMs);
                        door.Text(9, d.reason);
                        door.Int(10, d.endedMs);
                        door.Int(11, 1);
                        rc = step(door);
                    }
                }
            }
            if (st) rc = step(*st);
            if (rc != SQLITE_DONE) return Rollback(rc, error);
            // The entry is written in the same transaction as the change itself, so a change
            // cannot be stored without being queued, nor queued without being stored.
            if (m_outbox && kind >= 0) {
                outbox.Int(1, kind);
                outbox.Text(2, key);
                outbox.Int(3, outboxRef);
                std::string user, note;
                int64_t ms = 0, untilMs = 0;
                // Only operations whose details might be gone or changed by the time of sending
                // copy them into the entry. Rows, photos, plates, actions and new door shelves are
                // read from their own tables through the key or the reference.
                if (const auto* a = std::get_if<OPACK>(&op)) {
                    user = a->user, ms = a->ms, note = a->note;
                } else if (const auto* sv = std::get_if<OPSHELVE>(&op)) {
                    user = sv->user, ms = sv->ms, note = sv->reason, untilMs = sv->untilMs;
                } else if (const auto* us = std::get_if<OPUNSHELVE>(&op)) {
                    user = us->user, ms = us->ms, note = us->reason;
                } else if (const auto* du = std::get_if<OPDOORUNSHELVE>(&op)) {
                    user = du->user, ms = du->ms, note = du->reason;
                } else if (const auto* n = std::get_if<OPNOTE>(&op)) {
                    user = n->user, ms = n->ms, note = n->text;
                }
                outbox.Text(4, user);
                outbox.Int(5, ms);
                outbox.Text(6, note);
                outbox.Int(7, untilMs);
                const int orc = step(outbox);
                if (orc != SQLITE_DONE) return Rollback(orc, error);
            }
        }
        // A commit can still fail, for example on a full disk. The transaction may then remain
        // open and has to be rolled back, or the next BEGIN would fail.
        const int rc = sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Rollback(rc, error);
        return true;
    }

    bool LoadNewest(int limit, std::vector<LOGROW>& out) override {
        // The condition "1" lets every row through. A negative limit means no limit, both to
        // SQLite and to the cut at the end of Gather.
        return Gather("1", "LIMIT ?1", [&](CStmt& s) { s.Int(1, limit); }, limit, out);
    }

    bool LoadOlder(int64_t beforeRowId, int limit, std::vector<LOGROW>& out) override {
        // Parameters are numbered explicitly, so the condition can use ?2 while the tail, which
        // stands later in the SQL, uses ?1. The bound is exclusive: passing the last row's id
        // gives the next page without repeating that row.
        return Gather("id < ?2", "LIMIT ?1",
                      [&](CStmt& s) {
                          s.Int(1, limit);
                          s.Int(2, beforeRowId);
                      },
                      limit, out);
    }

    // Deletes by age, then by count, then what depended on the deleted rows. There is no
    // transaction around it, so each statement lasts by itself and a failure leaves the earlier
    // deletions in place. Only the main file is trimmed.
    bool Retain(int64_t oldestMs, int64_t maxRows, STOREERROR& error) override {
        if (!m_db) return Fail(SQLITE_MISUSE, error);
        // A reader must not change its file, so there is nothing to do and that counts as success.
        if (m_reader) return true;
        // A row the shared store has not taken yet stays until it has: the site's history
        // must not lose what a long outage kept on this desk only. An alarm nobody has
        // acknowledged, or whose condition is still there, stays however old: it is still
        // counted and shown.
        // A shelved alarm stays until it is unshelved (its time running out is an unshelve).
        static const std::string kKeepOpenAlarms =
            std::string(" AND NOT (") + kOpenAlarm + ") AND shelved_until_ms=0";
        CStmt byAge(m_db, (std::string("DELETE FROM logs WHERE received_ms < ?1") + kKeepOpenAlarms +
                           " AND NOT EXISTS (SELECT 1 FROM outbox o WHERE o.key=logs.key);")
                              .c_str());
        if (!byAge.Ok()) return Fail(byAge.Rc(), error);
        byAge.Int(1, oldestMs);
        int rc = byAge.Step();
        if (rc != SQLITE_DONE) return Fail(rc, error);
        // Zero or less means no limit on the number of rows.
        if (maxRows > 0) {
            // The subquery finds the newest row that is one too many. With ids 1 to 5 and maxRows
            // 3, skipping 5, 4 and 3 gives 2, so ids 1 and 2 go. With fewer rows it yields NULL,
            // the comparison is never true and nothing is deleted. Protected rows stay, so the
            // table can be longer than maxRows.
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
        // A journal goes with its row; the shelving history and the report's figures go with age.
        std::vector<std::string> prune = {
            "DELETE FROM journal WHERE NOT EXISTS (SELECT 1 FROM logs WHERE logs.key=journal.key);"};
        // Without an age limit the history and the figures are kept whole.
        if (oldestMs > 0) {
            const std::string ms = std::to_string(oldestMs);
            // ended_ms is 0 while a shelving runs, so the first test is needed: 0 lies before any
            // limit and running entries would go first.
            prune.push_back("DELETE FROM shelvings WHERE ended_ms<>0 AND ended_ms<" + ms + ";");
            prune.push_back("DELETE FROM door_shelves WHERE ended_ms<>0 AND ended_ms<" + ms + ";");
            // Integer division keeps the bucket in which the limit falls. For oldestMs 1,500,000
            // the result is 2, so buckets 0 and 1 go while bucket 2, starting at 1,200,000, stays.
            // The day figures below are trimmed in the same way.
            prune.push_back("DELETE FROM alarm_buckets WHERE bucket<" + std::to_string(oldestMs / 600000) +
                            ";");
            prune.push_back("DELETE FROM alarm_sources WHERE day<" + std::to_string(oldestMs / 86400000) +
                            ";");
            prune.push_back("DELETE FROM ack_hist WHERE day<" + std::to_string(oldestMs / 86400000) + ";");
        }
        for (const std::string& sql : prune)
            if (!Exec(sql.c_str(), error)) return false;
        return true;
    }

    // Entries come in the order they were written, by id, and not by their ms, which may come from
    // different clocks. Both acknowledgement notes and separate notes are found here.
    bool LoadJournal(const std::string& key, std::vector<JOURNALENTRY>& out) override {
        out.clear();
        if (!m_db) return false;
        CStmt s(m_db, "SELECT key, user, ms, text FROM journal WHERE key=?1 ORDER BY id;");
        if (!s.Ok()) return m_reader;  // a file from before the journal has none
        s.Text(1, key);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW)
            out.push_back({ColText(*s, 0), ColText(*s, 1), sqlite3_column_int64(*s, 2), ColText(*s, 3)});
        return rc == SQLITE_DONE;
    }

    // A shelf whose time has run out is left out even if nobody ended it, so the caller sees the
    // shelves in force at nowMs and not just the rows still marked as running.
    bool LoadDoorShelves(int64_t nowMs, std::vector<DOORSHELF>& out) override {
        out.clear();
        if (!m_db) return false;
        CStmt s(m_db,
                "SELECT host, device, point, place, server, user, ms, until_ms, reason, ended_ms FROM "
                "door_shelves"
                " WHERE ended_ms=0 AND until_ms>?1 ORDER BY id;");
        // A file made before this table existed can only be met by a reader, since a writable open
        // creates it. The reader then reports success with no shelves.
        if (!s.Ok()) return m_reader;
        s.Int(1, nowMs);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            DOORSHELF d;
            kyl::GuidFromString(ColText(*s, 0), d.host);
            d.deviceId = sqlite3_column_int(*s, 1);
            d.pointId = sqlite3_column_int(*s, 2);
            d.place = ColText(*s, 3);
            d.server = ColText(*s, 4);
            d.user = ColText(*s, 5);
            d.ms = sqlite3_column_int64(*s, 6);
            d.untilMs = sqlite3_column_int64(*s, 7);
            d.reason = ColText(*s, 8);
            d.endedMs = sqlite3_column_int64(*s, 9);
            out.push_back(std::move(d));
        }
        return rc == SQLITE_DONE;
    }

    // Fills the report from several independent queries, after which ok stops further ones at the
    // first failure. False means that out may be partly filled. Sources and the acknowledgement
    // histogram are stored per UTC day, so for them the period is widened to whole days, while the
    // shelving time is cut exactly.
    bool ReportData(int64_t fromMs, int64_t toMs, int64_t nowMs, int64_t standingMs,
                    kylalarm::REPORTDATA& out) override {
        out = kylalarm::REPORTDATA{};
        out.fromMs = fromMs;
        out.toMs = toMs;
        if (!m_db) return false;
        // The range is half open. From 90,000,000 to 180,000,000 ms gives firstDay 1 and endDay 3,
        // so days 1 and 2 are counted in full.
        const int64_t firstDay = FloorDiv(fromMs, 86400000), endDay = CeilDiv(toMs, 86400000);
        // A table a file does not have yet (made before the figures were kept) gives nothing;
        // a failed read of one it has fails the report.
        auto each = [&](const char* sql, const std::function<void(CStmt&)>& bind,
                        const std::function<void(sqlite3_stmt*)>& row) {
            CStmt s(m_db, sql);
            // Preparing fails when the table is missing. Only a reader may meet that, so for it
            // the part stays empty and the report goes on; for a writable store it is a failure.
            if (!s.Ok()) return m_reader;
            bind(s);
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) row(*s);
            return rc == SQLITE_DONE;
        };
        bool ok = each(
            "SELECT bucket, raised FROM alarm_buckets WHERE bucket>=?1 AND bucket<?2 ORDER BY bucket;",
            [&](CStmt& s) {
                // From 1,500,000 to 2,000,000 ms this asks for buckets 2 and 3: the first is
                // rounded down and the end, 3.33, is rounded up to 4 and excluded.
                s.Int(1, FloorDiv(fromMs, 600000));
                s.Int(2, CeilDiv(toMs, 600000));
            },
            [&](sqlite3_stmt* q) {
                out.per10Min.emplace_back(sqlite3_column_int64(q, 0) * 600000, sqlite3_column_int64(q, 1));
            });
        // Added up here: SQLite's grouping of a month of rows costs several times the reading.
        std::unordered_map<std::string, size_t> sourceAt;
        ok = ok && each(
                       "SELECT source_key, source_name, server, raised FROM alarm_sources WHERE day>=?1 AND day<?2"
                       " ORDER BY day;",
                       [&](CStmt& s) {
                           s.Int(1, firstDay);
                           s.Int(2, endDay);
                       },
                       [&](sqlite3_stmt* q) {
                           // sourceAt maps a key to its index in out.sources. The size taken
                           // before insertion is exactly the index the new entry gets on the next
                           // line; for a known key try_emplace changes nothing and gives the old
                           // index.
                           const auto [it, added] = sourceAt.try_emplace(ColText(q, 0), out.sources.size());
                           if (added) out.sources.push_back({it->first, {}, {}, 0});
                           auto& src = out.sources[it->second];
                           // The newest day's name: a door renamed is shown as it is called now.
                           src.sourceName = ColText(q, 1);
                           src.server = ColText(q, 2);
                           src.count += sqlite3_column_int64(q, 3);
                       });
        // Most raises first. Ties are settled by key, since without that their order could differ
        // from run to run.
        std::sort(out.sources.begin(), out.sources.end(), [](const auto& a, const auto& b) {
            return a.count != b.count ? a.count > b.count : a.sourceKey < b.sourceKey;
        });
        ok = ok && each(
                       "SELECT bucket, SUM(n) FROM ack_hist WHERE day>=?1 AND day<?2 GROUP BY bucket;",
                       [&](CStmt& s) {
                           s.Int(1, firstDay);
                           s.Int(2, endDay);
                       },
                       [&](sqlite3_stmt* q) {
                           const int b = sqlite3_column_int(q, 0);
                           // A bucket number outside the array is skipped, so a figure stored
                           // under another division of delays cannot write past its end.
                           if (b >= 0 && b < kylalarm::kAckBuckets)
                               out.ackHistogram[size_t(b)] += sqlite3_column_int64(q, 1);
                       });
        // Standing: a status alarm whose condition is still there, or a log alarm nobody has
        // acknowledged (it is active until then), raised more than standingMs ago. Read from
        // the open alarms' index (the unary plus keeps the planner off the time index, which
        // would walk nearly every row of the file).
        const std::string standing =
            std::string("SELECT server, place, message, received_ms FROM logs WHERE ") + kOpenAlarm +
            " AND ((alarm_kind<>0 AND active<>0) OR (alarm_kind=0 AND ack_state=1))"
            " AND +received_ms<?1;";
        // With nowMs 10,000,000 and standingMs 3,600,000, only alarms received before 6,400,000
        // are taken.
        ok = ok && each(
                       standing.c_str(), [&](CStmt& s) { s.Int(1, nowMs - standingMs); },
                       [&](sqlite3_stmt* q) {
                           out.standing.push_back(
                               {ColText(q, 0), ColText(q, 1), ColText(q, 2), sqlite3_column_int64(q, 3)});
                       });
        // Sorted here: an ORDER BY on the time would make the planner walk the time index.
        std::stable_sort(out.standing.begin(), out.standing.end(),
                         [](const auto& a, const auto& b) { return a.sinceMs < b.sinceMs; });
        // Shelving by operator: those begun in the period count; the time is what lies within it.
        std::map<std::string, kylalarm::REPORTDATA::SHELVING> byUser;
        // Adds one shelving to its operator. For a period of 1000 to 5000, a shelving from 500 to
        // 3000 that still runs at 9000 ends at 3000, the earliest bound; within is 3000 - 1000 =
        // 2000. It began before the period, so its time is added but count is not. Had it been
        // ended at 2000, the time would be 1000.
        auto shelved = [&](sqlite3_stmt* q) {
            const std::string user = ColText(q, 0);
            const int64_t ms = sqlite3_column_int64(q, 1), until = sqlite3_column_int64(q, 2),
                          ended = sqlite3_column_int64(q, 3);
            int64_t end = std::min(until, nowMs);
            if (ended != 0) end = std::min(end, ended);
            const int64_t within = std::min(end, toMs) - std::max(ms, fromMs);
            const bool begun = ms >= fromMs && ms < toMs;
            // Keeps an operator out of the list when neither the start nor any time lies in the
            // period. The SQL tests only until_ms, so a shelving ended early can still get this
            // far.
            if (!begun && within <= 0) return;
            auto& e = byUser[user];
            e.user = user;
            if (begun) ++e.count;
            if (within > 0) e.totalMs += within;
        };
        auto bindPeriod = [&](CStmt& s) {
            s.Int(1, fromMs);
            s.Int(2, toMs);
        };
        ok = ok && each(
                       "SELECT user, ms, until_ms, ended_ms FROM shelvings WHERE ms<?2 AND"
                       " (ms>=?1 OR until_ms>?1) ORDER BY id;",
                       bindPeriod, shelved);
        // Feeds the same map, so an operator's shelvings of single alarms and of doors end up in
        // one entry. Shelves from other desks are excluded by shared=0.
        ok = ok && each(
                       "SELECT user, ms, until_ms, ended_ms FROM door_shelves WHERE shared=0 AND ms<?2 AND"
                       " (ms>=?1 OR until_ms>?1) ORDER BY id;",
                       bindPeriod, shelved);
        // The map yields operators in name order, and the stable sort after it keeps that order
        // among equal counts.
        for (auto& [user, e] : byUser) out.shelving.push_back(std::move(e));
        std::stable_sort(out.shelving.begin(), out.shelving.end(),
                         [](const auto& a, const auto& b) { return a.count > b.count; });
        return ok;
    }

    // Covers the attached files too, because Gather merges rows of all sources by id: an id is
    // only newer than everything shown if it is above this maximum.
    int64_t MaxRowId() override {
        int64_t max = 0;
        for (size_t i = 0; i <= m_archives.size(); ++i)
            max = std::max(max, Scalar(("SELECT COALESCE(MAX(id), 0) FROM " + Schema(i) + ".logs;").c_str()));
        return max;
    }
    // Every row shown: this store's own and those only an attached file holds.
    int64_t RowCount() override {
        int64_t n = 0;
        // The alias x is required, since the clause from NotHeldBefore compares d.key with x.key.
        // It is what keeps a row copied into main from being counted a second time in its old
        // file.
        for (size_t i = 0; i <= m_archives.size(); ++i)
            n += Scalar(("SELECT COUNT(*) FROM " + Schema(i) + ".logs x WHERE 1" + NotHeldBefore(i) + ";").c_str());
        return n;
    }

    // Oldest first and from this store's own file only. A failure gives an empty or shorter list
    // without an error.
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

    // An in-memory store has no place on disk and says so with an empty string. Remember and
    // AdoptOutbox test for that, since neither makes sense for a store that will not exist after a
    // restart.
    std::string Location() const override { return m_path == ":memory:" ? std::string() : m_path; }

    // Each filter has a value that switches it off: an empty server or text, a negative category,
    // and 0 for the times and beforeRowId. The text is searched with instr, so % and _ match only
    // themselves, and the line feeds between the columns stop a match from running over from one
    // field into the next. SQLite's built-in lower folds ASCII letters only.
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

    // Returns rows in the order of the keys asked for, leaving out keys that no source holds. It
    // fails only when the main file cannot be queried.
    bool LoadKeys(const std::vector<std::string>& keys, std::vector<LOGROW>& out) override {
        out.clear();
        if (!m_db) return false;
        std::vector<std::unique_ptr<CStmt>> sources;
        // Sources are asked in the same order as in NotHeldBefore, so a row changed here is found
        // in main before its older state in an attached file. The inner loop stops at the first
        // hit for that reason.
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
        // The counter goes up with each attempt, also a failed one, so a name is not reused and
        // cannot clash with a schema that is still attached.
        const std::string schema = "aside" + std::to_string(++m_lastArchive);
        // An ordinary reader first. A file whose folder this program cannot write (or whose
        // disk is full) may have no write-ahead index to share; it is then read as it lies on
        // disk, without what its write-ahead log still holds.
        for (const char* extra : {"", "&immutable=1"}) {
            CStmt attach(m_db, ("ATTACH DATABASE ?1 AS " + schema + ";").c_str());
            if (!attach.Ok()) return Fail(attach.Rc(), error);
            // The address is bound as a value, so a quote in the path does no harm to the SQL. The
            // path is escaped first, or a question mark in it would start the parameters too
            // early.
            attach.Text(1, "file:" + UriPath(path) + "?mode=ro" + extra);
            int rc = attach.Step();
            if (rc == SQLITE_DONE) {
                // ATTACH alone can succeed without reading the file's contents. Asking for the
                // largest id forces the schema and the logs table to be read, and an aggregate
                // returns a row even for an empty table, so a result other than SQLITE_ROW means
                // the file is of no use.
                CStmt probe(m_db, ("SELECT COALESCE(MAX(id), 0) FROM " + schema + ".logs;").c_str());
                rc = probe.Ok() ? probe.Step() : probe.Rc();
                if (rc == SQLITE_ROW) {
                    // Only the first file attached hands over its unsent entries; the flag is
                    // taken before the push that would change the answer.
                    const bool first = m_archives.empty();
                    ARCHIVE a{schema, path, kColumns, true};
                    // Must come before the push: it replaces the preset column list with one that
                    // suits this file, and the list reads use that list from then on.
                    DescribeColumns(a);
                    m_archives.push_back(a);
                    Remember(path);
                    if (first) AdoptOutbox(m_archives.back());
                    return true;
                }
                // Taken before DETACH, because the message on the connection belongs to the latest
                // call and would be lost.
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

    // Affects only the batches applied after it. Entries already queued stay and can still be read
    // and dropped.
    bool SetOutbox(bool on, STOREERROR& error) override {
        if (!m_db) return Fail(SQLITE_MISUSE, error);
        m_outbox = on;
        return true;
    }

    // Rebuilds up to limit operations, oldest first, without removing them; they stay until
    // DropOutbox, so a failed sending can be repeated. A row is read as it is now: if it was
    // upserted twice since, both entries carry the same current content.
    bool ReadOutbox(int limit, std::vector<OUTBOXOP>& out) override {
        out.clear();
        if (!m_db) return false;
        CStmt s(
            m_db,
            "SELECT seq, kind, key, action_id, user, ms, note, until_ms FROM outbox ORDER BY seq LIMIT ?1;");
        CStmt door(m_db,
                   "SELECT host, device, point, place, server, user, ms, until_ms, reason FROM door_shelves"
                   " WHERE id=?1;");
        CStmt row(m_db, (std::string("SELECT ") + kColumns + " FROM logs WHERE key=?1;").c_str());
        CStmt act(m_db,
                  "SELECT user, event_code, seconds, ms, message, target, text3, text4, text5 FROM actions"
                  " WHERE id=?1;");
        if (!s.Ok() || !row.Ok() || !act.Ok() || !door.Ok()) return false;
        s.Int(1, limit);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            OUTBOXOP o;
            o.seq = sqlite3_column_int64(*s, 0);
            const int kind = sqlite3_column_int(*s, 1);
            const std::string key = ColText(*s, 2);
            bool found = true;
            // These three store only the key. The row is read once and the part that the kind
            // calls for is taken from it.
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
            } else if (kind == kOutShelve) {
                o.op = OPSHELVE{key, ColText(*s, 4), sqlite3_column_int64(*s, 5), sqlite3_column_int64(*s, 7),
                                ColText(*s, 6)};
            } else if (kind == kOutUnshelve) {
                o.op = OPUNSHELVE{key, ColText(*s, 4), sqlite3_column_int64(*s, 5), ColText(*s, 6)};
            } else if (kind == kOutNote) {
                o.op = OPNOTE{key, ColText(*s, 4), sqlite3_column_int64(*s, 5), ColText(*s, 6)};
            } else if (kind == kOutDoorShelve || kind == kOutDoorUnshelve) {
                // For an unshelve the reference may be 0, which matches no row. held is then false
                // and the place and server stay empty, while the door itself comes from the key.
                door.Int(1, sqlite3_column_int64(*s, 3));
                DOORSHELF d;
                const bool held = door.Step() == SQLITE_ROW;
                if (held) {
                    kyl::GuidFromString(ColText(*door, 0), d.host);
                    d.deviceId = sqlite3_column_int(*door, 1);
                    d.pointId = sqlite3_column_int(*door, 2);
                    d.place = ColText(*door, 3);
                    d.server = ColText(*door, 4);
                    d.user = ColText(*door, 5);
                    d.ms = sqlite3_column_int64(*door, 6);
                    d.untilMs = sqlite3_column_int64(*door, 7);
                    d.reason = ColText(*door, 8);
                }
                door.Reset();
                if (kind == kOutDoorShelve) {
                    // A shelf cannot be rebuilt without its row, so here a missing one turns the
                    // entry into an empty operation.
                    found = held;
                    if (found)
                        o.op = OPDOORSHELVE{d.host, d.deviceId, d.pointId, d.place, d.server,
                                            d.user, d.ms,       d.untilMs, d.reason};
                } else {
                    // The door is in the key, whether or not this desk held its shelf.
                    OPDOORUNSHELVE u;
                    found = DoorOfSourceKey(key, u.host, u.deviceId, u.pointId);
                    u.place = d.place;
                    u.server = d.server;
                    u.user = ColText(*s, 4);
                    u.ms = sqlite3_column_int64(*s, 5);
                    u.reason = ColText(*s, 6);
                    o.op = std::move(u);
                }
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

    // Inclusive: 12 removes 12 and everything before it. Retain spares rows that still have an
    // outbox entry, so this is also what allows old rows to be deleted.
    bool DropOutbox(int64_t uptoSeq) override {
        if (!m_db) return false;
        CStmt s(m_db, "DELETE FROM outbox WHERE seq<=?1;");
        if (!s.Ok()) return false;
        s.Int(1, uptoSeq);
        return s.Step() == SQLITE_DONE;
    }

    int64_t OutboxCount() override { return Scalar("SELECT COUNT(*) FROM outbox;"); }

    // Newest first and from the main file only. It looks at ack_state alone, so alarms that are
    // acknowledged but still active are not among them.
    std::vector<std::string> UnacknowledgedKeys(int limit) override {
        std::vector<std::string> out;
        if (!m_db) return out;
        CStmt s(m_db, "SELECT key FROM logs WHERE ack_state=1 ORDER BY id DESC LIMIT ?1;");
        if (!s.Ok()) return out;
        s.Int(1, limit);
        while (s.Step() == SQLITE_ROW) out.push_back(ColText(*s, 0));
        return out;
    }

    // Collects the open alarms source by source, each in id order, and does not sort across
    // sources. The main file must be readable to the end, while an attached file contributes
    // whatever can be read.
    bool LoadOpenAlarms(std::vector<LOGROW>& out) override {
        out.clear();
        if (!m_db) return false;
        for (size_t i = 0; i <= m_archives.size(); ++i) {
            // A file from before status alarms holds log alarms only.
            const bool status = i == 0 || m_archives[i - 1].statusColumns;
            // The count needs no pictures: a plate crop is never read here.
            std::string columns = Columns(i);
            // NULL takes the place of the column, so every later column keeps its position for
            // ReadRow. The seven characters replaced are the space, the word and the comma.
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
            if (i == 0 && !m_reader) {
                // A shelved alarm someone acknowledged meanwhile is still listed as shelved
                // until it is unshelved.
                const std::string more = "SELECT " + columns +
                                         " FROM main.logs x WHERE shelved_until_ms<>0 AND NOT (" +
                                         kOpenAlarm + ") ORDER BY id;";
                // The condition excludes what the first query already returned, so no row is
                // listed twice.
                CStmt sh(m_db, more.c_str());
                if (!sh.Ok()) return false;
                while ((rc = sh.Step()) == SQLITE_ROW) out.push_back(ReadRow(*sh));
                if (rc != SQLITE_DONE) return false;
            }
        }
        return true;
    }

    // The id is made once and then kept in the meta table, so the shared store recognises this
    // desk after a restart.
    std::string DeskId() override {
        if (!m_db) return {};
        {
            CStmt s(m_db, "SELECT value FROM meta WHERE name='desk';");
            if (s.Ok() && s.Step() == SQLITE_ROW) return ColText(*s, 0);
        }
        // A new store is a new desk to the shared store: its outbox numbers start again.
        std::random_device rd;
        // The pattern gives 8+4+4+4+12 digits and four hyphens, 36 characters and a terminator,
        // which fits.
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
    // Turns a result code into the caller's error and returns false in every case, so it can be
    // used directly in a return. It must be called before anything else touches the connection,
    // since sqlite3_errmsg describes the most recent call.
    bool Fail(int rc, STOREERROR& error) {
        error.fault = FaultOf(rc);
        error.text = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        // The connection has no message of its own when the code was chosen here, as when Apply
        // refuses a reader with SQLITE_READONLY. The general text for the code is used instead.
        if (error.text.empty() || error.text == "not an error") error.text = sqlite3_errstr(rc);
        // The system's reason (a file size limit's EFBIG, ENOSPC, EACCES) says what to mend.
        const int primary = rc & 0xFF;
        // Only faults that come from the file system get the system's reason; for a lock or a
        // damaged page an errno left from earlier would mislead.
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
        // The pointer may come back null, or with no methods when the file is not open, so both
        // are tested before calling through it.
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK && journal &&
            journal->pMethods)
            journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &err);
        if (err == 0) sqlite3_file_control(m_db, "main", SQLITE_FCNTL_LAST_ERRNO, &err);
        if (err == 0) err = sqlite3_system_errno(m_db);
        return err;
    }
    // The reason is recorded first, because the ROLLBACK replaces the connection's message. SQLite
    // may have ended the transaction already; the ROLLBACK then fails, and that is ignored.
    bool Rollback(int rc, STOREERROR& error) {
        Fail(rc, error);
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    }
    // A file store keeps the names of the files attached to it, so their rows are still
    // shown after a restart; one since deleted by the operator is forgotten.
    void Remember(const std::string& path) {
        if (Location().empty()) return;
        // The path is part of the name, so attaching the same file again adds nothing and leaves
        // the old row in place. ReattachRemembered sorts by rowid and so keeps the order of first
        // attachment.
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
        // All copies and the mark go into one transaction, so the entries cannot be taken over
        // twice or in part.
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) return;
        const std::string from = " FROM " + a.schema;
        bool untilColumn = false;
        {
            CStmt cols(m_db, ("PRAGMA " + a.schema + ".table_info(outbox);").c_str());
            while (cols.Ok() && cols.Step() == SQLITE_ROW)
                untilColumn = untilColumn || ColText(*cols, 1) == "until_ms";
        }
        // A constant 0 takes the place of a missing column, so until_ms can be read at position 6
        // for any file. Reading by seq keeps the old order, and the new numbers follow whatever
        // this store has already queued.
        CStmt read(m_db, ("SELECT kind, key, action_id, user, ms, note, " +
                          std::string(untilColumn ? "until_ms" : "0") + from + ".outbox ORDER BY seq;")
                             .c_str());
        // A file from before door shelves has none to copy (and no entry naming one).
        CStmt doorCopy(
            m_db, ("INSERT INTO main.door_shelves(host, device, point, place, server, user, ms, until_ms,"
                   " reason, ended_ms, shared) SELECT host, device, point, place, server, user, ms, until_ms,"
                   " reason, ended_ms, shared" +
                   from + ".door_shelves WHERE id=?1;")
                      .c_str());
        // The row an entry names is needed here, because ReadOutbox looks only in main. A row main
        // already holds is left as it is.
        CStmt row(m_db, AdoptSql(a).c_str());
        CStmt act(m_db,
                  ("INSERT INTO main.actions(user, event_code, seconds, ms, message, target, text3, text4, text5)"
                   " SELECT user, event_code, seconds, ms, message, target, text3, text4, text5" +
                   from + ".actions WHERE id=?1;")
                      .c_str());
        CStmt put(m_db,
                  "INSERT INTO main.outbox(kind, key, action_id, user, ms, note, until_ms)"
                  " VALUES(?1,?2,?3,?4,?5,?6,?7);");
        CStmt mark(m_db, "INSERT OR IGNORE INTO meta(name, value) VALUES('adopted:' || ?1, ?1);");
        // The door copy is not in this test: it cannot be prepared against a file without that
        // table, and the loop asks for it separately.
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
                // The action gets a new id in this file, so the entry must carry that one and not
                // the id from the old file.
                actionId = sqlite3_last_insert_rowid(m_db);
            } else if (kind == kOutDoorShelve || kind == kOutDoorUnshelve) {
                if (doorCopy.Ok() && sqlite3_column_int64(*read, 2) != 0) {
                    doorCopy.Int(1, sqlite3_column_int64(*read, 2));
                    ok = doorCopy.Step() == SQLITE_DONE;
                    doorCopy.Reset();
                    // If the old file no longer has the shelf, nothing was inserted and the last
                    // row id would belong to some other row. Asking for the number of changes
                    // first gives 0 in that case.
                    actionId = sqlite3_changes(m_db) > 0 ? sqlite3_last_insert_rowid(m_db) : 0;
                }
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
            put.Int(7, sqlite3_column_int64(*read, 6));
            ok = ok && put.Step() == SQLITE_DONE;
            put.Reset();
        }
        // Separates reaching the end of the entries from a read that broke off: only SQLITE_DONE
        // lets the transaction be committed.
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
            // The order decides which file wins for a row held by several, so it has to be the
            // same after each start.
            CStmt s(m_db, "SELECT value FROM meta WHERE name LIKE 'attached:%' ORDER BY rowid;");
            if (!s.Ok()) return;
            while (s.Step() == SQLITE_ROW) paths.push_back(ColText(*s, 0));
        }
        // Works on a finished list, since the loop itself writes to meta, by Remember inside the
        // attachment or by the DELETE here.
        for (const std::string& path : paths) {
            STOREERROR ignored;
            // Only a file that no longer exists is forgotten. One that is there but cannot be
            // attached now, perhaps because it is locked, stays remembered and is tried again at
            // the next open.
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
    // The main list equals kColumns unless OpenReader found a file that lacks some columns.
    std::string Columns(size_t i) const { return i == 0 ? m_mainColumns : m_archives[i - 1].columns; }

    // The names of the columns schema's rows table has.
    std::vector<std::string> ColumnNames(const std::string& schema) {
        std::vector<std::string> names;
        CStmt s(m_db, ("PRAGMA " + schema + ".table_info(logs);").c_str());
        // Empty also when the schema has no logs table, as table_info then returns no rows.
        // OpenReader uses that to tell that a file is no log store.
        if (!s.Ok()) return names;
        while (s.Step() == SQLITE_ROW) names.push_back(ColText(*s, 1));
        return names;
    }
    bool AddMissingColumns(const std::string& schema, STOREERROR& error) {
        const std::vector<std::string> have = ColumnNames(schema);
        for (const ADDEDCOLUMN& c : kAddedColumns) {
            // Makes the step repeatable: SQLite's ADD COLUMN fails on a column that already
            // exists.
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
            if (c.status) a.statusColumns = a.statusColumns && present;
            // Whether present or not, each column takes up one place. A file without code gets ",
            // -1" there, so ReadRow still finds code at position 27 and the shelving columns after
            // it.
            a.columns += std::string(", ") + (present ? c.name : c.fallback);
        }
    }
    // The order is fixed: tables first, then the missing columns, then the indexes that name those
    // columns. Open runs it inside its transaction, so a failure leaves an older file unchanged.
    bool MakeSchema(STOREERROR& error) {
        if (!Exec(kSchema, error)) return false;
        if (!AddMissingColumns("main", error)) return false;
        {
            // An outbox from before shelving lacks the column its entries now use.
            std::vector<std::string> have;
            CStmt s(m_db, "PRAGMA main.table_info(outbox);");
            while (s.Ok() && s.Step() == SQLITE_ROW) have.push_back(ColText(*s, 1));
            if (std::find(have.begin(), have.end(), "until_ms") == have.end() &&
                !Exec("ALTER TABLE outbox ADD COLUMN until_ms INTEGER NOT NULL DEFAULT 0;", error))
                return false;
        }
        if (!Exec(kOpenAlarmIndex, error)) return false;
        return true;
    }
    // A reader touches nothing: no table, column, index or check, so it is cheap beside a
    // desk that has the file open, and a file from before a column is read with its default.
    bool OpenReader(STOREERROR& error) {
        // An ordinary reader first; where the write-ahead index cannot be made or grown (a
        // folder the reader may not write), the file as it lies on disk.
        for (const char* extra : {"", "&immutable=1"}) {
            // mode=ro does not create a missing file, so a wrong path fails and leaves no empty
            // store behind.
            int rc = sqlite3_open_v2(("file:" + UriPath(m_path) + "?mode=ro" + extra).c_str(), &m_db,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
            if (rc == SQLITE_OK) {
                sqlite3_busy_timeout(m_db, 2000);
                // Opening alone may not read the file. Counting the schema's entries makes SQLite
                // read it, so a file that is no database, or whose write-ahead index cannot be
                // used, is noticed here.
                CStmt probe(m_db, "SELECT COUNT(*) FROM sqlite_master;");
                rc = probe.Ok() ? probe.Step() : probe.Rc();
                if (rc == SQLITE_ROW) {
                    if (ColumnNames("main").empty()) {
                        error = {StoreFault::corrupt, m_path + ": holds no log store"};
                        break;
                    }
                    // Built only to let DescribeColumns work out the main file's column list; it
                    // is not added to m_archives.
                    ARCHIVE self{"main", m_path, kColumns, true};
                    DescribeColumns(self);
                    m_mainColumns = self.columns;
                    return true;
                }
            }
            Fail(rc, error);
            error.text = m_path + ": " + error.text;
            // SQLite normally hands out a connection even when opening failed, and it has to be
            // closed. The pointer is then cleared so that the next try, or a later Open, starts
            // afresh.
            sqlite3_close(m_db);
            m_db = nullptr;
            if (error.fault != StoreFault::unwritable && error.fault != StoreFault::full) return false;
        }
        // Reached with an open connection when the file holds no log store, and with a null one
        // after both tries failed; closing null does nothing.
        if (m_db) sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // Copies a row only the attached file holds into this store, before it changes here.
    std::string AdoptSql(const ARCHIVE& a) const {
        // Both lists name the same columns in the same order, with constants on the source side
        // where the old file has none. key is added by hand because it is not part of kColumns.
        return std::string("INSERT OR IGNORE INTO main.logs(key, ") + kColumns + ") SELECT key, " + a.columns +
               " FROM " + a.schema + ".logs WHERE key=?1;";
    }
    // A log is shown from the first source that holds it: a row updated here after its file
    // was set aside must not come back in its old state.
    std::string NotHeldBefore(size_t i) const {
        // Empty for the main file. For source 2 it adds two conditions, one against main and one
        // against the first attached file. The query around it must call its table x.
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
            // The parentheses keep an OR inside cond from escaping the conditions added after it.
            // Main and attached files get the same text but for the schema and the columns, so one
            // bind function serves them all.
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
        // With a single source the rows already come sorted and limited from SQL. With more, two
        // files may give up to 100 rows each for a limit of 100; they are sorted together by id
        // and cut back to 100.
        if (!m_archives.empty()) {
            std::stable_sort(out.begin(), out.end(),
                             [](const LOGROW& a, const LOGROW& b) { return a.rowId > b.rowId; });
            if (limit >= 0 && out.size() > size_t(limit)) out.resize(size_t(limit));
        }
        return true;
    }
    // Gives 0 when the store is not open, the query fails or it returns no row, so callers cannot
    // tell those cases from a true 0.
    int64_t Scalar(const char* sql) {
        if (!m_db) return 0;
        CStmt s(m_db, sql);
        return s.Ok() && s.Step() == SQLITE_ROW ? sqlite3_column_int64(*s, 0) : 0;
    }


    const std::string m_path;
    sqlite3* m_db = nullptr;  // used by one thread at a time (the store's owner serialises)
    const bool m_reader;      // opened read-only for a report: nothing is made or written
    // Replaced only by OpenReader. A writable file has had its missing columns added by then, so
    // the full list fits.
    std::string m_mainColumns = kColumns;
    // Still off while Open attaches the remembered files, which is why AdoptOutbox does nothing at
    // that point.
    bool m_outbox = false;
    std::vector<ARCHIVE> m_archives;  // read-only files shown beside this store; the first attached wins
    // Counts attempts and not files; it supplies the number in the next schema name.
    int m_lastArchive = 0;
};

}  // namespace

// The form host/device/point is also built in SQL and stored in alarm_sources and in the outbox,
// and DoorOfSourceKey takes it apart. Changing it would cut new entries off from those already
// stored.
std::string DoorSourceKey(const kyl::GUID& host, int32_t deviceId, int32_t pointId) {
    return kyl::GuidToString(host) + "/" + std::to_string(deviceId) + "/" + std::to_string(pointId);
}

// Recognises the rows made by DoorShelfRow: a door status row that is no alarm and has log id -1.
// All of these marks are needed, since a real status alarm of a door shares the category and the
// kind.
bool IsDoorShelfRow(const LOGROW& r) {
    return !r.alarm && r.category == Category::status && r.logId == -1 &&
           r.alarmKind == int32_t(remotelog::StatusAlarmKind::door);
}

// Packs a door's shelf into a log row so that it can travel where rows do. receivedMs carries the
// start of the shelving, and the row has no id of its own.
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
    // An ended shelf is shown as not shelved, by a time of 0. The moment it ended is not carried
    // in the row.
    r.shelvedUntilMs = d.endedMs != 0 ? 0 : d.untilMs;
    r.shelvedBy = d.user;
    r.shelvedReason = d.reason;
    return r;
}

// Takes back what DoorShelfRow packed. endedMs is not set from the row, so an ended shelf can be
// told only by untilMs being 0.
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

// Only builds the object; Open must follow, and it creates the file and its tables if they are
// missing.
std::unique_ptr<ILogStore> MakeSqliteLogStore(const std::string& path) {
    return std::make_unique<CSqliteLogStore>(path, false);
}

// The reader shares the class, and its flag makes Open take the read-only path, Apply refuse a
// batch and Retain do nothing.
std::unique_ptr<ILogStore> MakeSqliteLogStoreReader(const std::string& path) {
    return std::make_unique<CSqliteLogStore>(path, true);
}

}  // namespace rlmod
