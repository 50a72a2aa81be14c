/*
 * Keeps alarm transitions in a SQLite file until the sender deletes them, so they outlast a
 * restart. Open must succeed first: it checks the file, replaces a damaged one and restores the
 * client id and the next sequence number. Append then writes numbered rows in one transaction,
 * ReadAfter hands them out in order and the Delete calls remove them. These share one connection
 * and its prepared statements under m_mutex, while Checkpoint works on a second connection under
 * its own mutex.
 */
#include "mqtt/MqttOutbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/DebugLog.h"
#include "platform/Guid.h"

namespace kylmqtt {

namespace {

// Run at every open, so each statement must do nothing when its table exists. seq is supplied by
// Append and not chosen by SQLite, because the payload has to carry the same number.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS outbox(seq INTEGER PRIMARY KEY, alarm_id TEXT NOT NULL, "
    "transition TEXT NOT NULL, payload TEXT NOT NULL, active INTEGER NOT NULL, escalation INTEGER NOT NULL);";

int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// '/', '+', '#' and NUL in an id would put the message on another topic than the alarm's, and a
// byte that is not UTF-8 would have every message of the row refused: an id keeps letters,
// digits, '-', '_' and '.', and at most 128 of them.
std::string TopicLevel(const std::string& id) {
    // The cut comes first and counts bytes; since every byte outside ASCII letters and digits is
    // then replaced in the C locale, a character split by the cut leaves no broken UTF-8. "a/b"
    // becomes "a_b".
    std::string out = id.substr(0, 128);
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
    if (out.empty()) out = "_";
    return out;
}

bool Exec(sqlite3* db, const char* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    // The message belongs to SQLite, so it is copied before it is freed; freeing a null one does
    // nothing. On success error is left as it was.
    error = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return false;
}

// Just these two codes let Open move the file away on an SQLite error. A locked file or a full
// disk must not, or good rows would be left behind in the file set aside.
bool IsDamage(int rc) { return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB; }

}  // namespace

CMqttOutbox::CMqttOutbox(std::string path) : m_path(std::move(path)) {}

CMqttOutbox::~CMqttOutbox() { Close(); }

// Leaves every handle null, so it can run again and after a half-finished open. The caller holds
// m_mutex; the checkpoint mutex is taken second, which is the order the whole class keeps.
// Statements go before the connection they belong to.
void CMqttOutbox::Finalize() {
    for (sqlite3_stmt** s : {&m_insert, &m_read, &m_delete, &m_count}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    std::lock_guard lock(m_checkpointMutex);
    if (m_checkpointDb) sqlite3_close_v2(m_checkpointDb);
    m_checkpointDb = nullptr;
}

void CMqttOutbox::Close() {
    std::lock_guard lock(m_mutex);
    Finalize();
}

bool CMqttOutbox::Open(std::string& error) {
    std::lock_guard lock(m_mutex);
    // Opening again starts from nothing: the handles of an earlier open are released first.
    Finalize();
    m_setAside.clear();
    if (OpenFile(error)) return true;
    // Both connections must be closed before the rename, or SQLite would go on working with files
    // that have changed their names.
    Finalize();
    // OpenFile and Prepare mark damage by this prefix in the error text. Any other failure leaves
    // the file where it is, and the caller may try again.
    if (error.rfind("damaged:", 0) != 0) return false;

    // A damaged outbox is kept for whoever wants to look at it; the alarms go on into a new one.
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".damaged-%lld", static_cast<long long>(NowUs() / 1000));
    const std::string aside = m_path + suffix;
    if (std::rename(m_path.c_str(), aside.c_str()) != 0) {
        error = "the outbox " + m_path + " is damaged and cannot be set aside: " + std::strerror(errno);
        return false;
    }
    // The write-ahead log belongs to the old file and may hold rows not yet copied into it; left
    // behind, it would lie beside a new database it does not match. A missing side file is no
    // error, so the results are not looked at.
    for (const char* side : {"-wal", "-shm"}) std::rename((m_path + side).c_str(), (aside + side).c_str());
    KYL_ERR("the outbox %s is damaged (%s): set aside as %s, a new one started", m_path.c_str(),
            error.c_str() + 8, aside.c_str());
    // The 8 skipped in the log line above is the length of "damaged:".
    m_setAside = aside;
    // One replacement is tried and no more; if the new file fails too, its error goes to the
    // caller.
    std::string again;
    if (OpenFile(again)) return true;
    Finalize();
    error = again;
    return false;
}

bool CMqttOutbox::OpenFile(std::string& error) {
    // Created owner-only before SQLite opens it: the rows name doors and people.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the outbox " + m_path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);

    // The create flag is not needed, as the file exists by now; SQLite takes an empty file as a
    // new database.
    int rc = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // A failed open can still leave a handle that holds the message; Open releases it through
    // Finalize.
    if (rc != SQLITE_OK) {
        error = std::string(IsDamage(rc) ? "damaged:" : "") + "cannot open the outbox " + m_path + ": " +
                (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        return false;
    }
    // Another connection's lock is waited for up to two seconds before a call fails as busy.
    sqlite3_busy_timeout(m_db, 2000);
    std::string err;
    // WAL with NORMAL: a commit survives the process dying at any point; only a power loss can
    // take the last few back, which the broker's QoS 1 does not promise more against either.
    // No automatic checkpoint: it would run inside whichever commit crosses the threshold, often
    // a Publish on the window thread, and a checkpoint syncs the file. Checkpoint() does it on
    // the sending thread, over a connection of its own, without blocking Append.
    if (!Exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;",
              err) ||
        !Exec(m_db, kSchema, err)) {
        const int code = sqlite3_errcode(m_db);
        error = std::string(IsDamage(code) ? "damaged:" : "") + err;
        return false;
    }
    {
        sqlite3_stmt* check = nullptr;
        // Stays in place when the check gives no row, so a check that cannot run is not taken for
        // "ok".
        std::string verdict = "no answer";
        if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        // Read before the finalize, which may change the connection's last error. After a normal
        // row this is no damage code, and the verdict text is used instead.
        const int code = sqlite3_errcode(m_db);
        sqlite3_finalize(check);
        if (verdict != "ok") {
            error = "damaged:" + (IsDamage(code) ? std::string(sqlite3_errmsg(m_db)) : verdict);
            return false;
        }
    }
    // The side files carry the same row contents as the main file, so they get the same owner-only
    // mode.
    for (const char* side : {"-wal", "-shm"}) ::chmod((m_path + side).c_str(), 0600);
    {
        // Open already holds m_mutex here, so this follows the class's lock order.
        std::lock_guard lock(m_checkpointMutex);
        if (sqlite3_open_v2(m_path.c_str(), &m_checkpointDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            error = "cannot open the outbox " + m_path + " twice: " + sqlite3_errmsg(m_checkpointDb);
            return false;
        }
        sqlite3_busy_timeout(m_checkpointDb, 2000);
    }
    return Prepare(error);
}

bool CMqttOutbox::Prepare(std::string& error) {
    // The four statements are compiled once per open and reused. If a later one fails, those
    // already made are released by Open's call to Finalize.
    auto prepare = [&](const char* sql, sqlite3_stmt** out) {
        if (sqlite3_prepare_v2(m_db, sql, -1, out, nullptr) == SQLITE_OK) return true;
        error = std::string(IsDamage(sqlite3_errcode(m_db)) ? "damaged:" : "") + sqlite3_errmsg(m_db);
        return false;
    };
    if (!prepare(
            "INSERT INTO outbox(seq, alarm_id, transition, payload, active, escalation) VALUES(?,?,?,?,?,?)",
            &m_insert) ||
        !prepare("SELECT seq, alarm_id, payload, active, escalation FROM outbox WHERE seq > ? ORDER BY seq "
                 "LIMIT ?",
                 &m_read) ||
        !prepare("DELETE FROM outbox WHERE seq = ?", &m_delete) ||
        !prepare("SELECT count(*) FROM outbox", &m_count))
        return false;

    // The next seq must stay above every seq this file ever gave out, even once the rows are gone,
    // so consumers can drop repeats by it; a new file starts at the time in microseconds, above
    // what an earlier (set aside) file can have reached.
    auto meta = [&](const char* key, std::string& value) {
        sqlite3_stmt* s = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(m_db, "SELECT value FROM meta WHERE key = ?", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(s) == SQLITE_ROW) {
                // The text is copied here because SQLite's pointer ends with the statement.
                value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                found = true;
            }
        }
        sqlite3_finalize(s);
        return found;
    };
    auto setMeta = [&](const char* key, const std::string& value) {
        sqlite3_stmt* s = nullptr;
        bool ok = sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)", -1, &s,
                                     nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
            // The key outlives the step and is bound without a copy; SQLite makes its own copy of
            // the value.
            sqlite3_bind_text(s, 2, value.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(s) == SQLITE_DONE;
        }
        sqlite3_finalize(s);
        if (!ok) error = sqlite3_errmsg(m_db);
        return ok;
    };

    std::string clientId, nextSeq;
    // The id is stored before it is used, so the next start connects under the same name and finds
    // its session at the broker.
    if (!meta("client_id", clientId)) {
        const std::string guid = kyl::GuidToString(kyl::NewGuid());
        std::string hex;
        for (char c : guid)
            if (c != '-') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        clientId = "kylmgr-" + hex.substr(0, 16);  // 23 characters: every broker takes it
        if (!setMeta("client_id", clientId)) return false;
    }
    m_clientId = clientId;
    int64_t next = 0;
    // Text that is not a number gives 0 and so falls into the new-file case below.
    if (meta("next_seq", nextSeq)) next = std::strtoll(nextSeq.c_str(), nullptr, 10);
    if (next <= 0) {
        next = NowUs();
        if (!setMeta("next_seq", std::to_string(next))) return false;
    }
    sqlite3_stmt* s = nullptr;
    // Guards against a stored mark behind the rows: with next_seq 500 and a highest row of 510,
    // numbering goes on at 511. An empty table gives NULL and leaves the mark as it is.
    if (sqlite3_prepare_v2(m_db, "SELECT max(seq) FROM outbox", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
        next = std::max<int64_t>(next, sqlite3_column_int64(s, 0) + 1);
    sqlite3_finalize(s);
    m_nextSeq = next;
    return true;
}

bool CMqttOutbox::Append(const std::vector<ALARMTRANSITION>& transitions, std::string& error) {
    if (transitions.empty()) return true;
    std::lock_guard lock(m_mutex);
    if (!m_db) {
        error = "the outbox is not open";
        return false;
    }
    // Takes the write lock at once, so waiting for another writer happens here and not halfway
    // through the rows.
    if (!Exec(m_db, "BEGIN IMMEDIATE", error)) return false;
    // Counted in a local: m_nextSeq moves after the commit, so a batch rolled back gives its
    // numbers to the next one. From 100, three transitions become rows 100 to 102 and next_seq
    // becomes 103.
    int64_t seq = m_nextSeq;
    bool ok = true;
    for (const ALARMTRANSITION& t : transitions) {
        ALARMTRANSITION safe = t;
        // The cleaned id goes into both the row and the payload, so the id a consumer reads equals
        // the one in the topic.
        safe.alarmId = TopicLevel(t.alarmId);
        const std::string payload = TransitionJson(safe, seq);
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(m_insert);
        sqlite3_bind_int64(m_insert, 1, seq);
        sqlite3_bind_text(m_insert, 2, safe.alarmId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 3, TransitionName(t.kind), -1, SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 4, payload.c_str(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(m_insert, 5, t.active ? 1 : 0);
        sqlite3_bind_int(m_insert, 6, t.kind == TransitionKind::escalated ? 1 : 0);
        if (sqlite3_step(m_insert) != SQLITE_DONE) {
            ok = false;
            break;
        }
        ++seq;
    }
    sqlite3_reset(m_insert);
    if (ok) {
        // The high-water mark goes into the same transaction as the rows it covers.
        const std::string sql =
            "INSERT OR REPLACE INTO meta(key, value) VALUES('next_seq', '" + std::to_string(seq) + "')";
        ok = Exec(m_db, sql.c_str(), error);
    } else {
        error = sqlite3_errmsg(m_db);
    }
    if (ok && Exec(m_db, "COMMIT", error)) {
        // Reached just when the rows and the new mark are both committed.
        m_nextSeq = seq;
        return true;
    }
    // A separate string, so that a failing rollback does not replace the reason the caller is to
    // see.
    std::string ignored;
    Exec(m_db, "ROLLBACK", ignored);
    return false;
}

std::vector<CMqttOutbox::ENTRY> CMqttOutbox::ReadAfter(int64_t afterSeq, size_t max) {
    std::vector<ENTRY> out;
    std::lock_guard lock(m_mutex);
    // A closed outbox looks like an empty one to the caller.
    if (!m_db || max == 0) return out;
    sqlite3_reset(m_read);
    sqlite3_bind_int64(m_read, 1, afterSeq);
    sqlite3_bind_int64(m_read, 2, static_cast<int64_t>(max));
    // The loop ends on the last row and on an error alike; rows read until then are returned.
    while (sqlite3_step(m_read) == SQLITE_ROW) {
        ENTRY e;
        e.seq = sqlite3_column_int64(m_read, 0);
        e.alarmId = reinterpret_cast<const char*>(sqlite3_column_text(m_read, 1));
        e.payload.assign(reinterpret_cast<const char*>(sqlite3_column_blob(m_read, 2)),
                         static_cast<size_t>(sqlite3_column_bytes(m_read, 2)));
        e.active = sqlite3_column_int(m_read, 3) != 0;
        e.escalation = sqlite3_column_int(m_read, 4) != 0;
        out.push_back(std::move(e));
    }
    // Ends the read. One left open would pin its view of the log and keep a checkpoint from
    // letting the log start over.
    sqlite3_reset(m_read);
    return out;
}

bool CMqttOutbox::Delete(int64_t seq) {
    std::lock_guard lock(m_mutex);
    if (!m_db) return false;
    sqlite3_reset(m_delete);
    sqlite3_bind_int64(m_delete, 1, seq);
    // A seq with no row also counts as done, so deleting twice is no error.
    const bool ok = sqlite3_step(m_delete) == SQLITE_DONE;
    sqlite3_reset(m_delete);
    return ok;
}

bool CMqttOutbox::Delete(const std::vector<int64_t>& seqs) {
    if (seqs.empty()) return true;
    std::lock_guard lock(m_mutex);
    if (!m_db) return false;
    std::string error;
    if (!Exec(m_db, "BEGIN IMMEDIATE", error)) return false;
    bool ok = true;
    for (int64_t seq : seqs) {
        sqlite3_reset(m_delete);
        sqlite3_bind_int64(m_delete, 1, seq);
        // One failed row gives up the whole batch: the rollback below brings back the rows already
        // deleted, and the caller can treat the list as untouched.
        if (sqlite3_step(m_delete) != SQLITE_DONE) ok = false;
    }
    sqlite3_reset(m_delete);
    if (ok && Exec(m_db, "COMMIT", error)) return true;
    Exec(m_db, "ROLLBACK", error);
    return false;
}

void CMqttOutbox::Checkpoint() {
    std::lock_guard lock(m_checkpointMutex);
    if (!m_checkpointDb) return;
    int logFrames = 0, done = 0;
    // A passive checkpoint copies what it can without waiting for readers or writers; what it
    // leaves is copied by a later call. The result is not needed for that reason.
    sqlite3_wal_checkpoint_v2(m_checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &done);
}

int64_t CMqttOutbox::Count() {
    std::lock_guard lock(m_mutex);
    if (!m_db) return 0;
    sqlite3_reset(m_count);
    int64_t n = 0;
    if (sqlite3_step(m_count) == SQLITE_ROW) n = sqlite3_column_int64(m_count, 0);
    sqlite3_reset(m_count);
    return n;
}

}  // namespace kylmqtt
