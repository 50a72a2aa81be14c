#pragma once
// Every alarm that still needs the operator: the count the band shows, the oldest, the next
// and the problems view all come from here, not from the rows the list happens to hold. The
// store fills it when it opens (every alarm unacknowledged or still active, however old), and
// every change the list makes or learns (a new alarm, a repeat, an acknowledgement here or at
// another desk, a status alarm raised or returned) goes through it, so the counts stay exact
// at O(log n) a change and nothing is counted on a paint. Plain C++; the window thread owns it.
//
// The states are those of an alarm console (ISA-18.2): an alarm leaves the ledger when it is
// acknowledged and no longer active; an acknowledged alarm whose condition is still there
// stays, as "acknowledged, active", but is not counted. A shelved alarm (shelved until a time
// still ahead) is held apart: out of the counts, the navigation and the flashing, listed by
// Shelved() until its time runs out (ExpireShelves) or someone unshelves it.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "alarms/AlarmKind.h"
#include "modules/remotelog/LogRow.h"

namespace rlmod {

enum class AlarmState : int {
    unacknowledgedActive = 0,
    returnedUnacknowledged = 1,  // the condition cleared before anyone acknowledged it
    acknowledgedActive = 2,
};

struct ALARMENTRY {
    std::string key;  // RowKey of its row
    int64_t rowId = 0;
    Category category = Category::none;
    int32_t alarmKind = 0;  // 0 a log; remotelog::StatusAlarmKind
    int32_t alarmBit = -1;
    kyl::GUID host;
    kyl::GUID deviceGuid;
    int32_t deviceId = -1;
    int32_t pointId = -1;
    int32_t logId = -1;   // with host and category, the row's key
    std::string address;  // the server's address, as the row has it
    int64_t sinceMs = 0;  // when it arrived (the row's receivedMs)
    std::string server, place, message;
    AlarmState state = AlarmState::unacknowledgedActive;
    kylalarm::AlarmPriority priority = kylalarm::AlarmPriority::low;
    int32_t code = -1;  // the log's message code, -1 when none
    // Shelved while shelvedUntilMs is not 0: the ledger leaves the end to ExpireShelves, which
    // the desk's clock drives, so one clock decides when an alarm comes back.
    int64_t shelvedUntilMs = 0;
    std::string shelvedBy, shelvedReason;
    bool Shelved() const { return shelvedUntilMs != 0; }
};

// The three states count only alarms that are not shelved; shelved counts those apart, in
// whatever state. By priority: the active unacknowledged ones (they add up to the band's
// main count).
struct ALARMCOUNTS {
    int64_t unacknowledgedActive = 0;
    int64_t returnedUnacknowledged = 0;
    int64_t acknowledgedActive = 0;
    int64_t unacknowledgedByPriority[kylalarm::kPriorityCount] = {};
    int64_t shelved = 0;
    bool operator==(const ALARMCOUNTS&) const = default;
};

// The kind of an alarm row for the priority rules: a log by category, code and message, a
// status row by its source and bit.
kylalarm::ALARMKIND AlarmKindOf(const LOGROW& row);

class CAlarmLedger {
public:
    using PRIORITYRULE = std::function<kylalarm::AlarmPriority(const kylalarm::ALARMKIND&)>;
    // How an entry's priority is found (the site's settings); without one every alarm is low.
    // The entries held take the new rule at once.
    void SetPriorityRule(PRIORITYRULE rule);
    // Replaces everything with what the store holds (every row with alarm set that is
    // unacknowledged or, for a status alarm, still active).
    void Reset(const std::vector<LOGROW>& rows);
    // A row as the list now has it (new, repeated, updated, or its shared state): enters,
    // changes or leaves the ledger by its alarm, ack and active fields. True when the counts
    // or the order changed.
    bool Note(const LOGROW& row);
    // The row of key is gone for good (retention never drops what is here; a set-aside file
    // keeps its rows): nothing else removes an entry.
    bool Forget(const std::string& key);

    ALARMCOUNTS Counts() const { return m_counts; }
    const ALARMENTRY* Find(const std::string& key) const;
    // Navigation over the counted alarms (unacknowledged, active or returned), by arrival:
    // the oldest; the next one after rowId (wrapping to the oldest); the one before rowId
    // (wrapping to the newest). nullptr when there is none.
    const ALARMENTRY* Oldest() const;
    const ALARMENTRY* NextAfter(int64_t rowId) const;
    const ALARMENTRY* Before(int64_t rowId) const;
    // Everything that needs action (all three states): the most urgent first, then newest or
    // oldest first within a priority; shelved entries come after the others, in the same order.
    std::vector<ALARMENTRY> Problems(bool newestFirst) const;
    // The shelved entries, the one coming back first first.
    std::vector<ALARMENTRY> Shelved() const;
    // The alarms whose condition has been there more than standingMs at nowMs (active, acknowledged
    // or not, shelved or not), oldest first.
    std::vector<ALARMENTRY> Standing(int64_t nowMs, int64_t standingMs) const;
    // Unshelves every entry whose time ran out at nowMs (counted again where its state is) and
    // returns their keys, the one due first first.
    std::vector<std::string> ExpireShelves(int64_t nowMs);
    // The time the next shelf ends, 0 when none runs.
    int64_t NextShelfEndMs() const { return m_shelves.empty() ? 0 : m_shelves.begin()->first; }
    size_t Size() const { return m_byKey.size(); }

private:
    void Add(const ALARMENTRY& e, int sign);

    std::unordered_map<std::string, ALARMENTRY> m_byKey;
    std::map<int64_t, std::string> m_counted;  // rowId → key, unacknowledged ones not shelved only
    std::set<std::pair<int64_t, std::string>> m_shelves;  // (until, key) of the shelved entries
    ALARMCOUNTS m_counts;
    PRIORITYRULE m_rule;
};

// The door an entry belongs to: a door flag, or an access, alarm or event log naming a
// controller and a door.
bool AlarmDoorOf(const ALARMENTRY& entry, kyl::GUID& host, int32_t& deviceId, int32_t& pointId);
// The flood meter's source of an entry: its door "host/controller/door", else its own key.
std::string AlarmSourceKey(const ALARMENTRY& entry);

// The ledger's state for a row; false when the row needs no action (no alarm, or acknowledged
// and no longer active).
bool AlarmStateOf(const LOGROW& row, AlarmState& state);

// The row an entry stands for, as far as the ledger knows it (no pictures, links or subject).
LOGROW RowOfEntry(const ALARMENTRY& entry);

// What a status alarm record (a source's whole mask) changes against what the ledger holds:
// a set bit whose alarm is not active is raised (a new row, or the reactivation of one the
// store has; rowId left to the caller), a clear bit whose alarm is active returns to normal
// (its row, active no more). Everything else is no change.
struct STATUSCHANGE {
    LOGROW row;
    bool raise = false;
};
std::vector<STATUSCHANGE> StatusChanges(const CAlarmLedger& ledger, const remotelog::STATUSALARM& alarm,
                                        int64_t nowMs);

}  // namespace rlmod
