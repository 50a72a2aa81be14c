/*
 * Compares the door flags and host states a session reports with those held per host, and turns a
 * bit that differs into a raised or returned transition; alarm logs become raised transitions
 * directly. DeviceList and ConnState make the comparison, and Emit files what may escalate before
 * it passes the transition to the sink. Tick later takes the due steps from m_escalation and sends
 * the filed transition again with its step number. Public calls take m_lock themselves, while the
 * private methods count on it being held. KeepStateIn has to run before the first report, because
 * the masks it loads are what that report is compared with.
 */
#include "tools/monitor/MonitorAlarms.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "alarms/AlarmKind.h"
#include "alarms/AlarmPriority.h"
#include "devicetree/DeviceStatus.h"
#include "devicetree/StatusAlarms.h"
#include "modules/remotelog/LogRow.h"
#include "platform/DebugLog.h"

namespace {

// The category the program files a status alarm under, so both give an alarm the same id.
constexpr int32_t kStatusCategory = 7;

// The separator appears only between two non-empty parts: "Panel 1" and "Door 2" give "Panel 1 /
// Door 2", an empty first part gives plain "Door 2".
std::string Joined(const std::string& a, const std::string& sep, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + sep + b;
}

// Serves the level alarms of doors and hosts, which are told apart by source and bit; LogAlarm
// fills in category, code and message instead.
kylalarm::ALARMKIND BitKind(kylalarm::AlarmSource source, int bit) {
    kylalarm::ALARMKIND k;
    k.source = source;
    k.bit = bit;
    return k;
}

// Built on the first call and kept until the process ends; C++ lets one thread run the
// initialisation while others wait. The index into the texts is the bit number of the flag.
const DOORBITTEXTS& EnglishDoorTexts() {
    static const DOORBITTEXTS texts = DoorBitTexts(nullptr);
    return texts;
}

}  // namespace

std::string AlarmEventLine(const kylmqtt::ALARMTRANSITION& t, int64_t seq, int64_t recvMs) {
    const std::string body = kylmqtt::TransitionJson(t, seq);  // "{...}"
    std::string line = "{\"event\":\"alarm\",\"recv_ms\":" + std::to_string(recvMs);
    // Splices the two objects into one: substr(1) drops the opening brace of the body and keeps
    // its closing one, so {"a":1} continues the line as ,"a":1}. A body of "{}" has no members,
    // and a comma before its brace would be invalid JSON.
    if (body.size() > 2)
        line += "," + body.substr(1);
    else
        line += "}";
    return line;
}

// m_settings is a const copy, so priorities and step counts stay as they were at construction,
// whatever the caller does with its own settings later.
CMonitorAlarms::CMonitorAlarms(const kylalarm::ALARMSETTINGS& settings, SINK sink)
    : m_settings(settings), m_sink(std::move(sink)), m_escalation(settings) {}

// Needs m_lock held. Takes the transition by value because a copy may outlive the call in
// m_escalating.
void CMonitorAlarms::Emit(kylmqtt::ALARMTRANSITION t) {
    if (t.kind == kylmqtt::TransitionKind::raised) {
        // Only a priority with an escalation time can escalate; keeping the others would hold
        // every log alarm of a busy site for the life of the process.
        if (m_settings.escalateMs[static_cast<int>(t.priority)] > 0 && m_settings.escalateSteps > 0) {
            // Timer and transition are filed under the same alarm id; Tick skips a step whose id
            // has no entry in m_escalating, so the two must be added and removed together.
            m_escalation.Track(t.alarmId, t.priority, t.timeMs);
            m_escalating[t.alarmId] = t;
        }
    } else if (t.kind == kylmqtt::TransitionKind::returnedToNormal) {
        // As at a desk, an alarm that returned unacknowledged still waits for someone and goes
        // on escalating; its steps now say it returned.
        if (auto it = m_escalating.find(t.alarmId); it != m_escalating.end()) it->second = t;
    }
    // Runs under m_lock, which is not recursive: a sink that calls back into this object would
    // lock up.
    if (m_sink) m_sink(t);
}

// Brings one door from its stored mask to the new one, with a transition per changed bit. From
// 0b0101 to 0b0110, bit 0 returns to normal, bit 1 is raised and bit 2 is passed over. An
// unchanged mask ends the call at once, so repeated lists publish nothing.
void CMonitorAlarms::DoorMask(const std::string& hostText, HOSTSTATE& h, const std::string& server,
                              const DOORKEY& key, const std::string& controller, const std::string& door,
                              uint32_t mask, int64_t nowMs) {
    auto it = h.doors.find(key);
    // A door without an entry counts as having no flag raised, since h.doors holds only doors with
    // a bit set.
    const uint32_t before = it == h.doors.end() ? 0u : it->second.mask;
    if (mask == before) return;
    DOORALARMSOURCE source{kyl::GUID(), server, key.first, controller, key.second, door};
    const remotelog::STATUSALARM record = DoorAlarmRecord(source, mask, EnglishDoorTexts());
    for (int bit = 0; bit < remotelog::kDoorAlarmFlags; ++bit) {
        const uint32_t b = 1u << bit;
        if ((mask & b) == (before & b)) continue;
        const bool raised = (mask & b) != 0;
        kylmqtt::ALARMTRANSITION t;
        t.kind = raised ? kylmqtt::TransitionKind::raised : kylmqtt::TransitionKind::returnedToNormal;
        // The id is made from host, category and the record's log id for this bit, not from the
        // time or names, so the return carries the id its raise had.
        t.alarmId = kylmqtt::AlarmIdOf(hostText, kStatusCategory, rlmod::StatusAlarmLogId(record, bit));
        t.hostGuid = hostText;
        t.server = server;
        t.category = kStatusCategory;
        t.controllerId = key.first;
        t.doorId = key.second;
        // A door that left the list is returned under the names it was raised with.
        const std::string& ctrlName = raised || it == h.doors.end() ? controller : it->second.controller;
        const std::string& doorName = raised || it == h.doors.end() ? door : it->second.door;
        t.place = Joined(ctrlName, " / ", doorName);
        const kylalarm::ALARMKIND kind = BitKind(kylalarm::AlarmSource::door, bit);
        t.kindName = kylalarm::AlarmKindName(kind);
        t.priority = kylalarm::PriorityOf(m_settings, kind);
        t.active = raised;
        t.timeMs = nowMs;
        t.message = EnglishDoorTexts()[size_t(bit)];
        Emit(std::move(t));
    }
    m_changed = true;
    // Dropping the entry at mask 0 keeps h.doors, and with it the state file, down to doors in
    // alarm. This comes after the loop, which still reads the old names through the iterator.
    if (mask == 0) {
        if (it != h.doors.end()) h.doors.erase(it);
    } else {
        DOORSTATE& d = h.doors[key];
        d.mask = mask;
        d.controller = controller;
        d.door = door;
    }
}

// Handles both forms of list: a partial one touches just the doors named in its changes, a full
// one also returns doors that are missing from it. An empty full list therefore returns every
// raised door of the host.
void CMonitorAlarms::DeviceList(const kyl::GUID& host, const std::string& server, const KYLDEVICELIST& list,
                                int64_t nowMs) {
    const std::string hostText = kyl::GuidToString(host);
    std::lock_guard<std::mutex> lock(m_lock);
    HOSTSTATE& h = m_hosts[hostText];
    auto door = [&](const KYLCTRLDATA& c, const KYLDOORDATA& d) {
        DoorMask(hostText, h, server, {c.ctrl_id, d.dr_id}, c.name, d.name,
                 DoorAlarmMask(DoorFlagsFromWords(d.dr_status)), nowMs);
    };
    if (!list.fullList) {
        // A status change names the doors it changed; the others keep their flags.
        for (const KYLDEVICECHANGE& c : list.changes) {
            if (c.kind != KYLDEVKIND::door) continue;
            const KYLCTRLDATA* ctrl = FindController(list, c.id);
            const KYLDOORDATA* d = FindDoor(list, c.id, c.subId);
            if (ctrl && d) door(*ctrl, *d);
        }
        SaveLocked();
        return;
    }
    std::set<DOORKEY> listed;
    for (const KYLCTRLDATA& c : list.ctrls)
        for (const KYLDOORDATA& d : c.doors) {
            listed.insert({c.ctrl_id, d.dr_id});
            door(c, d);
        }
    // A door the server no longer lists cannot clear its flags itself; left alone its alarms
    // would stay raised for good.
    std::vector<DOORKEY> gone;
    // Collected first, because DoorMask erases the entry it brings to 0 and would pull the map
    // element from under this loop.
    for (const auto& [key, state] : h.doors)
        if (!listed.count(key)) gone.push_back(key);
    for (const DOORKEY& key : gone) {
        // A copy, not a reference: DoorMask erases this entry while its name parameters still
        // refer to the strings passed here.
        const DOORSTATE state = h.doors[key];
        DoorMask(hostText, h, server, key, state.controller, state.door, 0, nowMs);
    }
    SaveLocked();
}

void CMonitorAlarms::ConnState(const kyl::GUID& host, const std::string& server, const KYLCONNSTATUS& status,
                               int64_t nowMs) {
    const std::string hostText = kyl::GuidToString(host);
    std::lock_guard<std::mutex> lock(m_lock);
    HOSTSTATE& h = m_hosts[hostText];
    const std::optional<remotelog::STATUSALARM> record =
        HostStatusAlarm(host, server, status, int64_t(h.hostMask), nullptr);
    // Without a record the report says nothing about the alarm state, so mask, text and state file
    // stay as they are.
    if (!record) return;
    const uint32_t before = h.hostMask;
    for (int bit = 0; bit < rlmod::StatusAlarmBits(remotelog::StatusAlarmKind::host); ++bit) {
        const uint32_t b = 1u << bit;
        if ((record->mask & b) == (before & b)) continue;
        const bool raised = (record->mask & b) != 0;
        kylmqtt::ALARMTRANSITION t;
        t.kind = raised ? kylmqtt::TransitionKind::raised : kylmqtt::TransitionKind::returnedToNormal;
        t.alarmId = kylmqtt::AlarmIdOf(hostText, kStatusCategory, rlmod::StatusAlarmLogId(*record, bit));
        t.hostGuid = hostText;
        t.server = server;
        t.category = kStatusCategory;
        const kylalarm::ALARMKIND kind = BitKind(kylalarm::AlarmSource::host, bit);
        t.kindName = kylalarm::AlarmKindName(kind);
        t.priority = kylalarm::PriorityOf(m_settings, kind);
        t.active = raised;
        t.timeMs = nowMs;
        // A return repeats the text the alarm was raised with, for example "Offline: timed out"
        // from the bit's text and the stored reason. That is why hostReason is replaced only after
        // the loop.
        t.message = raised ? record->reason : Joined(record->bitText[bit], ": ", h.hostReason);
        Emit(std::move(t));
    }
    h.hostMask = record->mask;
    if (record->mask) h.hostReason = status.text;
    m_changed = true;
    SaveLocked();
}

// Log alarms have no level to compare, so each call raises one. Nothing is marked for saving
// either, as the state file holds only doors and hosts.
void CMonitorAlarms::LogAlarm(const std::string& hostText, const std::string& server, int32_t category,
                              int32_t logId, int32_t code, int32_t ctrlId, int32_t doorId,
                              const std::string& place, const std::string& message, int64_t nowMs) {
    kylalarm::ALARMKIND kind;
    kind.source = kylalarm::AlarmSource::log;
    kind.category = category;
    kind.code = code;
    kind.message = message;
    kylmqtt::ALARMTRANSITION t;
    t.kind = kylmqtt::TransitionKind::raised;
    t.alarmId = kylmqtt::AlarmIdOf(hostText, category, logId);
    t.hostGuid = hostText;
    t.server = server;
    t.category = category;
    t.logId = logId;
    t.controllerId = ctrlId;
    t.doorId = doorId;
    t.place = place;
    t.kindName = kylalarm::AlarmKindName(kind);
    t.priority = kylalarm::PriorityOf(m_settings, kind);
    t.timeMs = nowMs;
    t.message = message;
    Emit(std::move(t));
}

void CMonitorAlarms::Logs(const kyl::GUID& host, const std::string& server, const KYLLOGLIST& logs,
                          int64_t nowMs) {
    // The same logs the log list counts as alarms: every alarm log, and the events and plates
    // the server marks as alarms.
    if (logs.alarm.empty() && logs.event.empty() && logs.lpr.empty()) return;
    const std::string hostText = kyl::GuidToString(host);
    std::lock_guard<std::mutex> lock(m_lock);
    for (const KYLALARMLOG& l : logs.alarm)
        LogAlarm(hostText, server, 1, l.log_id, l.log_msg_id, l.log_controller_id, l.log_door_id, l.log_door,
                 l.log_msg, nowMs);
    for (const KYLEVENTLOG& l : logs.event)
        if (l.is_alarm_msg)
            LogAlarm(hostText, server, 2, l.log_id, l.log_msg_id, l.log_controller_id, l.log_door_id,
                     l.log_door, l.log_msg, nowMs);
    // A plate log has a lane instead of a controller and door, so both ids go out as -1 and the
    // lane name becomes the place.
    for (const KYLLPRLOG& l : logs.lpr)
        if (l.is_alarm_msg)
            LogAlarm(hostText, server, 3, l.log_id, l.log_msg_id, -1, -1, l.log_lane, l.log_msg, nowMs);
}

void CMonitorAlarms::ForgetHost(const kyl::GUID& host) {
    const std::string hostText = kyl::GuidToString(host);
    std::lock_guard<std::mutex> lock(m_lock);
    // The kept state is not written now: every host leaves this way at the exit too, and what
    // it held must be there at the next start.
    m_hosts.erase(hostText);
    for (auto it = m_escalating.begin(); it != m_escalating.end();) {
        if (it->second.hostGuid == hostText) {
            // Stopped before the erase, because the key passed here lives in the element being
            // erased.
            m_escalation.Stop(it->first);
            it = m_escalating.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// A name as one field of the state file: no tab or line break inside.
std::string Field(std::string text) {
    // One character replaces one character. A tab left in a door name would give Split an eighth
    // field, and KeepStateIn would then skip the line.
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Gives one field more than there are tabs, empty ones included: "a", tab, tab, "b" becomes three
// fields. A door with an empty name thus still has its seven.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Accepts the text only when the number reaches its end, so "12x" fails. The test for empty text
// is needed because strtoll stops at the end there too and would pass it as 0.
bool ToInt(const std::string& text, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && end && !*end;
}

}  // namespace

bool CMonitorAlarms::KeepStateIn(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::ifstream in(path);
    if (!in) {
        // None yet (the first run), or unreadable: the next save says which.
        m_statePath = path;
        return errno == ENOENT;
    }
    // One line per door with a raised flag ("door", host, controller id, door id, mask, names)
    // and per host in alarm ("host", host, mask, the server's text).
    std::string line;
    // Loading emits nothing. A door stored with mask 1 whose first list still shows mask 1 is not
    // raised again, while one showing 0 returns to normal. Lines that do not fit either form are
    // skipped and the rest still load.
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line);
        long long a = 0, b = 0, mask = 0;
        if (f.size() == 7 && f[0] == "door" && ToInt(f[2], a) && ToInt(f[3], b) && ToInt(f[4], mask) &&
            mask > 0) {
            DOORSTATE& d = m_hosts[f[1]].doors[{int32_t(a), int32_t(b)}];
            d.mask = uint32_t(mask) & 0xFFu;
            d.controller = f[5];
            d.door = f[6];
        } else if (f.size() == 4 && f[0] == "host" && ToInt(f[2], mask) && mask > 0) {
            m_hosts[f[1]].hostMask = uint32_t(mask) & 0x7u;
            m_hosts[f[1]].hostReason = f[3];
        }
    }
    m_statePath = path;
    return true;
}

// Needs m_lock held. Does nothing without a path or a change, so callers may call it after each
// report; it writes the whole state each time, not just the difference.
void CMonitorAlarms::SaveLocked() {
    if (m_statePath.empty() || !m_changed) return;
    m_changed = false;
    std::string text;
    for (const auto& [guid, h] : m_hosts) {
        if (h.hostMask)
            text += "host\t" + guid + "\t" + std::to_string(h.hostMask) + "\t" + Field(h.hostReason) + "\n";
        for (const auto& [key, d] : h.doors)
            text += "door\t" + guid + "\t" + std::to_string(key.first) + "\t" + std::to_string(key.second) +
                    "\t" + std::to_string(d.mask) + "\t" + Field(d.controller) + "\t" + Field(d.door) + "\n";
    }
    // Written beside and renamed over, so a crash mid-write leaves the last whole state.
    const std::string tmp = m_statePath + ".tmp";
    bool ok = false;
    {
        // The inner scope closes the file before the rename. The flush brings out a write error,
        // such as a full disk, while the previous state file is still in place.
        std::ofstream out(tmp, std::ios::trunc);
        ok = static_cast<bool>(out << text) && static_cast<bool>(out.flush());
    }
    if (ok) ok = std::rename(tmp.c_str(), m_statePath.c_str()) == 0;
    if (!ok) {
        m_changed = true;  // tried again at the next change
        KYL_ERR("Monitor alarms: cannot write %s: %s", m_statePath.c_str(), std::strerror(errno));
    }
}

// Sends each due step as a copy of the filed transition, so one that has returned meanwhile goes
// out with its returned state.
void CMonitorAlarms::Tick(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const kylalarm::CEscalation::STEP& step : m_escalation.Due(nowMs)) {
        auto it = m_escalating.find(step.key);
        if (it == m_escalating.end()) continue;
        kylmqtt::ALARMTRANSITION t = it->second;
        t.kind = kylmqtt::TransitionKind::escalated;
        t.escalationStep = step.step;
        // Stamped with the time the step was due, not the time of this call, so a late tick does
        // not shift it.
        t.timeMs = step.dueMs;
        // With escalateSteps at 3, step 3 is the last: timer and entry go, and the copy in t is
        // what still reaches the sink.
        if (step.step >= m_settings.escalateSteps) {
            m_escalation.Stop(step.key);
            m_escalating.erase(it);
        }
        if (m_sink) m_sink(t);
    }
}

// Counts bits, not doors: a host mask of 0b1 and a door mask of 0b101 make 3. Log alarms are not
// included.
size_t CMonitorAlarms::ActiveCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    for (const auto& [guid, h] : m_hosts) {
        n += size_t(std::popcount(h.hostMask));
        for (const auto& [key, d] : h.doors) n += size_t(std::popcount(d.mask));
    }
    return n;
}
