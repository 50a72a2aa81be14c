/*
 * Keeps the live state of the alarms and turns each change into its effects: an MQTT transition,
 * flood counts and escalation, with store operations for what the operator does. Rows come in
 * through Reset and Note, operator actions through the shelve and unshelve calls. Note,
 * ShelveEntry and UnshelveEntry all hand the entry before and after a ledger change to Changed,
 * which works out what happened. Tick has to be called regularly, because ended shelves and due
 * escalation steps are handled there. No lock guards the state, so the calls must come from one
 * thread.
 */
#include "modules/remotelog/AlarmDesk.h"

#include <algorithm>
#include <ctime>
#include <optional>
#ifdef KYL_BENCH_PROBES
#include <chrono>

#include "modules/remotelog/LogListProbe.h"
#endif

#include "alarms/AlarmPriority.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttSettings.h"
#include "platform/DebugLog.h"

namespace rlmod {

using kylalarm::AlarmPriority;
using kylalarm::ShelveRefusal;
using kylmqtt::TransitionKind;

namespace {

// The operator-action record's event code, as for an acknowledgement.
constexpr int32_t kEventAction = 110;

bool SameDoor(const DOORSHELF& s, const kyl::GUID& host, int32_t deviceId, int32_t pointId) {
    return s.host == host && s.deviceId == deviceId && s.pointId == pointId;
}

}  // namespace

const char* ShelvePeriodText(kylalarm::ShelvePeriod period) {
    switch (period) {
        case kylalarm::ShelvePeriod::minutes15: return "15 min";
        case kylalarm::ShelvePeriod::hour1: return "1 h";
        case kylalarm::ShelvePeriod::hours8: return "8 h";
        case kylalarm::ShelvePeriod::endOfShift: return "until the end of the shift";
    }
    return "";
}

// Milliseconds are cut off, not rounded: 1999 gives 1970-01-01 00:00:01 UTC.
std::string UtcText(int64_t ms) {
    const time_t t = time_t(ms / 1000);
    tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

// The flood and escalation parts are built from the member, because the parameter has already been
// moved from by then.
CAlarmDesk::CAlarmDesk(kylalarm::ALARMSETTINGS settings, WRITER writer)
    : m_settings(std::move(settings)),
      m_writer(std::move(writer)),
      m_flood(m_settings),
      m_escalation(m_settings) {
    // The rule captures this desk and reads m_settings on each call, so the ledger must not use it
    // after the desk is gone.
    m_ledger.SetPriorityRule(
        [this](const kylalarm::ALARMKIND& kind) { return kylalarm::PriorityOf(m_settings, kind); });
}

CAlarmDesk::~CAlarmDesk() { StopPublishing(); }

// True means no error, not that something is being published: with MQTT disabled it returns true
// and m_publisher stays null. A running publisher is stopped first, also when the new start then
// fails. The file name is appended to dataFolder as it is, so the folder must end with a
// separator.
bool CAlarmDesk::StartPublishing(const std::string& dataFolder, const std::string& instance,
                                 std::string& note) {
    StopPublishing();
    kylmqtt::MQTTSETTINGS mqtt;
    if (!kylmqtt::ReadMqttSettings(dataFolder + "KylMgrAssistant.ini", instance, mqtt, note)) return false;
    if (!mqtt.enabled) return true;
    auto publisher =
        std::make_unique<kylmqtt::CMqttPublisher>(mqtt, kylmqtt::OutboxPathFor(dataFolder, instance));
    std::string error;
    if (!publisher->Start(error)) {
        // A note left by reading the settings is kept and the start error is added after it.
        note = note.empty() ? error : note + "; " + error;
        return false;
    }
    // Taken over only after a successful start, so a non-null m_publisher has been started.
    m_publisher = std::move(publisher);
    return true;
}

void CAlarmDesk::StopPublishing() {
    // What this turn still holds is kept in the outbox for the next start.
    FlushBatch();
    if (m_publisher) m_publisher->Stop();
    m_publisher.reset();
}

int64_t CAlarmDesk::UntilMs(kylalarm::ShelvePeriod period, int64_t nowMs) const {
    // A positive m_testShelveMs shortens or lengthens the 15 minute choice alone; the other
    // periods still follow the settings.
    if (m_testShelveMs > 0 && period == kylalarm::ShelvePeriod::minutes15) return nowMs + m_testShelveMs;
    return kylalarm::ShelveUntilMs(m_settings, period, nowMs);
}

// An empty list never reaches the writer, and a desk without a writer drops its operations.
void CAlarmDesk::Write(std::vector<STOREOP> ops) {
    if (!ops.empty() && m_writer) m_writer(std::move(ops));
}

// The sink gets each transition at once. The publisher gets it at once too when m_later is not
// set; otherwise transitions are collected and handed over together. Three transitions in one turn
// lead to one scheduled FlushBatch and one Publish call with all three, in their order.
void CAlarmDesk::Publish(kylmqtt::ALARMTRANSITION t) {
    if (m_sink) m_sink->Publish(t);
    if (!m_publisher) return;
    if (!m_later) {
        m_publisher->Publish(t);
        return;
    }
    m_batch.push_back(std::move(t));
    // Only the first entry schedules a flush; those after it ride along. If StopPublishing has
    // flushed in the meantime, the scheduled call finds an empty batch and does nothing.
    if (m_batch.size() == 1) m_later([this] { FlushBatch(); });
}

void CAlarmDesk::FlushBatch() {
    if (m_publisher && !m_batch.empty()) {
#ifdef KYL_BENCH_PROBES
        // The outbox write runs on the window thread; a benchmark weighs it against the turn.
        const auto start = std::chrono::steady_clock::now();
        m_publisher->Publish(m_batch);
        const std::chrono::duration<double, std::micro> held = std::chrono::steady_clock::now() - start;
        ProbeMqttPublish(m_batch.size(), held.count());
#else
        m_publisher->Publish(m_batch);
#endif
    }
    // Cleared even without a publisher. Otherwise the batch would never be back at size 1 and
    // Publish would schedule no further flush.
    m_batch.clear();
}

bool CAlarmDesk::DoorOf(const ALARMENTRY& e, kyl::GUID& host, int32_t& deviceId, int32_t& pointId) {
    return AlarmDoorOf(e, host, deviceId, pointId);
}

std::string CAlarmDesk::SourceKeyOf(const ALARMENTRY& e) { return AlarmSourceKey(e); }

// Joins server, place and message with commas and leaves out empty parts, so a missing server or
// place does not leave a stray comma.
std::string CAlarmDesk::TargetOf(const ALARMENTRY& e) {
    std::string t = e.server;
    for (const std::string* part : {&e.place, &e.message})
        if (!part->empty()) t += (t.empty() ? "" : ", ") + *part;
    return t;
}

bool CAlarmDesk::IsChattering(const ALARMENTRY& entry, int64_t nowMs) const {
    return m_flood.IsChattering(SourceKeyOf(entry), nowMs);
}

// Describes the entry as it stands now, so it has to be called after the ledger has taken the
// change. User and reason are filled from the shelf alone; Changed and Tick set them for the other
// cases.
kylmqtt::ALARMTRANSITION CAlarmDesk::TransitionOf(const ALARMENTRY& e, TransitionKind kind,
                                                  int64_t nowMs) const {
    kylmqtt::ALARMTRANSITION t;
    t.kind = kind;
    t.hostGuid = kyl::GuidToString(e.host);
    t.alarmId = kylmqtt::AlarmIdOf(t.hostGuid, int32_t(e.category), e.logId);
    t.server = e.server;
    t.category = int32_t(e.category);
    // An entry with a non-zero alarmKind reports -1 here, while its alarmId above is still formed
    // with e.logId.
    t.logId = e.alarmKind == 0 ? e.logId : -1;
    kyl::GUID host;
    int32_t device, point;
    // host, device and point have values only when DoorOf returns true; otherwise the transition
    // keeps its default controller and door.
    if (DoorOf(e, host, device, point)) {
        t.controllerId = device;
        t.doorId = point;
    }
    t.place = e.place;
    t.kindName = kylalarm::AlarmKindName(AlarmKindOf(RowOfEntry(e)));
    t.priority = e.priority;
    t.active = e.state != AlarmState::returnedUnacknowledged;
    t.acknowledged = e.state == AlarmState::acknowledgedActive;
    t.shelved = e.Shelved();
    t.timeMs = nowMs;
    t.message = e.message;
    t.shelvedUntilMs = e.shelvedUntilMs;
    if (e.Shelved()) {
        t.user = e.shelvedBy;
        t.reason = e.shelvedReason;
    }
    return t;
}

// Loads the ledger afresh without going through Changed, so nothing is published or counted as
// newly raised. Escalation restarts at nowMs for alarms that wait unacknowledged and unshelved. An
// alarm tracked earlier but missing from the new rows is dropped by Tick when its next step falls
// due.
void CAlarmDesk::Reset(const std::vector<LOGROW>& rows, int64_t nowMs) {
    m_ledger.Reset(rows);
    for (const ALARMENTRY& e : m_ledger.Problems(false)) {
        m_escalation.Stop(e.key);
        if (e.state != AlarmState::acknowledgedActive && !e.Shelved())
            m_escalation.Track(e.key, e.priority, nowMs);
    }
}

// Finds the running shelf of the row's door through a probe entry, so DoorOf decides in the same
// way as for ledger entries. The result points into m_doorShelves and is valid only until that
// list changes. A shelf whose end equals nowMs no longer counts, which matches Tick.
const DOORSHELF* CAlarmDesk::DoorShelfFor(const LOGROW& row, int64_t nowMs) const {
    if (m_doorShelves.empty()) return nullptr;
    ALARMENTRY probe;
    probe.alarmKind = row.alarmKind;
    probe.category = row.category;
    probe.host = row.host;
    probe.deviceId = row.deviceId;
    probe.pointId = row.pointId;
    kyl::GUID host;
    int32_t device, point;
    if (!DoorOf(probe, host, device, point)) return nullptr;
    for (const DOORSHELF& s : m_doorShelves)
        if (SameDoor(s, host, device, point) && s.untilMs > nowMs) return &s;
    return nullptr;
}

// Used for alarms a door shelf would sweep along. The alarm the operator picked goes through
// CheckShelve instead, which can give a reason for refusing.
bool CAlarmDesk::Shelvable(AlarmPriority priority) const {
    return priority != AlarmPriority::critical || m_settings.shelveCritical;
}

// Completes the row with its shelf, hands it to the ledger and, when that reports a change, lets
// Changed act on it. Returns whether the ledger changed.
bool CAlarmDesk::Note(const LOGROW& in, AlarmOrigin origin, int64_t nowMs) {
    LOGROW row = in;
    const std::string key = RowKey(row);
    const ALARMENTRY* found = m_ledger.Find(key);
    // A copy, because m_ledger.Note may change or remove the entry that found points to, while
    // Changed still needs the old state.
    std::optional<ALARMENTRY> before;
    if (found) before = *found;
    // This desk's own rows know nothing of shelving: a repeat or an acknowledgement leaves the
    // shelf as it is. The shared store's rows carry the site's shelf, whatever it is.
    if (origin == AlarmOrigin::here && before && before->Shelved() && row.shelvedUntilMs == 0) {
        row.shelvedUntilMs = before->shelvedUntilMs;
        row.shelvedBy = before->shelvedBy;
        row.shelvedReason = before->shelvedReason;
    }
    // A new alarm (or one raised again) of a door shelved here is shelved with it.
    AlarmState state;
    // A different rowId under the same key counts as raised again even if the old alarm was never
    // acknowledged. state is read only after AlarmStateOf has succeeded.
    const bool raised =
        AlarmStateOf(row, state) && state == AlarmState::unacknowledgedActive &&
        (!before || before->state != AlarmState::unacknowledgedActive || before->rowId != row.rowId);
    // The store shelves the row itself when it takes it.
    if (raised && row.shelvedUntilMs == 0)
        if (const DOORSHELF* door = DoorShelfFor(row, nowMs);
            door && Shelvable(kylalarm::PriorityOf(m_settings, AlarmKindOf(row)))) {
            row.shelvedUntilMs = door->untilMs;
            row.shelvedBy = door->user;
            row.shelvedReason = door->reason;
        }
    // The shelf fields must be in the row by now. An alarm raised behind a shelved door is then
    // seen as raised and shelved in one change and does not start escalating.
    const bool changed = m_ledger.Note(row);
    if (changed) Changed(before ? &*before : nullptr, m_ledger.Find(key), row, origin, nowMs);
    return changed;
}

// Derives what happened by comparing the two states. before is null for a new alarm and after is
// null for one that left the ledger; at least one must be given. Only changes made here are
// published, but flood counts and escalation follow changes from either origin, so they match what
// the ledger holds.
void CAlarmDesk::Changed(const ALARMENTRY* before, const ALARMENTRY* after, const LOGROW& row,
                         AlarmOrigin origin, int64_t nowMs) {
    const bool publish = origin == AlarmOrigin::here;
    const ALARMENTRY& e = after ? *after : *before;
    auto send = [&](TransitionKind kind, const ALARMENTRY& of) {
        if (!publish) return;
        kylmqtt::ALARMTRANSITION t = TransitionOf(of, kind, nowMs);
        if (!after) {
            // Gone from the ledger: acknowledged and, for a log alarm, nothing left active.
            t.active = row.alarmKind != 0 && row.active;
            t.acknowledged = row.ack == AckState::acknowledged;
            t.shelved = false;
        }
        // Replaces the user and reason that TransitionOf took from the shelf, so acknowledging a
        // shelved alarm names who acknowledged it.
        if (kind == TransitionKind::acknowledged) {
            t.user = row.ackUser;
            t.reason = row.ackNote;
        }
        Publish(std::move(t));
    };
    const bool wasActive = before && before->state == AlarmState::unacknowledgedActive;
    // Row 57 arriving while row 41 waits under the same key is raised again; a repeat of row 41 is
    // not.
    const bool raised = after && after->state == AlarmState::unacknowledgedActive &&
                        (!wasActive || before->rowId != after->rowId);
    const bool wasAcked = before && before->state == AlarmState::acknowledgedActive;
    // When the entry is gone there is no state left to look at, so the row itself tells whether it
    // was acknowledged.
    const bool acknowledged =
        before && !wasAcked &&
        (after ? after->state == AlarmState::acknowledgedActive : row.ack == AckState::acknowledged);
    // A condition that cleared: unacknowledged (it stays, returned) or after its acknowledgement
    // (it leaves); a status alarm acknowledged and cleared in one change clears too.
    const bool returned = before && before->alarmKind != 0 &&
                          before->state != AlarmState::returnedUnacknowledged &&
                          (after ? after->state == AlarmState::returnedUnacknowledged : !row.active);
    // A changed end counts as well: a shelf moved from 10:00 to 11:00 is announced again with the
    // new time.
    const bool shelved =
        after && after->Shelved() && (!before || before->shelvedUntilMs != after->shelvedUntilMs);
    // An alarm that leaves the ledger while shelved is not announced as unshelved, since after is
    // null then.
    const bool unshelved = before && before->Shelved() && after && !after->Shelved();
    const std::string source = SourceKeyOf(e);

    // The checks are independent, so one change can send several transitions. A status alarm
    // acknowledged and cleared together sends the acknowledgement first and then the return to
    // normal.
    if (raised) {
        send(TransitionKind::raised, *after);
        m_flood.Raised(source, e.server + " \u203a " + e.place, nowMs);
    }
    if (acknowledged) send(TransitionKind::acknowledged, e);
    if (returned) {
        send(TransitionKind::returnedToNormal, e);
        m_flood.Cleared(source, nowMs);
    }
    if (shelved) send(TransitionKind::shelved, *after);
    if (unshelved) send(TransitionKind::unshelved, *after);

    // Escalation follows the alarms waiting unacknowledged and not shelved.
    const bool waiting = after && after->state != AlarmState::acknowledgedActive && !after->Shelved();
    // A waiting alarm that was neither raised nor unshelved takes no branch, so a repeat or a
    // return to normal does not restart its escalation.
    if (!waiting)
        m_escalation.Stop(e.key);
    else if (raised || unshelved)
        m_escalation.Track(e.key, e.priority, nowMs);
}

// Removes the alarm silently: no transition is published and no store operation is written.
bool CAlarmDesk::Forget(const std::string& key) {
    m_escalation.Stop(key);
    return m_ledger.Forget(key);
}

ACTIONROW CAlarmDesk::Action(const std::string& user, int64_t nowMs, std::string message,
                             std::string target) const {
    ACTIONROW a;
    a.user = user;
    a.eventCode = kEventAction;
    // Splits the time: 1700000000123 becomes 1700000000 seconds and 123 milliseconds.
    a.seconds = nowMs / 1000;
    a.milliseconds = uint32_t(nowMs % 1000);
    a.message = std::move(message);
    a.target = std::move(target);
    return a;
}

// Turns the entry back into a row with the shelf filled in, so shelving takes the same way through
// the ledger and Changed as any incoming row. ops is null when an operation for the whole door
// already covers this alarm in the store.
void CAlarmDesk::ShelveEntry(const ALARMENTRY& e, int64_t untilMs, const std::string& reason,
                             const std::string& user, int64_t nowMs, std::vector<STOREOP>* ops) {
    LOGROW row = RowOfEntry(e);
    row.shelvedUntilMs = untilMs;
    row.shelvedBy = user;
    row.shelvedReason = reason;
    if (ops) ops->push_back(OPSHELVE{e.key, user, nowMs, untilMs, reason});
    // Keeps the old state for Changed even if e refers to the ledger's own entry, which Note
    // rewrites.
    const ALARMENTRY before = e;
    if (m_ledger.Note(row)) Changed(&before, m_ledger.Find(before.key), row, AlarmOrigin::here, nowMs);
}

// The reverse of ShelveEntry, with the same meaning of a null ops. The user and reason go into the
// store operation and not into the cleared row.
void CAlarmDesk::UnshelveEntry(const ALARMENTRY& e, const std::string& user, const std::string& reason,
                               int64_t nowMs, std::vector<STOREOP>* ops) {
    LOGROW row = RowOfEntry(e);
    row.shelvedUntilMs = 0;
    row.shelvedBy.clear();
    row.shelvedReason.clear();
    if (ops) ops->push_back(OPUNSHELVE{e.key, user, nowMs, reason});
    const ALARMENTRY before = e;
    if (m_ledger.Note(row)) Changed(&before, m_ledger.Find(before.key), row, AlarmOrigin::here, nowMs);
}

// Returns none for an unknown key too, so none means not refused rather than shelved. The shelve
// operation and its action record go to the writer in one call.
ShelveRefusal CAlarmDesk::Shelve(const std::string& key, kylalarm::ShelvePeriod period,
                                 const std::string& reason, const std::string& user, int64_t nowMs) {
    const ALARMENTRY* e = m_ledger.Find(key);
    if (!e) return ShelveRefusal::none;
    const ShelveRefusal refusal = kylalarm::CheckShelve(m_settings, e->priority, reason);
    if (refusal != ShelveRefusal::none) return refusal;
    const int64_t until = UntilMs(period, nowMs);
    std::vector<STOREOP> ops;
    ACTIONROW a =
        Action(user, nowMs, std::string("Alarm shelved for ") + ShelvePeriodText(period), TargetOf(*e));
    a.text3 = "until " + UtcText(until);
    a.text5 = reason;
    // ShelveEntry changes the ledger that e points into, so it works on a copy, and e is not used
    // after this.
    const ALARMENTRY entry = *e;
    ShelveEntry(entry, until, reason, user, nowMs, &ops);
    ops.push_back(OPACTION{std::move(a)});
    Write(std::move(ops));
    return ShelveRefusal::none;
}

// Shelves the door itself, its present alarms and, through DoorShelfFor, those raised later. The
// refusal is judged by the priority of the picked alarm alone. An alarm without a door returns
// none and changes nothing.
ShelveRefusal CAlarmDesk::ShelveDoor(const std::string& key, kylalarm::ShelvePeriod period,
                                     const std::string& reason, const std::string& user, int64_t nowMs) {
    const ALARMENTRY* e = m_ledger.Find(key);
    kyl::GUID host;
    int32_t device, point;
    if (!e || !DoorOf(*e, host, device, point)) return ShelveRefusal::none;
    ShelveRefusal refusal = kylalarm::CheckShelve(m_settings, e->priority, reason);
    if (refusal != ShelveRefusal::none) return refusal;
    const int64_t until = UntilMs(period, nowMs);
    OPDOORSHELVE door;
    door.host = host;
    door.deviceId = device;
    door.pointId = point;
    door.place = e->place;
    door.server = e->server;
    door.user = user;
    door.ms = nowMs;
    door.untilMs = until;
    door.reason = reason;
    std::vector<STOREOP> ops;
    ops.push_back(door);
    ACTIONROW a = Action(user, nowMs, std::string("Door alarms shelved for ") + ShelvePeriodText(period),
                         e->server + ", " + e->place);
    a.text3 = "until " + UtcText(until);
    a.text5 = reason;
    DOORSHELF shelf;
    shelf.host = host;
    shelf.deviceId = device;
    shelf.pointId = point;
    shelf.place = door.place;
    shelf.server = door.server;
    shelf.user = user;
    shelf.ms = nowMs;
    shelf.untilMs = until;
    shelf.reason = reason;
    NoteDoorShelf(shelf);
    // The door's alarms now; those to come are caught as they arrive.
    for (const ALARMENTRY& other : m_ledger.Problems(false)) {
        kyl::GUID h;
        int32_t d, p;
        // An alarm that is already shelved keeps its own end, user and reason.
        if (other.Shelved() || !DoorOf(other, h, d, p) || !(h == host && d == device && p == point)) continue;
        if (!Shelvable(other.priority)) continue;
        // No operation per alarm: the door operation at the head of ops stands for them in the
        // store.
        ShelveEntry(other, until, reason, user, nowMs, nullptr);
    }
    ops.push_back(OPACTION{std::move(a)});
    Write(std::move(ops));
    return ShelveRefusal::none;
}

bool CAlarmDesk::Unshelve(const std::string& key, const std::string& user, int64_t nowMs) {
    const ALARMENTRY* e = m_ledger.Find(key);
    if (!e || !e->Shelved()) return false;
    // The copy is needed for the action record below, which names who shelved the alarm and until
    // when; UnshelveEntry clears that in the ledger.
    const ALARMENTRY entry = *e;
    std::vector<STOREOP> ops;
    UnshelveEntry(entry, user, "unshelved", nowMs, &ops);
    ACTIONROW a = Action(user, nowMs, "Alarm unshelved", TargetOf(entry));
    a.text3 = "shelved by " + entry.shelvedBy + " until " + UtcText(entry.shelvedUntilMs);
    a.text5 = entry.shelvedReason;
    ops.push_back(OPACTION{std::move(a)});
    Write(std::move(ops));
    return true;
}

bool CAlarmDesk::UnshelveDoor(const std::string& key, const std::string& user, int64_t nowMs) {
    const ALARMENTRY* e = m_ledger.Find(key);
    kyl::GUID host;
    int32_t device, point;
    if (!e || !DoorOf(*e, host, device, point)) return false;
    const ALARMENTRY entry = *e;
    std::vector<STOREOP> ops;
    OPDOORUNSHELVE end;
    end.host = host;
    end.deviceId = device;
    end.pointId = point;
    end.user = user;
    end.ms = nowMs;
    end.reason = "unshelved";
    end.place = entry.place;
    end.server = entry.server;
    bool any = false;
    // Must be asked before the erase, since afterwards the list no longer tells whether the door
    // had a shelf.
    for (const DOORSHELF& s : m_doorShelves) any = any || SameDoor(s, host, device, point);
    std::erase_if(m_doorShelves, [&](const DOORSHELF& s) { return SameDoor(s, host, device, point); });
    // The store unshelves the door's rows with its shelf; a door without one has its alarms
    // unshelved one by one.
    for (const ALARMENTRY& other : m_ledger.Shelved()) {
        kyl::GUID h;
        int32_t d, p;
        if (!DoorOf(other, h, d, p) || !(h == host && d == device && p == point)) continue;
        UnshelveEntry(other, user, "unshelved", nowMs, any ? nullptr : &ops);
    }
    if (any) ops.insert(ops.begin(), end);
    if (ops.empty()) return false;
    if (!any) return false;
    ops.push_back(OPACTION{Action(user, nowMs, "Door alarms unshelved", entry.server + ", " + entry.place)});
    Write(std::move(ops));
    return true;
}

// Refuses an unknown alarm and a text of nothing but white space. An accepted text is stored
// unchanged, with any spaces around it. The note goes to the store alone, so the ledger stays as
// it is and nothing is published.
bool CAlarmDesk::AddNote(const std::string& key, const std::string& user, const std::string& text,
                         int64_t nowMs) {
    const ALARMENTRY* e = m_ledger.Find(key);
    if (!e || text.find_first_not_of(" \t\r\n") == std::string::npos) return false;
    std::vector<STOREOP> ops;
    ops.push_back(OPNOTE{key, user, nowMs, text});
    ACTIONROW a = Action(user, nowMs, "Alarm note added", TargetOf(*e));
    a.text5 = text;
    ops.push_back(OPACTION{std::move(a)});
    Write(std::move(ops));
    return true;
}

// Adds them one by one through NoteDoorShelf, so ended shelves are left out and, of two for the
// same door, the later in the list stays.
void CAlarmDesk::SetDoorShelves(std::vector<DOORSHELF> shelves) {
    m_doorShelves.clear();
    for (const DOORSHELF& s : shelves) NoteDoorShelf(s);
}

void CAlarmDesk::NoteDoorShelf(const DOORSHELF& shelf) {
    // One shelf a door: a later one replaces it, an ended one leaves.
    std::erase_if(m_doorShelves,
                  [&](const DOORSHELF& s) { return SameDoor(s, shelf.host, shelf.deviceId, shelf.pointId); });
    // The end is not compared with the clock here. A shelf that has already run out is ignored by
    // DoorShelfFor and removed by the next Tick.
    if (shelf.endedMs == 0 && shelf.untilMs != 0) m_doorShelves.push_back(shelf);
}

// Ends door shelves, then alarm shelves, then sends due escalations. This order lets an alarm
// whose shelf ends in this call be judged as unshelved by the last step. Returns what
// ExpireShelves reported as back.
std::vector<std::string> CAlarmDesk::Tick(int64_t nowMs) {
    std::erase_if(m_doorShelves, [nowMs](const DOORSHELF& s) { return s.untilMs <= nowMs; });
    std::vector<std::string> back;
    // 0 means that no shelf is running, so a tick with nothing due skips the copying.
    if (const int64_t next = m_ledger.NextShelfEndMs(); next != 0 && next <= nowMs) {
        // Copies first: the ledger forgets who shelved them as they come back.
        std::vector<ALARMENTRY> due;
        for (const ALARMENTRY& e : m_ledger.Shelved()) {
            // Relies on Shelved() giving the earliest end first: with ends at 100, 200 and 300 and
            // nowMs 200, two are copied and the third stops the loop.
            if (e.shelvedUntilMs > nowMs) break;
            due.push_back(e);
        }
        back = m_ledger.ExpireShelves(nowMs);
        std::vector<STOREOP> ops;
        for (const ALARMENTRY& was : due) {
            const ALARMENTRY* e = m_ledger.Find(was.key);
            if (!e) continue;
            ops.push_back(OPUNSHELVE{was.key, was.shelvedBy, nowMs, "expired"});
            ACTIONROW a = Action(was.shelvedBy, nowMs, "Alarm shelving ended", TargetOf(was));
            a.text3 = "shelved until " + UtcText(was.shelvedUntilMs);
            a.text5 = was.shelvedReason;
            ops.push_back(OPACTION{std::move(a)});
            // ExpireShelves does not pass through Changed, so the transition and the escalation
            // are handled here. The entry no longer carries a shelf, hence the reason set by hand.
            kylmqtt::ALARMTRANSITION t = TransitionOf(*e, TransitionKind::unshelved, nowMs);
            t.reason = "expired";
            Publish(std::move(t));
            // Waiting starts afresh at nowMs, so the time spent shelved does not count towards the
            // first step. An alarm acknowledged while shelved stays untracked.
            if (e->state != AlarmState::acknowledgedActive) m_escalation.Track(e->key, e->priority, nowMs);
        }
        Write(std::move(ops));
    }
    for (const kylalarm::CEscalation::STEP& step : m_escalation.Due(nowMs)) {
        const ALARMENTRY* e = m_ledger.Find(step.key);
        // Catches alarms that went away or stopped waiting without Changed having stopped them,
        // for instance after a Reset.
        if (!e || e->Shelved() || e->state == AlarmState::acknowledgedActive) {
            m_escalation.Stop(step.key);
            continue;
        }
        kylmqtt::ALARMTRANSITION t = TransitionOf(*e, TransitionKind::escalated, nowMs);
        t.escalationStep = step.step;
        Publish(std::move(t));
    }
    return back;
}

}  // namespace rlmod
