#include "modules/remotelog/AlarmLedger.h"

#include <algorithm>

namespace rlmod {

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

bool Counted(AlarmState s) { return s != AlarmState::acknowledgedActive; }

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
    return e;
}

}  // namespace

void CAlarmLedger::Reset(const std::vector<LOGROW>& rows) {
    m_byKey.clear();
    m_counted.clear();
    m_counts = {};
    m_byKey.reserve(rows.size());
    for (const LOGROW& r : rows) Note(r);
}

bool CAlarmLedger::Note(const LOGROW& row) {
    std::string key = RowKey(row);
    AlarmState state;
    if (!AlarmStateOf(row, state)) return Forget(key);
    auto it = m_byKey.find(key);
    if (it == m_byKey.end()) {
        ALARMENTRY e = EntryOf(row, key, state);
        ++CountOf(m_counts, state);
        if (Counted(state)) m_counted[e.rowId] = key;
        m_byKey.emplace(std::move(key), std::move(e));
        return true;
    }
    ALARMENTRY& e = it->second;
    const AlarmState was = e.state;
    const int64_t wasRow = e.rowId;
    e = EntryOf(row, key, state);
    if (was == state && wasRow == e.rowId) return false;
    --CountOf(m_counts, was);
    ++CountOf(m_counts, state);
    if (Counted(was)) {
        auto at = m_counted.find(wasRow);
        if (at != m_counted.end() && at->second == key) m_counted.erase(at);
    }
    if (Counted(state)) m_counted[e.rowId] = key;
    return true;
}

bool CAlarmLedger::Forget(const std::string& key) {
    auto it = m_byKey.find(key);
    if (it == m_byKey.end()) return false;
    const ALARMENTRY& e = it->second;
    --CountOf(m_counts, e.state);
    if (Counted(e.state)) {
        auto at = m_counted.find(e.rowId);
        if (at != m_counted.end() && at->second == key) m_counted.erase(at);
    }
    m_byKey.erase(it);
    return true;
}

const ALARMENTRY* CAlarmLedger::Find(const std::string& key) const {
    auto it = m_byKey.find(key);
    return it == m_byKey.end() ? nullptr : &it->second;
}

const ALARMENTRY* CAlarmLedger::Oldest() const {
    return m_counted.empty() ? nullptr : Find(m_counted.begin()->second);
}

const ALARMENTRY* CAlarmLedger::NextAfter(int64_t rowId) const {
    if (m_counted.empty()) return nullptr;
    auto it = m_counted.upper_bound(rowId);
    if (it == m_counted.end()) it = m_counted.begin();
    return Find(it->second);
}

const ALARMENTRY* CAlarmLedger::Before(int64_t rowId) const {
    if (m_counted.empty()) return nullptr;
    auto it = m_counted.lower_bound(rowId);
    if (it == m_counted.begin()) it = m_counted.end();
    return Find(std::prev(it)->second);
}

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
    return r;
}

std::vector<STATUSCHANGE> StatusChanges(const CAlarmLedger& ledger, const remotelog::STATUSALARM& alarm,
                                        int64_t nowMs) {
    std::vector<STATUSCHANGE> out;
    const int bits = StatusAlarmBits(alarm.kind);
    for (int bit = 0; bit < bits; ++bit) {
        LOGROW raised = StatusAlarmRow(alarm, bit, nowMs);
        const ALARMENTRY* e = ledger.Find(RowKey(raised));
        const bool active = e && e->state != AlarmState::returnedUnacknowledged;
        const bool set = (alarm.mask >> bit) & 1u;
        if (set && !active) {
            out.push_back({std::move(raised), true});
        } else if (!set && active) {
            // The row keeps its place, texts and acknowledgement; only its condition ends.
            LOGROW back = RowOfEntry(*e);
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
    std::sort(order.begin(), order.end(), [newestFirst](const ALARMENTRY* a, const ALARMENTRY* b) {
        return newestFirst ? a->rowId > b->rowId : a->rowId < b->rowId;
    });
    std::vector<ALARMENTRY> out;
    out.reserve(order.size());
    for (const ALARMENTRY* e : order) out.push_back(*e);
    return out;
}

}  // namespace rlmod
