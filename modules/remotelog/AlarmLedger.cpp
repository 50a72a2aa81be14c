/*
 * Keeps the alarms that are not yet finished, one entry per RowKey in m_byKey, with totals and two
 * ordered indexes beside it: m_counted by row id for stepping through waiting alarms, m_shelves by
 * end time. Note asks AlarmStateOf whether a row belongs here and otherwise forgets it. A change
 * to an entry takes it off with Add(e, -1), alters it and puts it back with Add(e, +1); without
 * either half the totals and indexes drift from the entries. Nothing here reads a clock: the owner
 * passes the time and has to call ExpireShelves for shelves to end.
 */
#include "modules/remotelog/AlarmLedger.h"

#include <algorithm>

#include "modules/remotelog/LogStore.h"

namespace rlmod {

// False means the row is no alarm or is finished, and state is left unset. A status alarm is
// finished once it is both acknowledged and inactive, in either order. A log alarm (alarmKind 0)
// goes straight from unacknowledgedActive to finished when acknowledged.
bool AlarmStateOf(const LOGROW& row, AlarmState& state) {
    if (!row.alarm) return false;
    // A log alarm has no condition of its own to clear: it is there until acknowledged.
    const bool acknowledged = row.ack == AckState::acknowledged;
    const bool active = row.alarmKind != 0 ? row.active : !acknowledged;
    if (!acknowledged) {
        state = active ? AlarmState::unacknowledgedActive : AlarmState::returnedUnacknowledged;
        return true;
    }
    if (!active) return false;
    state = AlarmState::acknowledgedActive;
    return true;
}

namespace {

int64_t& CountOf(ALARMCOUNTS& c, AlarmState s) {
    switch (s) {
        case AlarmState::returnedUnacknowledged: return c.returnedUnacknowledged;
        case AlarmState::acknowledgedActive: return c.acknowledgedActive;
        default: return c.unacknowledgedActive;
    }
}

// Visited by F8 and flashing: waiting for the operator and not shelved.
bool Counted(const ALARMENTRY& e) { return e.state != AlarmState::acknowledgedActive && !e.Shelved(); }

ALARMENTRY EntryOf(const LOGROW& row, std::string key, AlarmState state) {
    ALARMENTRY e;
    e.key = std::move(key);
    e.rowId = row.rowId;
    e.category = row.category;
    e.alarmKind = row.alarmKind;
    e.alarmBit = row.alarmBit;
    e.host = row.host;
    e.deviceGuid = row.deviceGuid;
    e.deviceId = row.deviceId;
    e.pointId = row.pointId;
    e.logId = row.logId;
    e.address = row.address;
    e.sinceMs = row.receivedMs;
    e.server = row.server;
    e.place = row.place;
    e.message = row.message;
    e.state = state;
    e.code = row.code;
    e.shelvedUntilMs = row.shelvedUntilMs;
    if (e.shelvedUntilMs != 0) {
        e.shelvedBy = row.shelvedBy;
        e.shelvedReason = row.shelvedReason;
    }
    return e;
}

// What Note reports as a change. A new message or place alone is stored, but Note returns false
// for it.
bool SameEntry(const ALARMENTRY& a, const ALARMENTRY& b) {
    return a.state == b.state && a.rowId == b.rowId && a.shelvedUntilMs == b.shelvedUntilMs &&
           a.priority == b.priority;
}

}  // namespace

kylalarm::ALARMKIND AlarmKindOf(const LOGROW& row) {
    kylalarm::ALARMKIND k;
    switch (row.alarmKind) {
        case int(remotelog::StatusAlarmKind::door): k.source = kylalarm::AlarmSource::door; break;
        case int(remotelog::StatusAlarmKind::host): k.source = kylalarm::AlarmSource::host; break;
        case int(remotelog::StatusAlarmKind::stream): k.source = kylalarm::AlarmSource::stream; break;
        default:
            k.source = kylalarm::AlarmSource::log;
            k.category = int32_t(row.category);
            k.code = row.code;
            k.message = row.message;
            return k;
    }
    k.bit = row.alarmBit;
    return k;
}

bool AlarmDoorOf(const ALARMENTRY& e, kyl::GUID& host, int32_t& deviceId, int32_t& pointId) {
    const bool doorFlag = e.alarmKind == int(remotelog::StatusAlarmKind::door);
    // Access, alarm and event logs name a controller and a door; the others a lane or an IO point.
    const bool doorLog = e.alarmKind == 0 && (e.category == Category::access ||
                                              e.category == Category::alarm || e.category == Category::event);
    if (!(doorFlag || doorLog) || e.deviceId < 0 || e.pointId < 0) return false;
    host = e.host;
    deviceId = e.deviceId;
    pointId = e.pointId;
    return true;
}

std::string AlarmSourceKey(const ALARMENTRY& e) {
    kyl::GUID host;
    int32_t device, point;
    if (!AlarmDoorOf(e, host, device, point)) return e.key;
    return DoorSourceKey(host, device, point);
}

// Each entry comes off under its old priority and goes back under the new one, or
// unacknowledgedByPriority would go on counting it in the old place. The rule is kept for later
// rows; without one, priorities are low.
void CAlarmLedger::SetPriorityRule(PRIORITYRULE rule) {
    m_rule = std::move(rule);
    for (auto& [key, e] : m_byKey) {
        Add(e, -1);
        e.priority = m_rule ? m_rule(AlarmKindOf(RowOfEntry(e))) : kylalarm::AlarmPriority::low;
        Add(e, +1);
    }
}

// The entry must be the same at -1 as it was at +1, since its state, priority, row id and shelf
// end pick what is undone. A shelved entry counts as shelved and nothing else: not in its state's
// total, not among those stepped through.
void CAlarmLedger::Add(const ALARMENTRY& e, int sign) {
    if (e.Shelved()) {
        m_counts.shelved += sign;
        if (sign > 0)
            m_shelves.emplace(e.shelvedUntilMs, e.key);
        else
            m_shelves.erase({e.shelvedUntilMs, e.key});
        return;
    }
    CountOf(m_counts, e.state) += sign;
    if (e.state == AlarmState::unacknowledgedActive)
        m_counts.unacknowledgedByPriority[int(e.priority)] += sign;
    if (!Counted(e)) return;
    if (sign > 0) {
        m_counted[e.rowId] = e.key;
    } else {
        // Another key may have taken this row id since: if A and then B were put on with id 7, the
        // slot holds B, and taking A off must leave it.
        auto at = m_counted.find(e.rowId);
        if (at != m_counted.end() && at->second == e.key) m_counted.erase(at);
    }
}

void CAlarmLedger::Reset(const std::vector<LOGROW>& rows) {
    m_byKey.clear();
    m_counted.clear();
    m_shelves.clear();
    m_counts = {};
    m_byKey.reserve(rows.size());
    for (const LOGROW& r : rows) Note(r);
}

// The row replaces the entry whole, its shelf included: a row with shelvedUntilMs 0 ends a shelf
// the entry had. For a finished row the result tells whether there was an entry to forget.
bool CAlarmLedger::Note(const LOGROW& row) {
    std::string key = RowKey(row);
    AlarmState state;
    if (!AlarmStateOf(row, state)) return Forget(key);
    ALARMENTRY next = EntryOf(row, key, state);
    next.priority = m_rule ? m_rule(AlarmKindOf(row)) : kylalarm::AlarmPriority::low;
    auto it = m_byKey.find(key);
    if (it == m_byKey.end()) {
        Add(next, +1);
        m_byKey.emplace(std::move(key), std::move(next));
        return true;
    }
    ALARMENTRY& e = it->second;
    const bool same = SameEntry(e, next);
    Add(e, -1);
    e = std::move(next);
    Add(e, +1);
    return !same;
}

bool CAlarmLedger::Forget(const std::string& key) {
    auto it = m_byKey.find(key);
    if (it == m_byKey.end()) return false;
    Add(it->second, -1);
    m_byKey.erase(it);
    return true;
}

std::vector<std::string> CAlarmLedger::ExpireShelves(int64_t nowMs) {
    std::vector<std::string> out;
    // Ordered by end time, so the loop stops at the first shelf still running; one that ends at
    // 1000 is over at nowMs 1000.
    while (!m_shelves.empty() && m_shelves.begin()->first <= nowMs) {
        std::string key = m_shelves.begin()->second;
        auto it = m_byKey.find(key);
        if (it == m_byKey.end()) {
            m_shelves.erase(m_shelves.begin());
            continue;
        }
        // Has to come before the end time is zeroed, as Add finds the shelf to erase by that time.
        // It erases the front element, which is why key is a copy.
        Add(it->second, -1);
        it->second.shelvedUntilMs = 0;
        it->second.shelvedBy.clear();
        it->second.shelvedReason.clear();
        Add(it->second, +1);
        out.push_back(std::move(key));
    }
    return out;
}

std::vector<ALARMENTRY> CAlarmLedger::Shelved() const {
    std::vector<ALARMENTRY> out;
    out.reserve(m_shelves.size());
    for (const auto& [until, key] : m_shelves)
        if (const ALARMENTRY* e = Find(key)) out.push_back(*e);
    return out;
}

// Strictly older than standingMs: at 60000 an alarm of exactly one minute is left out.
// Acknowledged and shelved alarms are listed too; returned ones are not.
std::vector<ALARMENTRY> CAlarmLedger::Standing(int64_t nowMs, int64_t standingMs) const {
    std::vector<const ALARMENTRY*> order;
    for (const auto& [key, e] : m_byKey)
        if (e.state != AlarmState::returnedUnacknowledged && nowMs - e.sinceMs > standingMs)
            order.push_back(&e);
    std::sort(order.begin(), order.end(), [](const ALARMENTRY* a, const ALARMENTRY* b) {
        return a->sinceMs != b->sinceMs ? a->sinceMs < b->sinceMs : a->rowId < b->rowId;
    });
    std::vector<ALARMENTRY> out;
    out.reserve(order.size());
    for (const ALARMENTRY* e : order) out.push_back(*e);
    return out;
}

const ALARMENTRY* CAlarmLedger::Find(const std::string& key) const {
    auto it = m_byKey.find(key);
    return it == m_byKey.end() ? nullptr : &it->second;
}

const ALARMENTRY* CAlarmLedger::Oldest() const {
    return m_counted.empty() ? nullptr : Find(m_counted.begin()->second);
}

// Wraps round, and rowId need not be in the index: with 3, 7 and 12 waiting, after 7 comes 12,
// after 12 comes 3, after 5 comes 7.
const ALARMENTRY* CAlarmLedger::NextAfter(int64_t rowId) const {
    if (m_counted.empty()) return nullptr;
    auto it = m_counted.upper_bound(rowId);
    if (it == m_counted.end()) it = m_counted.begin();
    return Find(it->second);
}

// With 3, 7 and 12 waiting, before 7 comes 3, before 5 also 3, and before 3 comes 12.
const ALARMENTRY* CAlarmLedger::Before(int64_t rowId) const {
    if (m_counted.empty()) return nullptr;
    auto it = m_counted.lower_bound(rowId);
    if (it == m_counted.begin()) it = m_counted.end();
    return Find(std::prev(it)->second);
}

// Gives a row that AlarmStateOf reads as the entry's own state, so SetPriorityRule and
// StatusChanges can use the row functions. Priority is not carried; Note works it out again.
LOGROW RowOfEntry(const ALARMENTRY& e) {
    LOGROW r;
    r.rowId = e.rowId;
    r.category = e.category;
    r.host = e.host;
    r.logId = e.logId;
    r.receivedMs = e.sinceMs;
    r.server = e.server;
    r.address = e.address;
    r.place = e.place;
    r.message = e.message;
    r.alarm = true;
    r.deviceId = e.deviceId;
    r.pointId = e.pointId;
    r.ack = e.state == AlarmState::acknowledgedActive ? AckState::acknowledged : AckState::unacknowledged;
    r.alarmKind = e.alarmKind;
    r.alarmBit = e.alarmBit;
    r.deviceGuid = e.deviceGuid;
    r.active = e.alarmKind == 0 || e.state != AlarmState::returnedUnacknowledged;
    r.code = e.code;
    r.shelvedUntilMs = e.shelvedUntilMs;
    r.shelvedBy = e.shelvedBy;
    r.shelvedReason = e.shelvedReason;
    return r;
}

// Compares a status mask with the ledger bit by bit. For a kind with three bits, mask 5 with bits
// 0 and 1 active raises bit 2, ends bit 1 and gives nothing for bit 0. The ledger is not changed:
// until the caller notes the rows, the same mask gives the same changes again.
std::vector<STATUSCHANGE> StatusChanges(const CAlarmLedger& ledger, const remotelog::STATUSALARM& alarm,
                                        int64_t nowMs) {
    std::vector<STATUSCHANGE> out;
    const int bits = StatusAlarmBits(alarm.kind);
    for (int bit = 0; bit < bits; ++bit) {
        LOGROW raised = StatusAlarmRow(alarm, bit, nowMs);
        const ALARMENTRY* e = ledger.Find(RowKey(raised));
        // An alarm that returned but was not acknowledged counts as inactive, so its condition
        // coming back raises it anew under the same key.
        const bool active = e && e->state != AlarmState::returnedUnacknowledged;
        const bool set = (alarm.mask >> bit) & 1u;
        if (set && !active) {
            out.push_back({std::move(raised), true});
        } else if (!set && active) {
            // The row keeps its place, texts and acknowledgement; only its condition ends.
            LOGROW back = RowOfEntry(*e);
            // Once noted, an unacknowledged alarm becomes returnedUnacknowledged and an
            // acknowledged one leaves the ledger.
            back.active = false;
            out.push_back({std::move(back), false});
        }
    }
    return out;
}

std::vector<ALARMENTRY> CAlarmLedger::Problems(bool newestFirst) const {
    // Ordered by pointer, copied once: moving whole entries while sorting costs more.
    std::vector<const ALARMENTRY*> order;
    order.reserve(m_byKey.size());
    for (const auto& [key, e] : m_byKey) order.push_back(&e);
    // Unshelved before shelved, then the lower priority number, then row id. newestFirst turns
    // round just that last step, so a new alarm does not pass an older one with a lower number.
    std::sort(order.begin(), order.end(), [newestFirst](const ALARMENTRY* a, const ALARMENTRY* b) {
        if (a->Shelved() != b->Shelved()) return b->Shelved();
        if (a->priority != b->priority) return int(a->priority) < int(b->priority);
        return newestFirst ? a->rowId > b->rowId : a->rowId < b->rowId;
    });
    std::vector<ALARMENTRY> out;
    out.reserve(order.size());
    for (const ALARMENTRY* e : order) out.push_back(*e);
    return out;
}

}  // namespace rlmod
