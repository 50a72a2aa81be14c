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
// stays, as "acknowledged, active", but is not counted.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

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
};

struct ALARMCOUNTS {
    int64_t unacknowledgedActive = 0;
    int64_t returnedUnacknowledged = 0;
    int64_t acknowledgedActive = 0;
    bool operator==(const ALARMCOUNTS&) const = default;
};

class CAlarmLedger {
public:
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
    // Everything that needs action (all three states), newest or oldest first.
    std::vector<ALARMENTRY> Problems(bool newestFirst) const;
    size_t Size() const { return m_byKey.size(); }

private:
    std::unordered_map<std::string, ALARMENTRY> m_byKey;
    std::map<int64_t, std::string> m_counted;  // rowId → key, unacknowledged ones only
    ALARMCOUNTS m_counts;
};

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
