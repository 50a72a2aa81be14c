/*
 * Stores the desks' shared log in a PostgreSQL database through libpq. Open must succeed first: it
 * connects, brings the schema up to date, prepares the writing statements and subscribes to change
 * notices, all over one connection that the reads and writes share. Writing goes through
 * Statement, which turns a queued operation into a prepared statement with parameters, and Write,
 * which sends a batch as one transaction. Reading runs a SELECT and turns each result line into a
 * row by column position. Triggers in the schema announce changes to alarm rows and door shelves,
 * and TakeNotified collects them so that the changed rows can be loaded again by key or id.
 */
#include "modules/remotelog/PgLogStore.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace rlmod {

namespace {

// ReadRow reads these by position: row_id is 0, plate 18, ack_state 19, shelved_reason 30. A new
// column goes at the end, with its own read there; one put in the middle would shift every index
// after it. The key column is not selected.
const char* const kColumns =
    "row_id, category, host, log_id, received_ms, time, server, address, place, subject, message, card, alarm,"
    " device_id, point_id, playback, snapshot, photo_path, plate, ack_state, ack_user, ack_ms, ack_note,"
    " alarm_kind, alarm_bit, device_guid, active, code, shelved_until_ms, shelved_by, shelved_reason";
// ReadDoor depends on this order in the same way, from id at 0 to ended_ms at 10.
const char* const kDoorColumns =
    "id, host, device, point, place, server, user_guid, ms, until_ms, reason, ended_ms";

// Each step takes the schema one version forward; a step is never changed once shipped.
const char* const kMigrations[] = {
    // 1: the rows, the operator actions, each desk's progress through its outbox.
    "CREATE TABLE logs("
    " key TEXT PRIMARY KEY, row_id BIGINT NOT NULL, category INTEGER NOT NULL, host TEXT NOT NULL,"
    " log_id INTEGER NOT NULL, received_ms BIGINT NOT NULL, time TEXT NOT NULL, server TEXT NOT NULL,"
    " address TEXT NOT NULL, place TEXT NOT NULL, subject TEXT NOT NULL, message TEXT NOT NULL,"
    " card TEXT NOT NULL, alarm BOOLEAN NOT NULL, device_id INTEGER NOT NULL, point_id INTEGER NOT NULL,"
    " playback TEXT NOT NULL, snapshot TEXT NOT NULL, photo_path TEXT NOT NULL, plate BYTEA,"
    " ack_state INTEGER NOT NULL, ack_user TEXT NOT NULL, ack_ms BIGINT NOT NULL, ack_note TEXT NOT NULL,"
    " UNIQUE(host, category, log_id));"
    "CREATE INDEX logs_row ON logs(row_id);"
    "CREATE INDEX logs_received ON logs(received_ms);"
    "CREATE TABLE actions(id BIGSERIAL PRIMARY KEY, desk TEXT NOT NULL, user_guid TEXT, event_code INTEGER,"
    " seconds BIGINT, ms INTEGER, message TEXT, target TEXT, text3 TEXT, text4 TEXT, text5 TEXT);"
    "CREATE TABLE desks(desk TEXT PRIMARY KEY, last_seq BIGINT NOT NULL);",
    // 2: every acknowledgement kept with its desk, and a notification to every desk when a
    // row's alarm state changes (delivered when the change commits).
    "CREATE TABLE acks(id BIGSERIAL PRIMARY KEY, key TEXT NOT NULL, desk TEXT NOT NULL, user_guid TEXT NOT NULL,"
    " ms BIGINT NOT NULL, note TEXT NOT NULL);"
    "CREATE FUNCTION kyl_remotelog_notify() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN PERFORM pg_notify('kyl_remotelog', NEW.key); RETURN NEW; END $$;"
    "CREATE TRIGGER logs_alarm_state AFTER UPDATE ON logs FOR EACH ROW"
    " WHEN (OLD.ack_state IS DISTINCT FROM NEW.ack_state OR OLD.ack_note IS DISTINCT FROM NEW.ack_note)"
    " EXECUTE FUNCTION kyl_remotelog_notify();",
    // 3: status alarms (a door's flag, a host, a stream) with the bit and device they come
    // from, and whether their condition is still there; every desk hears a return to normal
    // as it hears an acknowledgement.
    "ALTER TABLE logs ADD COLUMN IF NOT EXISTS alarm_kind INTEGER NOT NULL DEFAULT 0,"
    " ADD COLUMN IF NOT EXISTS alarm_bit INTEGER NOT NULL DEFAULT -1,"
    " ADD COLUMN IF NOT EXISTS device_guid TEXT NOT NULL DEFAULT '',"
    " ADD COLUMN IF NOT EXISTS active BOOLEAN NOT NULL DEFAULT true;"
    "DROP TRIGGER IF EXISTS logs_alarm_state ON logs;"
    "CREATE TRIGGER logs_alarm_state AFTER UPDATE ON logs FOR EACH ROW"
    " WHEN (OLD.ack_state IS DISTINCT FROM NEW.ack_state OR OLD.ack_note IS DISTINCT FROM NEW.ack_note"
    " OR OLD.active IS DISTINCT FROM NEW.active)"
    " EXECUTE FUNCTION kyl_remotelog_notify();"
    "CREATE INDEX IF NOT EXISTS logs_open_alarms ON logs(row_id)"
    " WHERE alarm AND (ack_state=1 OR (alarm_kind<>0 AND active));",
    // 4: alarm management. A row's message code and shelving (every desk hears a shelve change
    // as it hears an acknowledgement), every alarm's journal, the shelving history of rows,
    // and door shelves, each change of which is notified as "door:<id>".
    "ALTER TABLE logs ADD COLUMN IF NOT EXISTS code INTEGER NOT NULL DEFAULT -1,"
    " ADD COLUMN IF NOT EXISTS shelved_until_ms BIGINT NOT NULL DEFAULT 0,"
    " ADD COLUMN IF NOT EXISTS shelved_by TEXT NOT NULL DEFAULT '',"
    " ADD COLUMN IF NOT EXISTS shelved_reason TEXT NOT NULL DEFAULT '';"
    "CREATE TABLE IF NOT EXISTS journal(id BIGSERIAL PRIMARY KEY, key TEXT NOT NULL, desk TEXT NOT NULL,"
    " user_guid TEXT NOT NULL, ms BIGINT NOT NULL, text TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS journal_key ON journal(key, id);"
    "CREATE TABLE IF NOT EXISTS shelvings(id BIGSERIAL PRIMARY KEY, key TEXT NOT NULL, desk TEXT NOT NULL,"
    " user_guid TEXT NOT NULL, ms BIGINT NOT NULL, until_ms BIGINT NOT NULL, reason TEXT NOT NULL,"
    " ended_ms BIGINT NOT NULL DEFAULT 0, end_user TEXT NOT NULL DEFAULT '', end_reason TEXT NOT NULL "
    "DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS shelvings_running ON shelvings(key) WHERE ended_ms=0;"
    "CREATE TABLE IF NOT EXISTS door_shelves(id BIGSERIAL PRIMARY KEY, host TEXT NOT NULL, device INTEGER "
    "NOT NULL,"
    " point INTEGER NOT NULL, place TEXT NOT NULL, server TEXT NOT NULL, desk TEXT NOT NULL, user_guid TEXT "
    "NOT NULL,"
    " ms BIGINT NOT NULL, until_ms BIGINT NOT NULL, reason TEXT NOT NULL, ended_ms BIGINT NOT NULL DEFAULT 0,"
    " end_user TEXT NOT NULL DEFAULT '', end_reason TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS door_shelves_running ON door_shelves(host, device, point) WHERE ended_ms=0;"
    "CREATE INDEX IF NOT EXISTS logs_door ON logs(host, device_id, point_id) WHERE alarm;"
    "DROP TRIGGER IF EXISTS logs_alarm_state ON logs;"
    "CREATE TRIGGER logs_alarm_state AFTER UPDATE ON logs FOR EACH ROW"
    " WHEN (OLD.ack_state IS DISTINCT FROM NEW.ack_state OR OLD.ack_note IS DISTINCT FROM NEW.ack_note"
    " OR OLD.active IS DISTINCT FROM NEW.active OR OLD.shelved_until_ms IS DISTINCT FROM NEW.shelved_until_ms"
    " OR OLD.shelved_by IS DISTINCT FROM NEW.shelved_by OR OLD.shelved_reason IS DISTINCT FROM "
    "NEW.shelved_reason)"
    " EXECUTE FUNCTION kyl_remotelog_notify();"
    "CREATE OR REPLACE FUNCTION kyl_remotelog_door_notify() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN PERFORM pg_notify('kyl_remotelog', 'door:' || NEW.id); RETURN NEW; END $$;"
    "DROP TRIGGER IF EXISTS door_shelves_change ON door_shelves;"
    "CREATE TRIGGER door_shelves_change AFTER INSERT OR UPDATE ON door_shelves FOR EACH ROW"
    " EXECUTE FUNCTION kyl_remotelog_door_notify();",
};
// The program's schema version is the number of steps, so a new step does not compile until
// kPgSchemaVersion is raised with it. The entry at index v takes version v to v + 1.
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == kPgSchemaVersion);

// Parameters of one statement; text unless given as bytes.
class CParams {
public:
    // Returns the object, so calls chain; the order of the calls is the order of $1, $2 and so on
    // in the statement.
    CParams& Text(const std::string& s) {
        // PostgreSQL text holds no NUL byte; a field cut at one keeps what came before.
        m_values.emplace_back(s.c_str());
        m_formats.push_back(0);
        return *this;
    }
    // Numbers travel as decimal text, and the server converts them to the type of the column or
    // cast they are used with.
    CParams& Int(int64_t v) { return Text(std::to_string(v)); }
    // Bytes go in binary format and so need no escaping. An empty vector becomes SQL NULL, marked
    // by format -1, and ReadRow leaves the plate of such a row empty.
    CParams& Bytes(const std::vector<uint8_t>& b) {
        if (b.empty()) {
            m_values.emplace_back();
            m_formats.push_back(-1);
        } else {
            m_values.emplace_back(b.begin(), b.end());
            m_formats.push_back(1);
        }
        return *this;
    }
    int Count() const { return int(m_values.size()); }
    // Builds the three arrays libpq takes. The pointers lead into m_values, so the object must
    // outlive the call and no parameter may be added after this. Lengths() and Formats() are
    // filled here too: callers run this in a statement of its own first, because C++ does not fix
    // the order in which a call's arguments are evaluated.
    const char* const* Values() {
        m_ptrs.clear();
        m_lens.clear();
        m_fmt.clear();
        for (size_t i = 0; i < m_values.size(); ++i) {
            m_ptrs.push_back(m_formats[i] < 0 ? nullptr : m_values[i].data());
            m_lens.push_back(int(m_values[i].size()));
            // The -1 is this class's own mark; libpq knows only 0 and 1, and a null pointer is
            // what tells it the value is NULL.
            m_fmt.push_back(m_formats[i] < 0 ? 0 : m_formats[i]);
        }
        return m_ptrs.data();
    }
    const int* Lengths() const { return m_lens.data(); }
    const int* Formats() const { return m_fmt.data(); }

private:
    std::vector<std::string> m_values;
    // 0 for text, 1 for binary, -1 for NULL; one entry for each of m_values.
    std::vector<int> m_formats;
    std::vector<const char*> m_ptrs;
    std::vector<int> m_lens, m_fmt;
};

// Copies by the reported length, so the string stays valid after the result is cleared. NULL reads
// as an empty string.
std::string Val(PGresult* r, int row, int col) {
    return PQgetisnull(r, row, col) ? std::string() : std::string(PQgetvalue(r, row, col), size_t(PQgetlength(r, row, col)));
}

// libpq gives an empty string for NULL, which strtoll reads as 0, so a NULL number column comes
// out as 0.
int64_t Num(PGresult* r, int row, int col) { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }

// Expects a result selected with kColumns, in text format; the indexes below are positions in that
// list.
LOGROW ReadRow(PGresult* r, int i) {
    LOGROW row;
    row.rowId = Num(r, i, 0);
    row.category = Category(int(Num(r, i, 1)));
    kyl::GuidFromString(Val(r, i, 2), row.host);
    row.logId = int32_t(Num(r, i, 3));
    row.receivedMs = Num(r, i, 4);
    row.time = Val(r, i, 5);
    row.server = Val(r, i, 6);
    row.address = Val(r, i, 7);
    row.place = Val(r, i, 8);
    row.subject = Val(r, i, 9);
    row.message = Val(r, i, 10);
    row.card = Val(r, i, 11);
    // In text format the server writes a boolean as "t" or "f".
    row.alarm = Val(r, i, 12) == "t";
    row.deviceId = int32_t(Num(r, i, 13));
    row.pointId = int32_t(Num(r, i, 14));
    row.playback = Val(r, i, 15);
    row.snapshot = Val(r, i, 16);
    row.photoPath = Val(r, i, 17);
    if (!PQgetisnull(r, i, 18)) {
        size_t n = 0;
        // The result is in text format, so the bytes arrive escaped. libpq allocates the decoded
        // buffer, which has to be released with PQfreemem once it is copied.
        unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r, i, 18)), &n);
        if (b) {
            row.plate.assign(b, b + n);
            PQfreemem(b);
        }
    }
    row.ack = AckState(int(Num(r, i, 19)));
    row.ackUser = Val(r, i, 20);
    row.ackMs = Num(r, i, 21);
    row.ackNote = Val(r, i, 22);
    row.alarmKind = int32_t(Num(r, i, 23));
    row.alarmBit = int32_t(Num(r, i, 24));
    kyl::GuidFromString(Val(r, i, 25), row.deviceGuid);
    row.active = Val(r, i, 26) == "t";
    row.code = int32_t(Num(r, i, 27));
    row.shelvedUntilMs = Num(r, i, 28);
    row.shelvedBy = Val(r, i, 29);
    row.shelvedReason = Val(r, i, 30);
    return row;
}

// Expects a result selected with kDoorColumns. Column 0, the id, is not read into the shelf.
DOORSHELF ReadDoor(PGresult* r, int i) {
    DOORSHELF d;
    kyl::GuidFromString(Val(r, i, 1), d.host);
    d.deviceId = int32_t(Num(r, i, 2));
    d.pointId = int32_t(Num(r, i, 3));
    d.place = Val(r, i, 4);
    d.server = Val(r, i, 5);
    d.user = Val(r, i, 6);
    d.ms = Num(r, i, 7);
    d.untilMs = Num(r, i, 8);
    d.reason = Val(r, i, 9);
    d.endedMs = Num(r, i, 10);
    return d;
}

// Owns one result and clears it at the end of the scope, on early returns as well. Copying is off
// because two owners would clear the same result twice. A null result is allowed: PQclear ignores
// it and its status counts as a fatal error, so Ok() is false.
struct RESULT {
    PGresult* r = nullptr;
    explicit RESULT(PGresult* res) : r(res) {}
    ~RESULT() { PQclear(r); }
    RESULT(const RESULT&) = delete;
    RESULT& operator=(const RESULT&) = delete;
    bool Ok() const {
        const ExecStatusType s = PQresultStatus(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
};

// The writing statements, prepared once per connection: the server parses and plans each
// once, not once per row.
struct PREPARED {
    // Starts with "kyl_": Write tells a prepared statement from plain SQL by that prefix.
    const char* name;
    // The parts of one WITH statement see the same snapshot. In kyl_shelve the update that ends
    // the running shelving therefore does not touch the new one inserted beside it, though both
    // have ended_ms 0.
    const char* sql;
};
// Prepared by Open on each new connection, since the server forgets them with the old one. The $
// numbers must agree with the order in which Statement adds the parameters.
const PREPARED kPrepared[] = {
    // A log another desk stored first stays as it is: its alarm state is the site's.
    {"kyl_upsert",
     "INSERT INTO logs(key, row_id, category, host, log_id, received_ms, time, server, address, place,"
     " subject, message, card, alarm, device_id, point_id, playback, snapshot, photo_path, plate,"
     " ack_state, ack_user, ack_ms, ack_note, alarm_kind, alarm_bit, device_guid, active,"
     " code, shelved_until_ms, shelved_by, shelved_reason)"
     " VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17,$18,$19,$20,$21,'',0,'',"
     "$22,$23,$24,$25,$26,$27,$28,$29)"
     " ON CONFLICT DO NOTHING"},
    {"kyl_photo", "UPDATE logs SET photo_path=$2 WHERE key=$1 AND $2<>''"},
    {"kyl_plate", "UPDATE logs SET plate=$2 WHERE key=$1"},
    // Two desks acknowledging at once both succeed: the row lock orders them, the first
    // keeps its name and time, and the later note is added to the first.
    // The note is an entry of the alarm's journal as well.
    {"kyl_ack",
     "WITH a AS (INSERT INTO acks(key, desk, user_guid, ms, note) VALUES($1,$5,$2,$3,$4)),"
     " j AS (INSERT INTO journal(key, desk, user_guid, ms, text) SELECT $1,$5,$2,$3,$4 WHERE $4<>'')"
     " UPDATE logs SET ack_state=2,"
     " ack_user=CASE WHEN ack_state=2 THEN ack_user ELSE $2 END,"
     " ack_ms=CASE WHEN ack_state=2 THEN ack_ms ELSE $3::bigint END,"
     " ack_note=CASE WHEN ack_state<>2 THEN $4 WHEN $4='' THEN ack_note WHEN ack_note='' THEN $4"
     " ELSE ack_note||E'\n'||$4 END"
     " WHERE key=$1 AND alarm"},
    {"kyl_action",
     "INSERT INTO actions(desk, user_guid, event_code, seconds, ms, message, target, text3, text4, text5)"
     " VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10)"},
    // A repeated log alarm is unacknowledged again. A status alarm is raised again only once
    // its condition had cleared: a second desk raising one already active (perhaps already
    // acknowledged at the first) is the same alarm, not a new occurrence.
    {"kyl_reactivate",
     "UPDATE logs SET ack_state=1, active=true WHERE key=$1 AND alarm"
     " AND CASE WHEN alarm_kind=0 THEN ack_state<>1 ELSE NOT active END"},
    {"kyl_returned", "UPDATE logs SET active=false WHERE key=$1 AND alarm AND alarm_kind<>0 AND active"},
    // A shelving ends the one before it on the row; the history keeps both.
    {"kyl_shelve",
     "WITH e AS (UPDATE shelvings SET ended_ms=$3 WHERE key=$1 AND ended_ms=0),"
     " h AS (INSERT INTO shelvings(key, desk, user_guid, ms, until_ms, reason)"
     " SELECT $1,$6,$2,$3,$4,$5 WHERE EXISTS (SELECT 1 FROM logs WHERE key=$1 AND alarm))"
     " UPDATE logs SET shelved_until_ms=$4, shelved_by=$2, shelved_reason=$5 WHERE key=$1 AND alarm"},
    {"kyl_unshelve",
     "WITH e AS (UPDATE shelvings SET ended_ms=$3, end_user=$2, end_reason=$4 WHERE key=$1 AND ended_ms=0)"
     " UPDATE logs SET shelved_until_ms=0, shelved_by='', shelved_reason='' WHERE key=$1 AND "
     "shelved_until_ms<>0"},
    // The door's open alarms now; the desks shelve its new ones from the shelf they hear of.
    {"kyl_door_shelve",
     "WITH e AS (UPDATE door_shelves SET ended_ms=$8 WHERE host=$1 AND device=$2 AND point=$3 AND "
     "ended_ms=0),"
     " d AS (INSERT INTO door_shelves(host, device, point, place, server, desk, user_guid, ms, until_ms, "
     "reason)"
     " VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10))"
     " UPDATE logs SET shelved_until_ms=$9, shelved_by=$7, shelved_reason=$10"
     " WHERE host=$1 AND device_id=$2 AND point_id=$3 AND alarm AND (ack_state=1 OR (alarm_kind<>0 AND "
     "active))"
     " AND (category IN (0,1,2) OR (category=7 AND alarm_kind=1))"},
    {"kyl_door_unshelve",
     "WITH e AS (UPDATE door_shelves SET ended_ms=$4, end_user=$5, end_reason=$6"
     " WHERE host=$1 AND device=$2 AND point=$3 AND ended_ms=0)"
     " UPDATE logs SET shelved_until_ms=0, shelved_by='', shelved_reason=''"
     " WHERE host=$1 AND device_id=$2 AND point_id=$3 AND alarm AND shelved_until_ms<>0"
     " AND (category IN (0,1,2) OR (category=7 AND alarm_kind=1))"},
    {"kyl_note", "INSERT INTO journal(key, desk, user_guid, ms, text) VALUES($1,$2,$3,$4,$5)"},
    {"kyl_desk",
     "INSERT INTO desks(desk, last_seq) VALUES($1,$2) ON CONFLICT(desk)"
     " DO UPDATE SET last_seq=GREATEST(desks.last_seq, EXCLUDED.last_seq)"},
};

// The prepared statement of one operation, or none for an entry with nothing left to send.
bool Statement(const STOREOP& op, const std::string& desk, std::string& sql, CParams& p) {
    // The calls below fill $1 to $29 in the order of the upsert's VALUES list. Adding a parameter
    // in the middle means renumbering the SQL as well.
    if (const auto* u = std::get_if<OPUPSERT>(&op)) {
        const LOGROW& r = u->row;
        sql = "kyl_upsert";
        p.Text(RowKey(r)).Int(r.rowId).Int(int(r.category)).Text(kyl::GuidToString(r.host)).Int(r.logId);
        p.Int(r.receivedMs).Text(r.time).Text(r.server).Text(r.address).Text(r.place).Text(r.subject);
        p.Text(r.message).Text(r.card).Text(r.alarm ? "true" : "false").Int(r.deviceId).Int(r.pointId);
        p.Text(r.playback).Text(r.snapshot).Text(r.photoPath).Bytes(r.plate);
        // The row's own acknowledgement is not sent: an alarm is inserted as unacknowledged with
        // no user, time or note. An acknowledgement reaches the table through its own operation,
        // which also records it in acks.
        p.Int(r.alarm ? int(AckState::unacknowledged) : int(AckState::none));
        p.Int(r.alarmKind).Int(r.alarmBit);
        // The device is written only for a status alarm that names one; a log alarm leaves the
        // column blank.
        const bool device = r.alarmKind != 0 && r.deviceGuid != kyl::GUID{};
        p.Text(device ? kyl::GuidToString(r.deviceGuid) : std::string());
        p.Text(r.active ? "true" : "false");
        // With shelvedUntilMs at 0 the row is not shelved, so a leftover name or reason is not
        // stored.
        const bool shelved = r.shelvedUntilMs != 0;
        p.Int(r.code)
            .Int(r.shelvedUntilMs)
            .Text(shelved ? r.shelvedBy : "")
            .Text(shelved ? r.shelvedReason : "");
        return true;
    }
    // The statement also ends the running shelving of the same row at this one's ms, so a row has
    // one entry with ended_ms 0 at a time. The history entry is added only when the key belongs to
    // an alarm.
    if (const auto* sv = std::get_if<OPSHELVE>(&op)) {
        sql = "kyl_shelve";
        p.Text(sv->key).Text(sv->user).Int(sv->ms).Int(sv->untilMs).Text(sv->reason).Text(desk);
        return true;
    }
    // Here the ended history entry gets a user and a reason; one ended by a later shelving gets
    // only its end time. A row that is not shelved is left unchanged, so no notice goes out for
    // it.
    if (const auto* us = std::get_if<OPUNSHELVE>(&op)) {
        sql = "kyl_unshelve";
        p.Text(us->key).Text(us->user).Int(us->ms).Text(us->reason);
        return true;
    }
    // One statement ends the door's earlier shelf, adds the new one and shelves the door's open
    // alarms of the listed categories. An alarm counts as open while unacknowledged, or while a
    // status alarm's condition is still active.
    if (const auto* ds = std::get_if<OPDOORSHELVE>(&op)) {
        sql = "kyl_door_shelve";
        p.Text(kyl::GuidToString(ds->host))
            .Int(ds->deviceId)
            .Int(ds->pointId)
            .Text(ds->place)
            .Text(ds->server);
        p.Text(desk).Text(ds->user).Int(ds->ms).Int(ds->untilMs).Text(ds->reason);
        return true;
    }
    // Lifts the shelving from the door's alarms whether or not they are still open, unlike the
    // shelving above, because some may have been acknowledged in the meantime.
    if (const auto* du = std::get_if<OPDOORUNSHELVE>(&op)) {
        sql = "kyl_door_unshelve";
        p.Text(kyl::GuidToString(du->host)).Int(du->deviceId).Int(du->pointId).Int(du->ms).Text(du->user);
        p.Text(du->reason);
        return true;
    }
    if (const auto* n = std::get_if<OPNOTE>(&op)) {
        sql = "kyl_note";
        p.Text(n->key).Text(desk).Text(n->user).Int(n->ms).Text(n->text);
        return true;
    }
    // The SQL ignores an empty path, so a photo path already stored is not wiped by an operation
    // without one.
    if (const auto* ph = std::get_if<OPPHOTO>(&op)) {
        sql = "kyl_photo";
        p.Text(ph->key).Text(ph->path);
        return true;
    }
    // Has no such guard: an empty picture is sent as NULL and clears the stored one.
    if (const auto* pl = std::get_if<OPPLATE>(&op)) {
        sql = "kyl_plate";
        p.Text(pl->key).Bytes(pl->jpeg);
        return true;
    }
    // The desk is $5, after the note. If A acknowledges at 1000 with "checked" and B at 1200 with
    // "door shut", the row keeps A and 1000, its note becomes both texts on two lines, and acks
    // holds an entry for each.
    if (const auto* a = std::get_if<OPACK>(&op)) {
        sql = "kyl_ack";
        p.Text(a->key).Text(a->user).Int(a->ms).Text(a->note).Text(desk);
        return true;
    }
    if (const auto* ac = std::get_if<OPACTION>(&op)) {
        const ACTIONROW& x = ac->action;
        sql = "kyl_action";
        p.Text(desk).Text(x.user).Int(x.eventCode).Int(x.seconds).Int(x.milliseconds).Text(x.message);
        p.Text(x.target).Text(x.text3).Text(x.text4).Text(x.text5);
        return true;
    }
    // Without a key there is no row to raise again. False makes Write skip the entry, and the
    // desk's progress still moves past it.
    if (const auto* re = std::get_if<OPREACTIVATE>(&op)) {
        if (re->key.empty()) return false;
        sql = "kyl_reactivate";
        p.Text(re->key);
        return true;
    }
    if (const auto* rt = std::get_if<OPRETURNED>(&op)) {
        sql = "kyl_returned";
        p.Text(rt->key);
        return true;
    }
    return false;  // OPSHARED and OPSHAREDDOOR came from the shared store: nothing to send back
}

}  // namespace

// Names the database for messages and for Location(); the password is left out.
std::string PgServerText(const PGSETTINGS& s) {
    return s.account + "@" + s.address + ":" + std::to_string(s.port) + "/" + s.database;
}

CPgLogStore::CPgLogStore(PGSETTINGS settings) : m_settings(std::move(settings)) {}

// The store owns the connection; closing it also ends the subscription and drops the prepared
// statements.
CPgLogStore::~CPgLogStore() {
    if (m_conn) PQfinish(m_conn);
}

// Fills in the error and returns false in every case, so callers can write "return Fail(...)". It
// reads the connection's latest message and so must run before another libpq call replaces it.
bool CPgLogStore::Fail(STOREERROR& error, const std::string& what) {
    std::string text = m_conn ? PQerrorMessage(m_conn) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // libpq does not echo the password; a server message quoting it is cut all the same.
    if (!m_settings.password.empty())
        for (size_t at; (at = text.find(m_settings.password)) != std::string::npos;)
            text.replace(at, m_settings.password.size(), "***");
    error.fault = StoreFault::other;
    error.text = what + (text.empty() ? std::string() : ": " + text);
    return false;
}

// The text may hold several statements: PQexec stops at the first that fails and returns that
// result, so success means all of them ran. PQexec cannot be used in pipeline mode, so Write
// leaves that mode before it calls this.
bool CPgLogStore::Exec(const char* sql, STOREERROR& error) {
    RESULT r(PQexec(m_conn, sql));
    return r.Ok() || Fail(error, "statement failed");
}

// Reports the state libpq last saw and does not ask the server. A lost server shows here only
// after some other call has run into it.
bool CPgLogStore::Connected() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

// For waiting on notices together with other events; -1 when there is no connection. The number
// changes when Open connects anew, so it should not be kept across that.
int CPgLogStore::Socket() const { return m_conn ? PQsocket(m_conn) : -1; }

std::string CPgLogStore::Location() const { return PgServerText(m_settings); }

// Does nothing on a working connection; a broken one is closed and replaced. The order of the
// steps matters: the schema must be current before the statements are prepared, because the server
// checks their tables and columns at that moment.
bool CPgLogStore::Open(STOREERROR& error) {
    if (Connected()) return true;
    if (m_conn) PQfinish(m_conn);
    m_conn = nullptr;
    m_tooNew = false;
    // Kept in named strings because the value list below holds only pointers, which must stay
    // valid until the connect call returns.
    const std::string port = std::to_string(m_settings.port);
    const std::string timeout = std::to_string(m_settings.connectTimeoutS);
    // A server that vanishes without closing the connection (a cable pulled, a machine
    // frozen) is noticed within seconds: a write unanswered for 10 s, or three keep-alive
    // probes 2 s apart after 5 s of silence, end the connection, and the desk stores locally.
    std::vector<const char*> keys = {"host",     "port",           "dbname",         "user",
                                     "connect_timeout", "client_encoding", "application_name",
                                     "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                                     "tcp_user_timeout"};
    // Pairs up with keys by position; both lists end with a null pointer, added after the optional
    // password.
    std::vector<const char*> values = {m_settings.address.c_str(), port.c_str(), m_settings.database.c_str(),
                                       m_settings.account.c_str(), timeout.c_str(), "UTF8",
                                       "KylMgrAssistant log list", "1", "5", "2", "3", "10000"};
    // With no password given the keyword is left out, and libpq looks in its usual places, such as
    // the password file.
    if (!m_settings.password.empty()) {
        keys.push_back("password");
        values.push_back(m_settings.password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The 0 makes libpq take the database name literally instead of reading it as a connection
    // string. After a failure the connection object is kept: Fail needs its message, and the next
    // Open or the destructor frees it.
    m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(m_conn) != CONNECTION_OK) return Fail(error, "cannot connect to " + PgServerText(m_settings));
    // The server's notices ("already exists, skipping") are no news to an operator.
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
    if (!Migrate(error)) return false;
    for (const PREPARED& st : kPrepared) {
        // No parameter types are given, so the server works them out from the SQL. That is why
        // some parameters there carry a cast such as $3::bigint.
        RESULT r(PQprepare(m_conn, st.name, st.sql, 0, nullptr));
        if (!r.Ok()) return Fail(error, std::string("cannot prepare ") + st.name);
    }
    // PostgreSQL delivers only notices sent after the subscription. Changes made while this desk
    // was disconnected do not turn up in TakeNotified and have to be read from the tables.
    return Exec("LISTEN kyl_remotelog;", error);
}

// Runs everything in one transaction: schema changes in PostgreSQL roll back like data, so a
// failed step leaves the old version whole. The advisory lock belongs to the transaction and is
// released by COMMIT or ROLLBACK, with no unlock call.
bool CPgLogStore::Migrate(STOREERROR& error) {
    // One desk at a time migrates; the others wait for it and find the schema done.
    if (!Exec("BEGIN; SELECT pg_advisory_xact_lock(7236001);"
              " CREATE TABLE IF NOT EXISTS kyl_schema(version INTEGER NOT NULL);",
              error))
        return false;
    int version = 0;
    {
        // Must come after the lock: a desk that waited then reads the version the other desk has
        // just committed. A new, empty table counts as version 0.
        RESULT r(PQexec(m_conn, "SELECT COALESCE(MAX(version), 0) FROM kyl_schema;"));
        if (!r.Ok()) {
            Fail(error, "cannot read the schema version");
            Exec("ROLLBACK;", error);
            return false;
        }
        version = int(Num(r.r, 0, 0));
    }
    // A newer program has changed this schema, so nothing is written to it. m_tooNew records this
    // cause apart from the error text.
    if (version > kPgSchemaVersion) {
        // The rollback gets an error object of its own, so that its failure cannot replace the
        // reason reported to the caller.
        STOREERROR ignored;
        Exec("ROLLBACK;", ignored);
        m_tooNew = true;
        error = {StoreFault::other, "the database " + m_settings.database + " on " + m_settings.address + ":" +
                                        std::to_string(m_settings.port) + " has schema version " +
                                        std::to_string(version) + ", newer than this program (" +
                                        std::to_string(kPgSchemaVersion) + "); update the program"};
        return false;
    }
    // Version 2, for example, runs entries 2 and 3, which are steps 3 and 4; the error text counts
    // from 1 as the step comments do.
    for (int v = version; v < kPgSchemaVersion; ++v) {
        if (!Exec(kMigrations[v], error)) {
            STOREERROR ignored;
            Exec("ROLLBACK;", ignored);
            error.text = "schema step " + std::to_string(v + 1) + " failed (" + error.text + ")";
            return false;
        }
    }
    if (version < kPgSchemaVersion) {
        // Deleting first keeps a single row in the table, whatever version it held before.
        const std::string set = "DELETE FROM kyl_schema; INSERT INTO kyl_schema VALUES(" +
                                std::to_string(kPgSchemaVersion) + ");";
        if (!Exec(set.c_str(), error)) {
            STOREERROR ignored;
            Exec("ROLLBACK;", ignored);
            return false;
        }
    }
    return Exec("COMMIT;", error);
}

// Asks the database afresh. 0 can mean an empty version table, no connection or a failed query.
int CPgLogStore::SchemaVersion() {
    if (!Connected()) return 0;
    RESULT r(PQexec(m_conn, "SELECT COALESCE(MAX(version), 0) FROM kyl_schema;"));
    return r.Ok() ? int(Num(r.r, 0, 0)) : 0;
}

// Writes operations that come from no outbox, so their sequence is 0, and asks for no alarm keys.
// They take the same path as a forwarded batch and are likewise stored all together or not at all.
bool CPgLogStore::Apply(const std::vector<STOREOP>& ops, STOREERROR& error) {
    std::vector<OUTBOXOP> entries;
    entries.reserve(ops.size());
    for (const STOREOP& op : ops) entries.push_back(OUTBOXOP{0, op});
    return Write("", entries, 0, nullptr, error);
}

// Gives the last outbox sequence the database holds for the desk. A desk it does not know yet gets
// 0 and success; false means the question could not be answered.
bool CPgLogStore::ForwardedUpTo(const std::string& desk, int64_t& seq, STOREERROR& error) {
    seq = 0;
    if (!Connected()) return Fail(error, "not connected");
    CParams p;
    p.Text(desk);
    const char* const* v = p.Values();
    RESULT r(PQexecParams(m_conn, "SELECT last_seq FROM desks WHERE desk=$1", 1, nullptr, v, p.Lengths(),
                          p.Formats(), 0));
    if (!r.Ok()) return Fail(error, "cannot read the desk's progress");
    if (PQntuples(r.r) > 0) seq = Num(r.r, 0, 0);
    return true;
}

// The entries must be in rising sequence, because the last one's number is recorded for the whole
// batch: entries 41, 42 and 43 set the progress to 43. On success alarmKeys holds the key of each
// alarm row in the batch, including those another desk had stored first.
bool CPgLogStore::Forward(const std::string& desk, const std::vector<OUTBOXOP>& ops,
                          std::vector<std::string>& alarmKeys, STOREERROR& error) {
    alarmKeys.clear();
    if (ops.empty()) return true;
    return Write(desk, ops, ops.back().seq, &alarmKeys, error);
}

bool CPgLogStore::Write(const std::string& desk, const std::vector<OUTBOXOP>& ops, int64_t lastSeq,
                        std::vector<std::string>* alarmKeys, STOREERROR& error) {
    if (!Connected()) return Fail(error, "not connected");
    // One round trip for the whole batch: the statements go in a pipeline, in one transaction
    // that also moves the desk's progress.
    if (PQenterPipelineMode(m_conn) != 1) return Fail(error, "cannot start a batch");
    int sent = 0;
    bool ok = true;
    // Only queues a statement. The count in sent matters later, since each queued statement yields
    // its own group of results to be read.
    auto send = [&](const std::string& sql, CParams& p) {
        // Must run before Lengths() and Formats() are read in the call below.
        const char* const* v = p.Values();
        // BEGIN and COMMIT are not prepared and go as plain SQL, through PQsendQueryParams because
        // PQsendQuery is not allowed in a pipeline.
        const bool prepared = sql.rfind("kyl_", 0) == 0;
        const int sentOk =
            prepared ? PQsendQueryPrepared(m_conn, sql.c_str(), p.Count(), v, p.Lengths(), p.Formats(), 0)
                     : PQsendQueryParams(m_conn, sql.c_str(), p.Count(), nullptr, v, p.Lengths(), p.Formats(), 0);
        if (sentOk != 1)
            ok = false;
        else
            ++sent;
    };
    {
        CParams none;
        send("BEGIN", none);
    }
    for (const OUTBOXOP& o : ops) {
        std::string sql;
        CParams p;
        // A skipped entry sends nothing but is still covered by lastSeq, so it does not come back
        // in a later batch.
        if (!Statement(o.op, desk, sql, p)) continue;
        send(sql, p);
        if (alarmKeys)
            if (const auto* u = std::get_if<OPUPSERT>(&o.op))
                if (u->row.alarm) alarmKeys->push_back(RowKey(u->row));
        if (!ok) break;
    }
    // Progress commits together with the rows it stands for: after a break either both are stored
    // or neither is, so a desk can resume from ForwardedUpTo without losing or repeating entries.
    // An empty desk name leaves it out.
    if (ok && !desk.empty()) {
        CParams p;
        p.Text(desk).Int(lastSeq);
        send("kyl_desk", p);
    }
    // If queueing a statement failed, no COMMIT is sent and the transaction cannot take effect.
    if (ok) {
        CParams none;
        send("COMMIT", none);
    }
    // Marks the end of the batch and flushes it. It is sent after a failure too, because the
    // server answers an error by skipping everything up to this point.
    if (PQpipelineSync(m_conn) != 1) ok = false;
    std::string firstError;
    // Each statement's results end with a NULL; the sync comes last. A statement after a
    // failed one comes back as aborted.
    for (int remaining = sent; remaining > 0;) {
        // A desk's batch of three operations queues six statements with BEGIN, the progress and
        // COMMIT, so the loop ends after six NULLs.
        PGresult* r = PQgetResult(m_conn);
        if (!r) {
            // A lost connection also gives NULL, and no further results will come from it.
            if (PQstatus(m_conn) != CONNECTION_OK) break;
            --remaining;
            continue;
        }
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            ok = false;
            // Aborted statements only follow from an earlier failure, so the first real error is
            // the one worth reporting.
            if (firstError.empty() && st != PGRES_PIPELINE_ABORTED) firstError = PQresultErrorMessage(r);
        }
        PQclear(r);
    }
    // Reads on through the sync's own result; libpq refuses to leave pipeline mode while results
    // are waiting.
    while (PQstatus(m_conn) == CONNECTION_OK) {
        PGresult* r = PQgetResult(m_conn);
        if (!r) continue;
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync) break;
    }
    // If the connection broke after COMMIT was sent, the server may have stored the batch although
    // this reports failure. For a desk's batch, ForwardedUpTo settles it after reconnecting.
    if (PQstatus(m_conn) != CONNECTION_OK) ok = false;
    PQexitPipelineMode(m_conn);
    if (!ok) {
        // The sync does not end a transaction opened with BEGIN. After a failed statement it stays
        // open in an error state and would reject every later query on this connection until
        // rolled back.
        if (Connected() && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
            STOREERROR ignored;
            Exec("ROLLBACK;", ignored);
        }
        // Nothing was stored, so the caller must not be handed keys from this batch.
        if (alarmKeys) alarmKeys->clear();
        Fail(error, "batch not written");
        // The rollback may have replaced the connection's message by now; the text saved from the
        // failed statement names the real cause.
        if (!firstError.empty()) {
            while (!firstError.empty() && firstError.back() == '\n') firstError.pop_back();
            error.text = "batch not written: " + firstError;
        }
        return false;
    }
    return true;
}

// The SQL must select kColumns. All parameters go as text, so comparisons with numbers need a cast
// in the SQL. On failure out is empty, not left with its old rows.
bool CPgLogStore::Rows(const std::string& sql, const std::vector<std::string>& params, std::vector<LOGROW>& out) {
    out.clear();
    if (!Connected()) return false;
    CParams p;
    for (const std::string& s : params) p.Text(s);
    const char* const* v = p.Values();
    RESULT r(PQexecParams(m_conn, sql.c_str(), p.Count(), nullptr, v, p.Lengths(), p.Formats(), 0));
    if (!r.Ok()) return false;
    for (int i = 0; i < PQntuples(r.r); ++i) out.push_back(ReadRow(r.r, i));
    return true;
}

// Relies on a default-built LOGQUERY holding the values that Search reads as no filter.
bool CPgLogStore::LoadNewest(int limit, std::vector<LOGROW>& out) {
    return Search(LOGQUERY{}, limit, out);
}

// For paging back: pass the lowest row id already held. With 500 and a limit of 100 it gives the
// newest 100 rows below 500, without row 500 itself.
bool CPgLogStore::LoadOlder(int64_t beforeRowId, int limit, std::vector<LOGROW>& out) {
    LOGQUERY q;
    q.beforeRowId = beforeRowId;
    return Search(q, limit, out);
}

// Each filter is switched off by a value of its own: an empty server or text, a negative category,
// 0 for the times and for beforeRowId. Both time limits are inclusive. The text is matched
// literally, so % and _ are ordinary characters, and without regard to case; the line breaks
// between the joined fields keep a match from running from one field into the next.
bool CPgLogStore::Search(const LOGQUERY& q, int limit, std::vector<LOGROW>& out) {
    return Rows(std::string("SELECT ") + kColumns +
                    " FROM logs WHERE ($1='' OR server=$1)"
                    // Category 1 (alarm) asks for every alarm, as the list's filter shows them.
                    " AND ($2::int<0 OR category=$2::int OR ($2::int=1 AND (alarm OR category=7)))"
                    " AND ($3::bigint=0 OR received_ms>=$3::bigint) AND ($4::bigint=0 OR received_ms<=$4::bigint)"
                    " AND ($5='' OR strpos(lower(subject||E'\\n'||card||E'\\n'||place||E'\\n'||message||E'\\n'||"
                    "server), lower($5))>0)"
                    " AND ($6::bigint=0 OR row_id<$6::bigint) ORDER BY row_id DESC LIMIT $7::int",
                {q.server, std::to_string(q.category), std::to_string(q.fromMs), std::to_string(q.toMs), q.text,
                 std::to_string(q.beforeRowId), std::to_string(limit)},
                out);
}

// Loads all keys with one query. The rows come in no fixed order, a key given twice yields one
// row, and a key that is not stored is simply absent, so match results by key and not by position.
bool CPgLogStore::LoadKeys(const std::vector<std::string>& keys, std::vector<LOGROW>& out) {
    out.clear();
    if (keys.empty()) return true;
    // A text array literal: every element quoted, quotes and backslashes escaped.
    std::string array = "{";
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) array += ',';
        array += '"';
        for (char c : keys[i]) {
            // A key a"b becomes "a\"b" in the array. Unescaped, the quote would end the element
            // early and the server would reject the array or read other keys.
            if (c == '"' || c == '\\') array += '\\';
            array += c;
        }
        array += '"';
    }
    array += '}';
    return Rows(std::string("SELECT ") + kColumns + " FROM logs WHERE key = ANY($1::text[])", {array}, out);
}

// 0 stands for an empty table, but also for no connection or a failed query.
int64_t CPgLogStore::MaxRowId() {
    if (!Connected()) return 0;
    RESULT r(PQexec(m_conn, "SELECT COALESCE(MAX(row_id), 0) FROM logs"));
    return r.Ok() ? Num(r.r, 0, 0) : 0;
}

// Returns 0 in the same three cases. It counts the whole table on the server, so it takes longer
// as the log grows.
int64_t CPgLogStore::RowCount() {
    if (!Connected()) return 0;
    RESULT r(PQexec(m_conn, "SELECT COUNT(*) FROM logs"));
    return r.Ok() ? Num(r.r, 0, 0) : 0;
}

// Returns the oldest actions first, so a small limit gives the beginning of the history and not
// its latest entries. On failure the list is empty.
std::vector<ACTIONROW> CPgLogStore::Actions(int limit) {
    std::vector<ACTIONROW> out;
    if (!Connected()) return out;
    CParams p;
    p.Int(limit);
    const char* const* v = p.Values();
    RESULT r(PQexecParams(m_conn,
                          "SELECT user_guid, event_code, seconds, ms, message, target, text3, text4, text5"
                          " FROM actions ORDER BY id LIMIT $1::int",
                          1, nullptr, v, p.Lengths(), p.Formats(), 0));
    if (!r.Ok()) return out;
    for (int i = 0; i < PQntuples(r.r); ++i) {
        ACTIONROW a;
        a.user = Val(r.r, i, 0);
        a.eventCode = int32_t(Num(r.r, i, 1));
        a.seconds = Num(r.r, i, 2);
        a.milliseconds = uint32_t(Num(r.r, i, 3));
        a.message = Val(r.r, i, 4);
        a.target = Val(r.r, i, 5);
        a.text3 = Val(r.r, i, 6);
        a.text4 = Val(r.r, i, 7);
        a.text5 = Val(r.r, i, 8);
        out.push_back(std::move(a));
    }
    return out;
}

// Collects the notices that have arrived, without waiting for more. Some may have come in during
// earlier queries, as libpq queues them until they are taken. A key can appear more than once when
// its row changed in several transactions. False means the connection is missing or lost.
bool CPgLogStore::TakeNotified(std::vector<std::string>& keys, std::vector<int64_t>* doorShelves) {
    keys.clear();
    if (doorShelves) doorShelves->clear();
    if (!m_conn) return false;
    if (PQconsumeInput(m_conn) != 1 || PQstatus(m_conn) != CONNECTION_OK) return false;
    // A notice carries the process id of the server session that caused it, which is how this
    // connection's own changes are recognised.
    const int self = PQbackendPID(m_conn);
    while (PGnotify* n = PQnotifies(m_conn)) {
        // The door trigger sends "door:17" for shelf 17, and the number starts after those five
        // characters. Everything else is taken as a row key, so row keys must not begin with
        // "door:".
        if (n->extra && std::strncmp(n->extra, "door:", 5) == 0) {
            // This desk already holds the door shelves it made.
            if (doorShelves && n->be_pid != self)
                doorShelves->push_back(std::strtoll(n->extra + 5, nullptr, 10));
        } else if (n->extra) {
            // Row keys are passed on even when this desk made the change; only door shelves are
            // filtered by sender.
            keys.emplace_back(n->extra);
        }
        // libpq allocates each notice and leaves the caller to free it.
        PQfreemem(n);
    }
    return true;
}

// The condition becomes part of the SQL as it stands, so it must be fixed text from this class,
// with the values passed in params.
bool CPgLogStore::Doors(const std::string& where, const std::vector<std::string>& params,
                        std::vector<DOORSHELF>& out) {
    out.clear();
    if (!Connected()) return false;
    CParams p;
    for (const std::string& s : params) p.Text(s);
    const char* const* v = p.Values();
    const std::string sql =
        std::string("SELECT ") + kDoorColumns + " FROM door_shelves WHERE " + where + " ORDER BY id";
    RESULT r(PQexecParams(m_conn, sql.c_str(), p.Count(), nullptr, v, p.Lengths(), p.Formats(), 0));
    if (!r.Ok()) return false;
    for (int i = 0; i < PQntuples(r.r); ++i) out.push_back(ReadDoor(r.r, i));
    return true;
}

// Gives the shelves still running at nowMs: not ended by anyone and not yet run out. One whose
// until_ms equals nowMs has already run out.
bool CPgLogStore::LoadDoorShelves(int64_t nowMs, std::vector<DOORSHELF>& out) {
    return Doors("ended_ms=0 AND until_ms>$1::bigint", {std::to_string(nowMs)}, out);
}

// Unlike LoadDoorShelves it also returns shelves that have ended, so a desk that is notified of an
// unshelving can read endedMs and see it. Ids 3 and 8 become the array {3,8}; plain numbers need
// no quoting.
bool CPgLogStore::LoadDoorShelvesById(const std::vector<int64_t>& ids, std::vector<DOORSHELF>& out) {
    out.clear();
    if (ids.empty()) return true;
    std::string array = "{";
    for (size_t i = 0; i < ids.size(); ++i) array += (i ? "," : "") + std::to_string(ids[i]);
    array += "}";
    return Doors("id = ANY($1::bigint[])", {array}, out);
}

// Entries come in the order they were stored, by id and not by the desks' own times. Notes given
// with an acknowledgement are among them, since kyl_ack writes those to the journal too.
bool CPgLogStore::LoadJournal(const std::string& key, std::vector<JOURNALENTRY>& out) {
    out.clear();
    if (!Connected()) return false;
    CParams p;
    p.Text(key);
    const char* const* v = p.Values();
    RESULT r(PQexecParams(m_conn, "SELECT key, user_guid, ms, text FROM journal WHERE key=$1 ORDER BY id", 1,
                          nullptr, v, p.Lengths(), p.Formats(), 0));
    if (!r.Ok()) return false;
    for (int i = 0; i < PQntuples(r.r); ++i)
        out.push_back({Val(r.r, i, 0), Val(r.r, i, 1), Num(r.r, i, 2), Val(r.r, i, 3)});
    return true;
}

}  // namespace rlmod
