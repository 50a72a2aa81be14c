// Status alarm records of doors and hosts: what a change of flags or connection sends, and what
// the tree's model sends from its status passes and connection states.
#include "devicetree/StatusAlarms.h"

#include <gtest/gtest.h>

#include <map>

#include "devicetree/HostTreeModel.h"

namespace {

using remotelog::STATUSALARM;
using remotelog::StatusAlarmKind;

// Takes pointers to members, so a test names just the flags it raises and the others keep their
// default.
DOORFLAGS Flags(std::initializer_list<bool DOORFLAGS::*> set) {
    DOORFLAGS f;
    for (auto m : set) f.*m = true;
    return f;
}

TEST(StatusAlarms, DoorMaskFollowsTheDoorTableAndIgnoresTheTwoNonAlarmFlags) {
    EXPECT_EQ(DoorAlarmMask(Flags({&DOORFLAGS::alarm})), 0x01u);
    // Bits add up: forced open is 0x02 and held open is 0x20, giving 0x22.
    EXPECT_EQ(DoorAlarmMask(Flags({&DOORFLAGS::forcedOpen, &DOORFLAGS::heldOpen})), 0x22u);
    EXPECT_EQ(DoorAlarmMask(Flags({&DOORFLAGS::depredation})), 0x08u);
    EXPECT_EQ(DoorAlarmMask(Flags({&DOORFLAGS::urgentCode})), 0x80u);
    // Access denied and open have no bit in the mask, so a door that is merely open counts as
    // clear.
    EXPECT_EQ(DoorAlarmMask(Flags({&DOORFLAGS::accessDenied, &DOORFLAGS::open})), 0u);
}

// DoorMaskToSend compares masks, not raw flags. Going from forced to forced plus open is 0x02 both
// times and sends nothing, while adding held open sends 0x22, not just the new 0x20. The first
// list skips the comparison, so even a zero goes out.
TEST(StatusAlarms, DoorSendsItsWholeMaskOnlyWhenTheAlarmFlagsChangeOrOnTheFirstList) {
    const DOORFLAGS none;
    const DOORFLAGS forced = Flags({&DOORFLAGS::forcedOpen});
    const DOORFLAGS forcedHeld = Flags({&DOORFLAGS::forcedOpen, &DOORFLAGS::heldOpen});
    const DOORFLAGS forcedOpenDoor = Flags({&DOORFLAGS::forcedOpen, &DOORFLAGS::open});
    struct Case {
        const char* name;
        DOORFLAGS before, after;
        bool first;
        // Signed, because 0 is a real mask that returns an alarm and so cannot also stand for no
        // record.
        int mask;  // -1: nothing sent
    } cases[] = {
        {"unchanged, clear", none, none, false, -1},
        {"unchanged, in alarm", forced, forced, false, -1},
        {"only the open flag changed", forced, forcedOpenDoor, false, -1},
        {"raised", none, forced, false, 0x02},
        {"a second flag joins: the whole mask", forced, forcedHeld, false, 0x22},
        {"one flag cleared: the mask without it", forcedHeld, forced, false, 0x02},
        {"all cleared", forced, none, false, 0},
        {"first list, clear: zero goes out", none, none, true, 0},
        {"first list, in alarm", none, forced, true, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mask = DoorMaskToSend(c.before, c.after, c.first);
        // An empty optional and a mask of 0 are different answers: nothing to send, against send
        // the all-clear.
        ASSERT_EQ(mask.has_value(), c.mask >= 0);
        if (mask) {
            EXPECT_EQ(*mask, uint32_t(c.mask));
        }
    }
}

TEST(StatusAlarms, DoorRecordNamesServerControllerAndDoorAndEveryBitInTheLanguage) {
    const kyl::GUID host = kyl::NewGuid();
    const std::map<std::string, std::string> texts = {{"DOOR_FORCED_OPEN", "Aufgebrochen"}};
    // A missing key yields an empty string, which is what makes DoorBitTexts fall back to its
    // English text. The lambda holds texts by reference, so the map has to outlive it.
    const KYLTEXTFN text = [&](const std::string& key) {
        auto it = texts.find(key);
        return it == texts.end() ? std::string() : it->second;
    };
    // The mask has one bit set, yet the texts cover the others as well. bitText[i] belongs to bit
    // 1 << i, so forced open, 0x02, is found at index 1.
    const STATUSALARM a = DoorAlarmRecord({host, "North", 7, "Main", 2, "Lobby"}, 0x02, DoorBitTexts(text));
    EXPECT_EQ(a.kind, StatusAlarmKind::door);
    EXPECT_EQ(a.host, host);
    EXPECT_EQ(a.deviceId, 7);
    EXPECT_EQ(a.pointId, 2);
    EXPECT_EQ(a.server, "North");
    EXPECT_EQ(a.device, "Main");
    EXPECT_EQ(a.point, "Lobby");
    EXPECT_EQ(a.bitText[1], "Aufgebrochen");
    // A text the language lacks is the tooltip's English one; cleared bits are named too.
    EXPECT_EQ(a.bitText[0], "Door Alarm");
    EXPECT_EQ(a.bitText[3], "Tamper");
    EXPECT_EQ(a.bitText[7], "Urgent Code");
}

// The steps form one sequence, not separate cases: each result depends on the mask sent last, so
// reordering or inserting a step changes what the later ones expect.
TEST(StatusAlarms, HostStatesSendTheirMaskOnceEachAndTheFirstStateEvenWhenZero) {
    const kyl::GUID host = kyl::NewGuid();
    struct Step {
        KYLCONNSTATE state;
        const char* message;
        int mask;  // -1: nothing sent
        const char* reason;
    } steps[] = {
        {KYLCONNSTATE::connecting, "", -1, ""},
        {KYLCONNSTATE::loggedIn, "", 0, ""},  // the first state: zero returns a stored alarm
        {KYLCONNSTATE::loggedIn, "", -1, ""},
        {KYLCONNSTATE::notAnswering, "", 1, "Not answering"},
        {KYLCONNSTATE::pausedBeforeLogin, "", -1, ""},
        {KYLCONNSTATE::notAnswering, "", -1, ""},
        {KYLCONNSTATE::loggedIn, "", 0, ""},
        {KYLCONNSTATE::connectionFailed, "", 2, "Lost"},
        {KYLCONNSTATE::loginRefused, "wrong password", 4, "Log-in refused: wrong password"},
        {KYLCONNSTATE::stopped, "", -1, ""},
        {KYLCONNSTATE::loggedIn, "", 0, ""},
    };
    // Wider than the mask and signed, so -1 equals no possible mask. That makes the first state
    // with a mask go out even when it is 0.
    int64_t lastSent = -1;
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(index++);
        KYLCONNSTATUS status;
        status.state = s.state;
        status.text = s.message;
        const auto record = HostStatusAlarm(host, "North", status, lastSent, {});
        ASSERT_EQ(record.has_value(), s.mask >= 0);
        // A step without a record leaves lastSent alone. After not answering sent 1, the pause
        // before login sends nothing, and the next not answering still matches 1 and stays silent.
        if (!record) continue;
        lastSent = record->mask;
        EXPECT_EQ(record->kind, StatusAlarmKind::host);
        EXPECT_EQ(record->host, host);
        EXPECT_EQ(record->server, "North");
        EXPECT_EQ(record->mask, uint32_t(s.mask));
        // The reason is empty for a zero mask. A refused login appends the status text after a
        // colon, while the other states give their own text alone.
        EXPECT_EQ(record->reason, s.reason);
        // Bit texts are filled in whatever the mask is; index 2 belongs to mask 4, the refused
        // login.
        EXPECT_EQ(record->bitText[2], "Log-in refused");
    }
}

// The model's status passes and connection states, through the sink the main window sets.
class ModelStatusAlarmsTest : public ::testing::Test {
protected:
    ModelStatusAlarmsTest() : m_model({}, "/nonexistent/QuorIPCamXList.ini") {
        // The sink appends, so records from several model calls pile up in m_sent until a test
        // takes or clears them.
        m_model.SetStatusAlarmSink(
            [this](std::vector<STATUSALARM> a) { m_sent.insert(m_sent.end(), a.begin(), a.end()); });
        auto host = std::make_unique<KYLHOSTINFO>();
        host->guid = kyl::NewGuid();
        host->HostName = "North";
        host->byHostKind = KYLHOST_KIND_FILE;
        // Kept because the host is moved into the model on the next line, and the tests need the
        // guid to address it.
        m_host = host->guid;
        m_model.AddHost(std::move(host));
    }

    // Controller 1 "Main" with doors 1 and 2, controller 2 "Side" with door 1.
    static KYLDEVICELIST List() {
        KYLDEVICELIST l;
        // Marks the list as a complete one that rebuilds the host's tree. A test that wants a mere
        // status pass sets this to false on its copy.
        l.fullList = true;
        for (int c = 1; c <= 2; ++c) {
            KYLCTRLDATA ctrl;
            ctrl.ctrl_id = c;
            ctrl.name = c == 1 ? "Main" : "Side";
            for (int d = 1; d <= (c == 1 ? 2 : 1); ++d) {
                KYLDOORDATA door;
                door.dr_id = d;
                // The name joins both numbers, so door 2 of controller 1 is D12 and door 1 of
                // controller 2 is D21, which tells apart doors sharing an id.
                door.name = "D" + std::to_string(c) + std::to_string(d);
                ctrl.doors.push_back(door);
            }
            l.ctrls.push_back(ctrl);
        }
        return l;
    }

    // Sent records as (controller, door, mask), and forgets them.
    std::vector<std::tuple<int, int, uint32_t>> Take() {
        std::vector<std::tuple<int, int, uint32_t>> out;
        for (const STATUSALARM& a : m_sent) out.emplace_back(a.deviceId, a.pointId, a.mask);
        m_sent.clear();
        return out;
    }

    CHostTreeModel m_model;
    kyl::GUID m_host;
    std::vector<STATUSALARM> m_sent;
};

using Door = std::tuple<int, int, uint32_t>;

TEST_F(ModelStatusAlarmsTest, FirstListSendsEveryDoorThenOnlyChangedDoorsGoOut) {
    KYLDEVICELIST l = List();
    // Index 1 is the door with id 2. Of its two states only FORCED_OPEN has an alarm bit, hence
    // 0x02 below.
    l.ctrls[0].doors[1].dr_status = {"OPEN", "FORCED_OPEN"};
    m_model.ApplyDeviceList(m_host, l);
    // Asserted before the indexing below, which would otherwise read past the end if fewer records
    // came.
    ASSERT_EQ(m_sent.size(), 3u);
    EXPECT_EQ(m_sent[1].server, "North");
    EXPECT_EQ(m_sent[1].device, "Main");
    EXPECT_EQ(m_sent[1].point, "D12");
    EXPECT_EQ(m_sent[1].host, m_host);
    EXPECT_EQ(Take(), (std::vector<Door>{{1, 1, 0}, {1, 2, 0x02}, {2, 1, 0}}));

    // A status copy naming two doors, one of which changed only its open flag.
    l.fullList = false;
    // Dropping OPEN leaves this door's mask at 0x02, so being listed in the changes is not enough
    // to send it again. The other door goes from 0 to 0x01 plus 0x20, which is 0x21.
    l.ctrls[0].doors[1].dr_status = {"FORCED_OPEN"};
    l.ctrls[1].doors[0].dr_status = {"ALARM", "HELD_OPEN"};
    l.changes = {{KYLDEVKIND::door, 1, 2, -1}, {KYLDEVKIND::door, 2, 1, -1}};
    m_model.ApplyDeviceList(m_host, l);
    EXPECT_EQ(Take(), (std::vector<Door>{{2, 1, 0x21}}));

    // Cleared flags: the mask without them.
    l.ctrls[1].doors[0].dr_status = {"HELD_OPEN"};
    // The change set is replaced to match this pass; it names a door by controller and door id.
    l.changes = {{KYLDEVKIND::door, 2, 1, -1}};
    m_model.ApplyDeviceList(m_host, l);
    EXPECT_EQ(Take(), (std::vector<Door>{{2, 1, 0x20}}));

    // A whole copy compared without a change set sends nothing new either.
    l.changes.clear();
    m_model.ApplyDeviceList(m_host, l);
    EXPECT_TRUE(Take().empty());
}

// The second list still has fullList set, so it rebuilds the tree and counts as a first list:
// doors whose mask stayed 0 are sent again.
TEST_F(ModelStatusAlarmsTest, ARebuildSendsEveryDoorAgainAndReturnsADoorThatIsGone) {
    KYLDEVICELIST l = List();
    l.ctrls[0].doors[1].dr_status = {"DURESS"};
    m_model.ApplyDeviceList(m_host, l);
    // Discards the first list's records so that the check below sees the rebuild alone.
    Take();
    // Reconnected: the server's new list has no door 2 on controller 1.
    l.ctrls[0].doors.pop_back();
    m_model.ApplyDeviceList(m_host, l);
    // Doors in the new list come first, in list order. The removed door follows with mask 0, since
    // no later list would mention it and its alarm would stay raised.
    EXPECT_EQ(Take(), (std::vector<Door>{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}));
}

TEST_F(ModelStatusAlarmsTest, HostStatesSendHostRecords) {
    KYLCONNSTATUS s;
    // Five states give three records: connecting sends nothing, the first login sends 0, not
    // answering sends its mask once and not on the repeat, and the last login sends 0 again.
    for (KYLCONNSTATE state : {KYLCONNSTATE::connecting, KYLCONNSTATE::loggedIn, KYLCONNSTATE::notAnswering,
                               KYLCONNSTATE::notAnswering, KYLCONNSTATE::loggedIn}) {
        s.state = state;
        m_model.SetHostConnState(m_host, s);
    }
    ASSERT_EQ(m_sent.size(), 3u);
    for (const STATUSALARM& a : m_sent) {
        EXPECT_EQ(a.kind, StatusAlarmKind::host);
        EXPECT_EQ(a.server, "North");
    }
    EXPECT_EQ(m_sent[0].mask, 0u);
    EXPECT_EQ(m_sent[1].mask, kHostAlarmNotAnswering);
    EXPECT_EQ(m_sent[2].mask, 0u);
    // A host the model does not have sends nothing.
    m_sent.clear();
    // A refused login has a nonzero mask and would be sent for a known host, so the silence here
    // comes from the unknown guid alone.
    s.state = KYLCONNSTATE::loginRefused;
    m_model.SetHostConnState(kyl::NewGuid(), s);
    EXPECT_TRUE(m_sent.empty());
}

}  // namespace
