// The monitor's alarm transitions from what sessions report, without any session: door flags
// and host states as levels (each bit its own alarm, ids as the program gives them), log alarms
// raised, escalation on a clock the test drives, and the "alarm" line.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modules/remotelog/LogRow.h"
#include "tools/monitor/MonitorAlarms.h"

namespace {

using kylalarm::AlarmPriority;
using kylmqtt::ALARMTRANSITION;
using kylmqtt::TransitionKind;

// Feeds hand-built device lists, connection states and logs to a CMonitorAlarms and checks the
// transitions it hands to its callback. The fixture's callback appends them to m_out, and Take
// empties that list, so a test sees just what came since its previous Take. Time is a plain
// argument of the calls, which lets the tests place raises, returns and escalation steps to the
// millisecond. Expected ids are computed from this host text with the same id functions the
// program uses. Calling Make again replaces the object, which stands for a restart when a state
// file is kept.
const char* const kHostText = "1B4E28BA-2FA1-11D2-883F-0016D3CCA430";

kyl::GUID Host() {
    kyl::GUID g;
    kyl::GuidFromString(kHostText, g);
    return g;
}

struct DOOR {
    int ctrl, door;
    std::vector<std::string> words;
};

// One controller per id named "Ctrl <id>", doors "Door <id>".
KYLDEVICELIST List(const std::vector<DOOR>& doors, bool full, std::vector<KYLDEVICECHANGE> changes = {}) {
    KYLDEVICELIST list;
    list.fullList = full;
    list.changes = std::move(changes);
    for (const DOOR& d : doors) {
        // Doors with the same controller id share one entry: {1,1}, {1,2}, {2,1} gives controller
        // 1 with two doors and controller 2 with one.
        KYLCTRLDATA* ctrl = FindController(list, d.ctrl);
        if (!ctrl) {
            list.ctrls.emplace_back();
            // The pointer is taken after the vector has grown and is used only within this pass,
            // so a later emplace_back cannot leave it dangling.
            ctrl = &list.ctrls.back();
            ctrl->ctrl_id = d.ctrl;
            ctrl->name = "Ctrl " + std::to_string(d.ctrl);
        }
        KYLDOORDATA door;
        door.dr_id = d.door;
        door.name = "Door " + std::to_string(d.door);
        door.dr_status = d.words;
        ctrl->doors.push_back(door);
    }
    return list;
}

// Names one door as changed: id carries the controller and subId the door. A list that is not full
// is acted on only for the doors named this way.
KYLDEVICECHANGE DoorChange(int ctrl, int door) {
    KYLDEVICECHANGE c;
    c.kind = KYLDEVKIND::door;
    c.id = ctrl;
    c.subId = door;
    return c;
}

// The id the program's log list gives a door's or host's flag.
std::string StatusId(remotelog::StatusAlarmKind kind, int ctrl, int door, int bit) {
    remotelog::STATUSALARM a;
    a.kind = kind;
    a.deviceId = ctrl;
    a.pointId = door;
    // Category 7 is the one status alarms carry. The log id comes from the kind, the two ids and
    // the flag's bit, so two flags of one door get different ids. A host's flags are asked for
    // with -1 for both controller and door.
    return kylmqtt::AlarmIdOf(kHostText, 7, rlmod::StatusAlarmLogId(a, bit));
}

class MonitorAlarmsTest : public ::testing::Test {
protected:
    // Builds a fresh object that knows no alarms. m_out is left alone, so transitions not yet
    // taken from the previous object stay in it.
    void Make(const kylalarm::ALARMSETTINGS& settings = {}) {
        m_alarms = std::make_unique<CMonitorAlarms>(settings,
                                                    [this](const ALARMTRANSITION& t) { m_out.push_back(t); });
    }
    void SetUp() override { Make(); }
    // Swapping with an empty vector returns the collected transitions and clears m_out in one
    // step.
    std::vector<ALARMTRANSITION> Take() {
        std::vector<ALARMTRANSITION> out;
        out.swap(m_out);
        return out;
    }
    // Reports a state for the one test host; nowMs matters only where a test sets it.
    void Conn(KYLCONNSTATE state, const std::string& text = {}, int64_t nowMs = 1000) {
        KYLCONNSTATUS s;
        s.state = state;
        s.text = text;
        m_alarms->ConnState(Host(), "Site 0", s, nowMs);
    }

    std::unique_ptr<CMonitorAlarms> m_alarms;
    std::vector<ALARMTRANSITION> m_out;
};

TEST_F(MonitorAlarmsTest, DoorFlagsRaiseAndReturnEachBitOnItsOwn) {
    // The first list: a quiet door raises nothing, a forced one its one flag.
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 1, {}}, {1, 2, {"FORCED_OPEN", "OPEN"}}}, true), 1000);
    auto out = Take();
    // Door 2 carries two words but gives one transition: OPEN is a plain state and not an alarm.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, TransitionKind::raised);
    EXPECT_EQ(out[0].alarmId, StatusId(remotelog::StatusAlarmKind::door, 1, 2, 1));
    EXPECT_EQ(out[0].kindName, "door.forcedOpen");
    EXPECT_EQ(out[0].priority, AlarmPriority::critical);
    EXPECT_EQ(out[0].category, 7);
    // A status alarm comes from no log row, so logId is -1 although its alarmId is built from a
    // computed log id.
    EXPECT_EQ(out[0].logId, -1);
    EXPECT_EQ(out[0].controllerId, 1);
    EXPECT_EQ(out[0].doorId, 2);
    EXPECT_EQ(out[0].place, "Ctrl 1 / Door 2");
    EXPECT_EQ(out[0].hostGuid, kHostText);
    EXPECT_EQ(out[0].server, "Site 0");
    EXPECT_EQ(out[0].message, "Forced Open");
    EXPECT_EQ(out[0].timeMs, 1000);
    EXPECT_TRUE(out[0].active);
    EXPECT_FALSE(out[0].acknowledged);
    EXPECT_EQ(m_alarms->ActiveCount(), 1u);

    // A status change adds held open: only the new bit goes out; a door it does not name keeps
    // its flags whatever the list says of it.
    m_alarms->DeviceList(
        Host(), "Site 0",
        List({{1, 1, {"FIRE"}}, {1, 2, {"FORCED_OPEN", "HELD_OPEN"}}}, false, {DoorChange(1, 2)}), 2000);
    out = Take();
    // FIRE on door 1/1 is ignored because the change names only 1/2, and FORCED_OPEN is not raised
    // a second time.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kindName, "door.heldOpen");
    EXPECT_EQ(out[0].priority, AlarmPriority::medium);
    EXPECT_EQ(out[0].alarmId, StatusId(remotelog::StatusAlarmKind::door, 1, 2, 5));

    // Forced open clears: returned to normal under the id it was raised with.
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 2, {"HELD_OPEN"}}}, false, {DoorChange(1, 2)}), 3000);
    out = Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, TransitionKind::returnedToNormal);
    EXPECT_EQ(out[0].alarmId, StatusId(remotelog::StatusAlarmKind::door, 1, 2, 1));
    EXPECT_FALSE(out[0].active);
    // Returning to normal does not count as an acknowledgement.
    EXPECT_FALSE(out[0].acknowledged);

    // The same list again changes nothing; a full list without the door returns what it held.
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 2, {"HELD_OPEN"}}}, false, {DoorChange(1, 2)}), 3500);
    EXPECT_TRUE(Take().empty());
    // This list is full, so door 1/2 being absent means it is gone. In the partial lists above,
    // the absent door 1/1 meant nothing.
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 1, {}}}, true), 4000);
    out = Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, TransitionKind::returnedToNormal);
    EXPECT_EQ(out[0].kindName, "door.heldOpen");
    // The place is still known although the list no longer holds the door, so it has to come from
    // what was remembered.
    EXPECT_EQ(out[0].place, "Ctrl 1 / Door 2");
    EXPECT_EQ(m_alarms->ActiveCount(), 0u);
}

TEST_F(MonitorAlarmsTest, HostStatesRaiseAndReturn) {
    Conn(KYLCONNSTATE::loggedIn);
    Conn(KYLCONNSTATE::connecting);
    EXPECT_TRUE(Take().empty()) << "a first state of zero and a state that says nothing raise nothing";

    Conn(KYLCONNSTATE::loginRefused, "bad password");
    auto out = Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, TransitionKind::raised);
    EXPECT_EQ(out[0].kindName, "host.refused");
    // Bit 2 is the refused flag of a host; the same number on a door is another flag, which is why
    // the kind is part of the id.
    EXPECT_EQ(out[0].alarmId, StatusId(remotelog::StatusAlarmKind::host, -1, -1, 2));
    // The message is searched and not compared whole, since the state's text is only a part of it.
    EXPECT_NE(out[0].message.find("bad password"), std::string::npos) << out[0].message;
    EXPECT_EQ(out[0].controllerId, -1);

    // Refused turns into lost: one returns, the other is raised; waiting to log in keeps it.
    Conn(KYLCONNSTATE::connectionFailed);
    Conn(KYLCONNSTATE::pausedBeforeLogin);
    out = Take();
    // Two transitions for two calls: both come from connectionFailed, the new flag's raise ahead
    // of the old one's return, and pausedBeforeLogin adds none.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, TransitionKind::raised);
    EXPECT_EQ(out[0].kindName, "host.lost");
    EXPECT_EQ(out[1].kind, TransitionKind::returnedToNormal);
    EXPECT_EQ(out[1].kindName, "host.refused");
    EXPECT_EQ(m_alarms->ActiveCount(), 1u);

    Conn(KYLCONNSTATE::loggedIn);
    out = Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, TransitionKind::returnedToNormal);
    EXPECT_EQ(out[0].kindName, "host.lost");
    EXPECT_EQ(m_alarms->ActiveCount(), 0u);
}

TEST_F(MonitorAlarmsTest, LogAlarmsAreRaisedWithTheirPriority) {
    kylalarm::ALARMSETTINGS settings;
    // The key is built from the log's category and message id: category 1, message 2000. It
    // matches the forced-open log below and gives it low.
    settings.byKind = {{"log.1.2000", AlarmPriority::low}};  // the site's table beats the word "forced"
    Make(settings);
    KYLLOGLIST logs;
    KYLACCESSLOG access;
    access.log_id = 1;
    access.is_alarm_msg = 1;  // the log list counts no access log as an alarm; nor does the monitor
    logs.access.push_back(access);
    KYLALARMLOG duress;
    duress.log_id = 7;
    duress.log_msg_id = 2002;
    duress.log_msg = "Duress Code";
    duress.log_controller_id = 3;
    duress.log_door_id = 4;
    duress.log_door = "Back Door";
    logs.alarm.push_back(duress);
    // Copied from the duress log, so it keeps that log's controller, door and place; only the ids
    // and the text differ.
    KYLALARMLOG forced = duress;
    forced.log_id = 8;
    forced.log_msg_id = 2000;
    forced.log_msg = "Door Forced Open";
    logs.alarm.push_back(forced);
    // Two event logs that differ in the alarm mark: the unmarked one must give nothing.
    KYLEVENTLOG quiet, marked;
    quiet.log_id = 20;
    marked.log_id = 21;
    marked.is_alarm_msg = 1;
    marked.log_msg = "Tamper at reader";
    logs.event = {quiet, marked};
    KYLLPRLOG plate;
    plate.log_id = 30;
    plate.is_alarm_msg = 1;
    plate.log_lane = "Lane 1";
    plate.log_msg = "Hotlist plate";
    logs.lpr.push_back(plate);
    m_alarms->Logs(Host(), "Site 0", logs, 5000);

    const auto out = Take();
    // Six logs go in and four come out: the access log and the unmarked event are dropped.
    ASSERT_EQ(out.size(), 4u);
    struct WANT {
        int32_t category, logId;
        AlarmPriority priority;
        const char* place;
    };
    // Expected in the order alarm, event, plate. The event names no place, so its place is empty,
    // while the plate uses its lane. The size check above keeps the loop inside this array.
    const WANT want[] = {{1, 7, AlarmPriority::critical, "Back Door"},
                         {1, 8, AlarmPriority::low, "Back Door"},
                         {2, 21, AlarmPriority::high, ""},
                         {3, 30, AlarmPriority::low, "Lane 1"}};
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].kind, TransitionKind::raised);
        EXPECT_EQ(out[i].category, want[i].category);
        EXPECT_EQ(out[i].logId, want[i].logId);
        EXPECT_EQ(out[i].alarmId, kylmqtt::AlarmIdOf(kHostText, want[i].category, want[i].logId));
        EXPECT_EQ(out[i].priority, want[i].priority);
        EXPECT_EQ(out[i].place, want[i].place);
        EXPECT_TRUE(out[i].active);
        // The time is the one passed to Logs, when the monitor got the logs.
        EXPECT_EQ(out[i].timeMs, 5000);
    }
    EXPECT_EQ(out[0].kindName, "log.1.2002");
    EXPECT_EQ(out[0].controllerId, 3);
    EXPECT_EQ(out[0].doorId, 4);
    // The plate log names no controller, which is given as -1 and not as 0.
    EXPECT_EQ(out[3].controllerId, -1);
    // A log alarm is a single happening with nothing that later clears it, so it is left out of
    // the active count.
    EXPECT_EQ(m_alarms->ActiveCount(), 0u) << "log alarms are no levels";
}

TEST_F(MonitorAlarmsTest, EscalatesUnacknowledgedAlarmsUpToTheCap) {
    kylalarm::ALARMSETTINGS settings;
    // Critical alarms get a step every 1000 ms, at most two: one raised at 10000 is due at 11000
    // and 12000. A time of 0 turns escalation off for high, the tamper alarm's priority.
    settings.escalateMs[int(AlarmPriority::critical)] = 1000;
    settings.escalateMs[int(AlarmPriority::high)] = 0;
    settings.escalateSteps = 2;
    Make(settings);
    KYLLOGLIST logs;
    KYLALARMLOG duress;
    duress.log_id = 7;
    duress.log_msg_id = 2002;
    duress.log_msg = "Duress Code";
    logs.alarm.push_back(duress);
    KYLALARMLOG tamper;
    tamper.log_id = 9;
    tamper.log_msg_id = 2003;
    tamper.log_msg = "Tamper Alarm";
    logs.alarm.push_back(tamper);
    m_alarms->Logs(Host(), "Site 0", logs, 10000);
    // A critical door flag that returns before its time still escalates (nobody acknowledged
    // it), its steps saying it returned.
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 1, {"DURESS"}}}, true), 10000);
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 1, {}}}, false, {DoorChange(1, 1)}), 10500);
    // Two logs raised, the door raised, and the door returned at 10500. Taking them here leaves
    // only escalations for the checks below.
    ASSERT_EQ(Take().size(), 4u);
    const std::string logId = kylmqtt::AlarmIdOf(kHostText, 1, 7);
    const std::string doorId = StatusId(remotelog::StatusAlarmKind::door, 1, 1, 2);
    // Sorts by alarm id, so the checks do not rest on the order in which Tick reports alarms that
    // fall due together.
    auto byId = [](std::vector<ALARMTRANSITION> v) {
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.alarmId < b.alarmId; });
        return v;
    };

    // One millisecond short of 10000 + 1000, so nothing is due yet; the next call hits the limit
    // exactly, which counts as due.
    m_alarms->Tick(10999);
    EXPECT_TRUE(Take().empty());
    m_alarms->Tick(11000);
    auto out = byId(Take());
    ASSERT_EQ(out.size(), 2u) << "the tamper alarm's priority has no escalation time";
    // Either entry may be the door's. If neither is, the two asserts below stop the test before
    // the wrong one is examined.
    const ALARMTRANSITION& door = out[0].alarmId == doorId ? out[0] : out[1];
    const ALARMTRANSITION& log = out[0].alarmId == logId ? out[0] : out[1];
    ASSERT_EQ(door.alarmId, doorId);
    ASSERT_EQ(log.alarmId, logId);
    for (const ALARMTRANSITION* t : {&door, &log}) {
        EXPECT_EQ(t->kind, TransitionKind::escalated);
        EXPECT_EQ(t->escalationStep, 1);
        EXPECT_EQ(t->timeMs, 11000);
        EXPECT_EQ(t->priority, AlarmPriority::critical);
    }
    EXPECT_TRUE(log.active);
    // The door returned at 10500, so its step goes out as inactive; the log alarm has no return
    // and stays active.
    EXPECT_FALSE(door.active);

    // A clock that jumps gets the last step once, and nothing past the cap.
    m_alarms->Tick(60000);
    out = Take();
    ASSERT_EQ(out.size(), 2u);
    for (const ALARMTRANSITION& t : out) {
        EXPECT_EQ(t.escalationStep, 2);
        // The time is when the step fell due, 10000 + 2 * 1000, and not the 60000 at which the
        // clock was read.
        EXPECT_EQ(t.timeMs, 12000);
    }
    m_alarms->Tick(120000);
    EXPECT_TRUE(Take().empty());

    // Raised again, a door counts from its new start.
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 1, {"DURESS"}}}, false, {DoorChange(1, 1)}), 200000);
    ASSERT_EQ(Take().size(), 1u);
    m_alarms->Tick(201000);
    out = Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].alarmId, doorId);
    EXPECT_EQ(out[0].escalationStep, 1);
    EXPECT_TRUE(out[0].active);
}

TEST_F(MonitorAlarmsTest, KeptStateReturnsWhatClearedWhileAway) {
    char tmpl[] = "/tmp/kyl-monalarms-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = std::string(tmpl) + "/";
    const std::string path = dir + "MonitorAlarms-It.state";
    ASSERT_TRUE(m_alarms->KeepStateIn(path)) << "no file yet is a first run";
    m_alarms->DeviceList(Host(), "Site 0",
                         List({{1, 1, {"FORCED_OPEN", "HELD_OPEN"}}, {1, 2, {"FIRE"}}, {2, 1, {}}}, true),
                         1000);
    Conn(KYLCONNSTATE::notAnswering, "", 1500);
    // Three door flags and one host state; door 2/1 is quiet.
    ASSERT_EQ(Take().size(), 4u);

    // The next run: door 1/1 still forced but no longer held, 1/2 quiet, the host answering.
    Make();
    // The state is loaded before any report comes in. Loaded later, the forced door would look new
    // and be raised again, and the cleared flags would have nothing to return from.
    ASSERT_TRUE(m_alarms->KeepStateIn(path));
    // The four alarms count as active straight from the file, before any door or host has been
    // heard of in this run.
    EXPECT_EQ(m_alarms->ActiveCount(), 4u);
    Conn(KYLCONNSTATE::loggedIn, "", 5000);
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 1, {"FORCED_OPEN"}}, {1, 2, {}}, {2, 1, {}}}, true),
                         5000);
    auto out = Take();
    // Three returns and no raise: the flag still forced is recognised as the one already reported.
    // The host comes first because its state was reported before the device list.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kindName, "host.notAnswering");
    EXPECT_EQ(out[1].kindName, "door.heldOpen");
    EXPECT_EQ(out[1].alarmId, StatusId(remotelog::StatusAlarmKind::door, 1, 1, 5));
    EXPECT_EQ(out[2].kindName, "door.fire");
    EXPECT_EQ(out[2].place, "Ctrl 1 / Door 2");
    for (const auto& t : out) EXPECT_EQ(t.kind, TransitionKind::returnedToNormal) << t.kindName;
    EXPECT_EQ(m_alarms->ActiveCount(), 1u);

    // A third run starts from the one flag still raised.
    Make();
    ASSERT_TRUE(m_alarms->KeepStateIn(path));
    // The returns of the second run reached the file too: 4 - 3 leaves one.
    EXPECT_EQ(m_alarms->ActiveCount(), 1u);
    m_alarms->DeviceList(Host(), "Site 0", List({{1, 1, {"FORCED_OPEN"}}}, true), 9000);
    EXPECT_TRUE(Take().empty());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_F(MonitorAlarmsTest, AlarmLineLeadsWithEventAndCarriesTheTransition) {
    // The quotes in the server's name must be escaped for the line to parse, and the name must
    // come back unchanged.
    m_alarms->DeviceList(Host(), "Site \"0\"", List({{1, 2, {"TAILGATING"}}}, true), 1718000000123);
    const auto out = Take();
    ASSERT_EQ(out.size(), 1u);
    // The sequence number and the receive time are given by the caller. The receive time differs
    // from the alarm's own by 77 ms, so mixing up the two fields would show.
    const std::string line = AlarmEventLine(out[0], 5, 1718000000200);
    // rfind with position 0 can match only at the very start, so this is a prefix test: event
    // first, then recv_ms, then the other fields.
    EXPECT_EQ(line.rfind("{\"event\":\"alarm\",\"recv_ms\":1718000000200,", 0), 0u) << line;
    // A reader that takes one event per line relies on there being no line break inside it.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    ASSERT_TRUE(reader->parse(line.data(), line.data() + line.size(), &v, &errors)) << errors << line;
    EXPECT_EQ(v["seq"].asInt(), 5);
    EXPECT_EQ(v["transition"].asString(), "raised");
    EXPECT_EQ(v["id"].asString(), out[0].alarmId);
    EXPECT_EQ(v["server"].asString(), "Site \"0\"");
    EXPECT_EQ(v["kind"].asString(), "door.tailgating");
    EXPECT_EQ(v["priority"].asString(), "medium");
    // One word for two flags: active is true and acknowledged is false.
    EXPECT_EQ(v["state"].asString(), "active-unacknowledged");
    EXPECT_EQ(v["door_id"].asInt(), 2);
    // Read as 64 bits, since milliseconds since 1970 do not fit in 32.
    EXPECT_EQ(v["time_ms"].asInt64(), 1718000000123);
}

}  // namespace
