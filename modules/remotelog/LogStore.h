#pragma once
// The one store interface of the log list: every log line, photo and plate update,
// acknowledgement and operator-action record goes through it, so a shared site database can
// stand behind the list later without touching the window. Plain C++.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "modules/remotelog/LogRow.h"

namespace kylalarm {
struct REPORTDATA;
}

namespace rlmod {

// A new row, or a repeat of a known one (same key): the repeat takes the new texts and the row
// id it carries (the same id keeps the row's place; a repeated alarm comes with a new one and
// moves to the top), and an alarm that had been acknowledged becomes unacknowledged again.
struct OPUPSERT {
    LOGROW row;
};
struct OPPHOTO {
    std::string key;
    std::string path;
};
struct OPPLATE {
    std::string key;
    std::vector<uint8_t> jpeg;
};
struct OPACK {
    std::string key;
    std::string user;
    int64_t ms = 0;
    std::string note;
};
struct OPACTION {
    ACTIONROW action;
};
// A repeat of a known alarm from its server: unacknowledged again, at every desk. A status
// alarm raised again after it returned to normal is active again too.
struct OPREACTIVATE {
    std::string key;
};
// A status alarm's condition cleared ("returned to normal"): its acknowledgement is untouched.
struct OPRETURNED {
    std::string key;
};
// The alarm state the shared store holds for a row (set at another desk): kept locally so
// the list comes back the same after a restart, and never sent back to the shared store.
// The shelve fields are the row's as the shared store holds them (0 and "": not shelved).
struct OPSHARED {
    std::string key;
    AckState ack = AckState::none;
    std::string user;
    int64_t ms = 0;
    std::string note;
    bool active = true;
    int64_t shelvedUntilMs = 0;
    std::string shelvedBy, shelvedReason;
};
// An alarm shelved by user at ms until untilMs: out of the count and the flashing until then.
// Kept in the shelving history (the report's "shelving by operator").
struct OPSHELVE {
    std::string key;
    std::string user;
    int64_t ms = 0;
    int64_t untilMs = 0;
    std::string reason;
};
// Shelving ended before its time by user, or by the time running out (the desk's "expired").
struct OPUNSHELVE {
    std::string key;
    std::string user;
    int64_t ms = 0;
    std::string reason;
};
// Every alarm of one door (access, alarm and event logs naming it, and its status flags):
// the rows open now, and new ones the store receives before untilMs (an OPUPSERT of the door's
// alarm with a receivedMs before the shelf's end is stored shelved by the store itself; the
// desk applies the same rule to what it holds in memory). A door holds one shelf at a time; a
// new one ends the one before.
struct OPDOORSHELVE {
    kyl::GUID host;
    int32_t deviceId = -1, pointId = -1;  // controller and door
    std::string place, server, user;
    int64_t ms = 0, untilMs = 0;
    std::string reason;
};
// Ends the door's shelf and unshelves its rows.
struct OPDOORUNSHELVE {
    kyl::GUID host;
    int32_t deviceId = -1, pointId = -1;
    std::string place, server, user;
    int64_t ms = 0;
    std::string reason;
};
// One entry of an alarm's journal. An acknowledgement's note is written as an entry too.
struct OPNOTE {
    std::string key;
    std::string user;
    int64_t ms = 0;
    std::string text;
};

struct JOURNALENTRY {
    std::string key;
    std::string user;  // GUID text
    int64_t ms = 0;
    std::string text;
};

// A door's shelf: made at this desk or (shared) at another.
struct DOORSHELF {
    kyl::GUID host;
    int32_t deviceId = -1, pointId = -1;
    std::string place, server, user;
    int64_t ms = 0, untilMs = 0;
    std::string reason;
    int64_t endedMs = 0;  // 0 while it runs (until untilMs)
};
// A door shelf set or ended at another desk, as the shared store holds it: kept locally (so
// LoadDoorShelves has it after a restart) and never sent back to the shared store.
struct OPSHAREDDOOR {
    DOORSHELF shelf;
};

using STOREOP = std::variant<OPUPSERT, OPPHOTO, OPPLATE, OPACK, OPACTION, OPREACTIVATE, OPSHARED, OPRETURNED,
                             OPSHELVE, OPUNSHELVE, OPDOORSHELVE, OPDOORUNSHELVE, OPNOTE, OPSHAREDDOOR>;

// A door shelf made at another desk reaches this desk through the site link's shared rows
// (CSiteLink::SharedFn) as one row that is no alarm: category status, alarmKind 1 (door),
// logId -1, alarm false, ack none; the door in host, deviceId, pointId, place and server; the
// shelf in receivedMs (when it was set), shelvedUntilMs (0 once it has ended), shelvedBy and
// shelvedReason. The link has already kept it in the local store. Shelves come in the order
// they changed (one ended by a newer shelf before that newer one). Such a row touches no row of
// the list or the ledger (its key is no log's). Every row of the door that the shelf shelved or
// unshelved comes as an ordinary shared row with its shelve fields.
bool IsDoorShelfRow(const LOGROW& row);
LOGROW DoorShelfRow(const DOORSHELF& shelf);
DOORSHELF DoorShelfOfRow(const LOGROW& row);
// "host/device/point": the door's key in the report and the flood meter.
std::string DoorSourceKey(const kyl::GUID& host, int32_t deviceId, int32_t pointId);

// An operation written locally and still to be sent to the shared store, in the order of seq.
struct OUTBOXOP {
    int64_t seq = 0;
    STOREOP op;
};

// What the list's search and filters ask of a store: every condition left empty (or -1, or
// 0) matches everything. Newest first; beforeRowId pages on (0: from the newest).
struct LOGQUERY {
    std::string server;
    int category = -1;
    std::string text;  // within person, card, door, message or server; case-insensitive
    int64_t fromMs = 0;
    int64_t toMs = 0;
    int64_t beforeRowId = 0;
};

// unwritable: the file or its folder may not be written (permissions, a read-only file system).
enum class StoreFault { none, corrupt, locked, full, unwritable, other };

struct STOREERROR {
    StoreFault fault = StoreFault::none;
    std::string text;
};

class ILogStore {
public:
    virtual ~ILogStore() = default;
    // Opens (creating when missing) and checks the store.
    virtual bool Open(STOREERROR& error) = 0;
    // One batch in one transaction: all or nothing.
    virtual bool Apply(const std::vector<STOREOP>& ops, STOREERROR& error) = 0;
    // Newest first: the newest limit rows, or the limit rows just older than beforeRowId.
    virtual bool LoadNewest(int limit, std::vector<LOGROW>& out) = 0;
    virtual bool LoadOlder(int64_t beforeRowId, int limit, std::vector<LOGROW>& out) = 0;
    // Removes rows received before oldestMs and all but the newest maxRows (0: no row cap);
    // an alarm still unacknowledged or still active is never removed.
    virtual bool Retain(int64_t oldestMs, int64_t maxRows, STOREERROR& error) = 0;
    virtual int64_t MaxRowId() = 0;
    virtual int64_t RowCount() = 0;
    virtual std::vector<ACTIONROW> Actions(int limit) = 0;
    // Where the store lives ("" for memory).
    virtual std::string Location() const = 0;

    // The rows matching query, newest first, at most limit.
    virtual bool Search(const LOGQUERY& query, int limit, std::vector<LOGROW>& out) {
        (void)query, (void)limit;
        out.clear();
        return false;
    }
    // The rows of these keys (those the store holds).
    virtual bool LoadKeys(const std::vector<std::string>& keys, std::vector<LOGROW>& out) {
        (void)keys;
        out.clear();
        return false;
    }
    // With the outbox on, every operation Apply writes (but OPSHARED) is also kept, in the same
    // transaction, until DropOutbox says the shared store has it.
    virtual bool SetOutbox(bool on, STOREERROR& error) {
        (void)on;
        error = {StoreFault::other, "this store keeps no outbox"};
        return false;
    }
    virtual bool ReadOutbox(int limit, std::vector<OUTBOXOP>& out) {
        (void)limit;
        out.clear();
        return false;
    }
    virtual bool DropOutbox(int64_t uptoSeq) {
        (void)uptoSeq;
        return false;
    }
    virtual int64_t OutboxCount() { return 0; }
    // Keys of the newest alarms still unacknowledged here, newest first.
    virtual std::vector<std::string> UnacknowledgedKeys(int limit) {
        (void)limit;
        return {};
    }
    // Every alarm that still needs the operator, however old: unacknowledged, or a status
    // alarm still active (this store's own rows and those only an attached file holds), and
    // every alarm still marked shelved (with its shelve fields: the caller compares
    // shelvedUntilMs with its clock), without their plate crops.
    virtual bool LoadOpenAlarms(std::vector<LOGROW>& out) {
        out.clear();
        return false;
    }
    // This desk's lasting name in a shared store (made once, kept with the store).
    virtual std::string DeskId() { return {}; }
    // Shows the rows of another store file beside this store's own, read-only: reads and
    // searches find them, writes never touch that file (a row changed here is copied first).
    virtual bool AttachReadOnly(const std::string& path, STOREERROR& error) {
        (void)path;
        error = {StoreFault::other, "this store cannot attach a file"};
        return false;
    }
    // The files attached, in order.
    virtual std::vector<std::string> Attached() const { return {}; }

    // The journal of an alarm, oldest first.
    virtual bool LoadJournal(const std::string& key, std::vector<JOURNALENTRY>& out) {
        (void)key;
        out.clear();
        return false;
    }
    // The door shelves still running at nowMs (not ended, untilMs later than nowMs).
    virtual bool LoadDoorShelves(int64_t nowMs, std::vector<DOORSHELF>& out) {
        (void)nowMs;
        out.clear();
        return false;
    }
    // The report's figures of [fromMs, toMs) from this desk's own aggregates: alarms per 10
    // minutes, per source and the acknowledgement delays (these two by whole UTC days: a
    // period shorter than a day counts the days it touches), the alarms standing at nowMs
    // (active and raised more than standingMs before it), and the shelving by operator
    // (shelvings begun in the period; totalMs the time shelved within it, up to nowMs).
    virtual bool ReportData(int64_t fromMs, int64_t toMs, int64_t nowMs, int64_t standingMs,
                            kylalarm::REPORTDATA& out) {
        (void)fromMs, (void)toMs, (void)nowMs, (void)standingMs, (void)out;
        return false;
    }
};

// SQLite in WAL mode at path; ":memory:" keeps it in memory.
std::unique_ptr<ILogStore> MakeSqliteLogStore(const std::string& path);
// A file read only, beside a desk that may have it open: no table is made or changed, no
// check or retention runs, so opening is cheap (the report of the headless monitor).
std::unique_ptr<ILogStore> MakeSqliteLogStoreReader(const std::string& path);

}  // namespace rlmod
