// The alarm desk without a window, on a real SQLite store file and a clock the test passes:
// priorities in the counts and the order, shelving and its expiry by the desk's tick, the
// refusals, a door shelf catching the door's next alarm, escalation steps stopped by an
// acknowledgement, the flood and chattering figures, and the transitions sent for what this
// desk sees happen (not for what another desk did).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modules/remotelog/AlarmDesk.h"

namespace fs = std::filesystem;
using namespace rlmod;
using kylalarm::AlarmPriority;
using kylalarm::ShelvePeriod;
using kylalarm::ShelveRefusal;
using kylmqtt::TransitionKind;
using remotelog::STATUSALARM;
using remotelog::StatusAlarmKind;

namespace {

const kyl::GUID kHost = [] {
    kyl::GUID g;
    kyl::GuidFromString("12345678-0000-0000-0000-0000000000AB", g);
    return g;
}();
const std::string kUser = "AAAAAAAA-0000-0000-0000-000000000001";
constexpr int64_t kT0 = 1800000000000;
constexpr int64_t kMinute = 60000;

// Door mask bits.
constexpr int kForcedOpen = 1;
constexpr int kHeldOpen = 5;

class CRecorder : public IAlarmSink {
public:
    void Publish(const kylmqtt::ALARMTRANSITION& t) override { m_sent.push_back(t); }
    std::vector<TransitionKind> Kinds() const {
        std::vector<TransitionKind> k;
        for (const auto& t : m_sent) k.push_back(t.kind);
        return k;
    }
    std::vector<kylmqtt::ALARMTRANSITION> m_sent;
};

STATUSALARM Door(uint32_t mask, int32_t door = 4) {
    STATUSALARM a;
    a.kind = StatusAlarmKind::door;
    a.host = kHost;
    a.deviceId = 3;
    a.pointId = door;
    a.mask = mask;
    a.server = "Gate";
    a.device = "Controller 3";
    a.point = "Front door";
    return a;
}

// An alarm log of the simulator's codes, naming controller 3 and a door.
LOGROW LogAlarm(int64_t rowId, int32_t logId, int32_t code, const std::string& message, int32_t door = 4) {
    LOGROW r;
    r.rowId = rowId;
    r.category = Category::alarm;
    r.host = kHost;
    r.logId = logId;
    r.code = code;
    r.receivedMs = kT0 + rowId;
    r.server = "Gate";
    r.place = "Front door";
    r.message = message;
    r.alarm = true;
    r.ack = AckState::unacknowledged;
    r.deviceId = 3;
    r.pointId = door;
    return r;
}

LOGROW DoorRow(const STATUSALARM& a, int bit, int64_t rowId, int64_t nowMs) {
    LOGROW r = StatusAlarmRow(a, bit, nowMs);
    r.rowId = rowId;
    return r;
}

LOGROW Acked(LOGROW r, int64_t ms) {
    r.ack = AckState::acknowledged;
    r.ackUser = kUser;
    r.ackMs = ms;
    return r;
}

std::string TempDir() {
    char dir[] = "/tmp/kyldeskXXXXXX";
    return ::mkdtemp(dir) ? std::string(dir) + "/" : std::string();
}

class AlarmDeskTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = TempDir();
        ASSERT_FALSE(m_dir.empty());
        m_store = MakeSqliteLogStore(m_dir + "RemoteLog.db");
        STOREERROR error;
        ASSERT_TRUE(m_store->Open(error)) << error.text;
        Make({});
    }
    void TearDown() override {
        m_desk.reset();
        m_store.reset();
        fs::remove_all(m_dir);
    }
    void Make(kylalarm::ALARMSETTINGS settings) {
        m_desk = std::make_unique<CAlarmDesk>(settings, [this](std::vector<STOREOP> ops) {
            STOREERROR error;
            ASSERT_TRUE(m_store->Apply(ops, error)) << error.text;
        });
        m_desk->SetSink(&m_sent);
    }
    // A row this desk raised: in the store, then in the desk, as the module does.
    void Raise(const LOGROW& r, int64_t nowMs) {
        STOREERROR error;
        ASSERT_TRUE(m_store->Apply({OPUPSERT{r}}, error)) << error.text;
        m_desk->Note(r, AlarmOrigin::here, nowMs);
    }
    LOGROW Stored(const std::string& key) {
        std::vector<LOGROW> rows;
        m_store->LoadKeys({key}, rows);
        return rows.empty() ? LOGROW{} : rows.front();
    }

    std::string m_dir;
    std::unique_ptr<ILogStore> m_store;
    std::unique_ptr<CAlarmDesk> m_desk;
    CRecorder m_sent;
};

}  // namespace

TEST_F(AlarmDeskTest, PrioritiesSetTheCountsAndTheOrderOfTheProblems) {
    const LOGROW held = LogAlarm(10, 1, 2001, "Door Held Open");
    const LOGROW duress = LogAlarm(20, 2, 2002, "Duress Code");
    const LOGROW other = LogAlarm(30, 3, 2999, "Battery low");
    const LOGROW forced = DoorRow(Door(1u << kForcedOpen), kForcedOpen, 40, kT0);
    for (const LOGROW& r : {held, duress, other, forced}) Raise(r, kT0);

    const ALARMCOUNTS c = m_desk->Ledger().Counts();
    EXPECT_EQ(c.unacknowledgedActive, 4);
    EXPECT_EQ(c.unacknowledgedByPriority[int(AlarmPriority::critical)], 2);
    EXPECT_EQ(c.unacknowledgedByPriority[int(AlarmPriority::high)], 0);
    EXPECT_EQ(c.unacknowledgedByPriority[int(AlarmPriority::medium)], 1);
    EXPECT_EQ(c.unacknowledgedByPriority[int(AlarmPriority::low)], 1);

    // The most urgent first, the newest first within a priority; oldest first likewise.
    std::vector<int64_t> order;
    for (const ALARMENTRY& e : m_desk->Ledger().Problems(true)) order.push_back(e.rowId);
    EXPECT_EQ(order, (std::vector<int64_t>{40, 20, 10, 30}));
    order.clear();
    for (const ALARMENTRY& e : m_desk->Ledger().Problems(false)) order.push_back(e.rowId);
    EXPECT_EQ(order, (std::vector<int64_t>{20, 40, 10, 30}));

    // A table in the settings outranks the built-in words, and the ledger re-sorts at Reset.
    kylalarm::ALARMSETTINGS s;
    s.byKind = {{"log.1.2999", AlarmPriority::high}};
    Make(s);
    std::vector<LOGROW> open;
    ASSERT_TRUE(m_store->LoadOpenAlarms(open));
    m_desk->Reset(open, kT0);
    EXPECT_EQ(m_desk->Ledger().Find(RowKey(other))->priority, AlarmPriority::high);
    EXPECT_TRUE(m_sent.m_sent.size() == 4u) << "a reset sends nothing again";
}

TEST_F(AlarmDeskTest, AShelvedAlarmLeavesTheCountAndComesBackByItselfWhenItsTimeRunsOut) {
    const LOGROW held = LogAlarm(10, 1, 2001, "Door Held Open");
    Raise(held, kT0);
    const std::string key = RowKey(held);
    m_sent.m_sent.clear();

    ASSERT_EQ(m_desk->Shelve(key, ShelvePeriod::minutes15, "Door propped for a delivery", kUser, kT0),
              ShelveRefusal::none);
    ALARMCOUNTS c = m_desk->Ledger().Counts();
    EXPECT_EQ(c.unacknowledgedActive, 0);
    EXPECT_EQ(c.unacknowledgedByPriority[int(AlarmPriority::medium)], 0);
    EXPECT_EQ(c.shelved, 1);
    EXPECT_EQ(m_desk->Ledger().Oldest(), nullptr) << "F8 passes a shelved alarm by";
    ASSERT_EQ(m_desk->Ledger().Shelved().size(), 1u);
    EXPECT_EQ(m_desk->Ledger().Shelved()[0].shelvedBy, kUser);
    EXPECT_EQ(m_desk->Ledger().Shelved()[0].shelvedUntilMs, kT0 + 15 * kMinute);
    ASSERT_EQ(m_sent.Kinds(), std::vector<TransitionKind>{TransitionKind::shelved});
    EXPECT_EQ(m_sent.m_sent[0].reason, "Door propped for a delivery");
    EXPECT_EQ(m_sent.m_sent[0].shelvedUntilMs, kT0 + 15 * kMinute);

    // Stored with the shelf, and written as an operator action naming what and why.
    EXPECT_EQ(Stored(key).shelvedUntilMs, kT0 + 15 * kMinute);
    std::vector<ACTIONROW> actions = m_store->Actions(10);
    ASSERT_FALSE(actions.empty());
    const ACTIONROW& a = actions.front();
    EXPECT_EQ(a.user, kUser);
    EXPECT_EQ(a.eventCode, 110);
    EXPECT_EQ(a.message, "Alarm shelved for 15 min");
    EXPECT_EQ(a.target, "Gate, Front door, Door Held Open");
    EXPECT_EQ(a.text3, "until " + UtcText(kT0 + 15 * kMinute));
    EXPECT_EQ(a.text5, "Door propped for a delivery");

    // A repeat of the alarm from its server keeps the shelf.
    LOGROW repeat = held;
    repeat.rowId = 50;
    m_desk->Note(repeat, AlarmOrigin::here, kT0 + kMinute);
    EXPECT_EQ(m_desk->Ledger().Counts().shelved, 1);

    EXPECT_TRUE(m_desk->Tick(kT0 + 15 * kMinute - 1).empty());
    m_sent.m_sent.clear();
    EXPECT_EQ(m_desk->Tick(kT0 + 15 * kMinute), std::vector<std::string>{key});
    c = m_desk->Ledger().Counts();
    EXPECT_EQ(c.unacknowledgedActive, 1);
    EXPECT_EQ(c.shelved, 0);
    EXPECT_EQ(m_desk->Ledger().Oldest()->key, key);
    ASSERT_EQ(m_sent.Kinds(), std::vector<TransitionKind>{TransitionKind::unshelved});
    EXPECT_EQ(m_sent.m_sent[0].reason, "expired");
    EXPECT_EQ(Stored(key).shelvedUntilMs, 0);
    EXPECT_TRUE(m_desk->Tick(kT0 + 16 * kMinute).empty()) << "once";
}

TEST_F(AlarmDeskTest, ShelvingIsRefusedForACriticalAlarmAndWithoutAReason) {
    const LOGROW duress = LogAlarm(10, 1, 2002, "Duress Code");
    const LOGROW held = LogAlarm(20, 2, 2001, "Door Held Open");
    Raise(duress, kT0);
    Raise(held, kT0);
    struct CASE {
        const char* name;
        const LOGROW* row;
        std::string reason;
        bool shelveCritical;
        ShelveRefusal expected;
    } cases[] = {
        {"critical", &duress, "Drill", false, ShelveRefusal::critical},
        {"no reason", &held, "  ", false, ShelveRefusal::noReason},
        {"critical allowed by the settings", &duress, "Drill", true, ShelveRefusal::none},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        kylalarm::ALARMSETTINGS s;
        s.shelveCritical = c.shelveCritical;
        Make(s);
        std::vector<LOGROW> open;
        ASSERT_TRUE(m_store->LoadOpenAlarms(open));
        m_desk->Reset(open, kT0);
        const int64_t actionsBefore = int64_t(m_store->Actions(100).size());
        EXPECT_EQ(m_desk->Shelve(RowKey(*c.row), ShelvePeriod::hour1, c.reason, kUser, kT0), c.expected);
        const bool shelved = c.expected == ShelveRefusal::none;
        EXPECT_EQ(m_desk->Ledger().Counts().shelved, shelved ? 1 : 0);
        EXPECT_EQ(int64_t(m_store->Actions(100).size()), actionsBefore + (shelved ? 1 : 0));
        if (shelved) m_desk->Unshelve(RowKey(*c.row), kUser, kT0);
    }
}

TEST_F(AlarmDeskTest, ADoorShelfShelvesTheDoorsAlarmsAndCatchesItsNextOne) {
    const STATUSALARM held = Door(1u << kHeldOpen);
    Raise(DoorRow(held, kHeldOpen, 10, kT0), kT0);
    const LOGROW otherDoor = LogAlarm(20, 2, 2005, "Tailgating", 9);
    Raise(otherDoor, kT0);
    const std::string heldKey = RowKey(StatusAlarmRow(held, kHeldOpen, kT0));

    ASSERT_EQ(m_desk->ShelveDoor(heldKey, ShelvePeriod::hour1, "Lock being replaced", kUser, kT0),
              ShelveRefusal::none);
    EXPECT_EQ(m_desk->Ledger().Counts().shelved, 1);
    ASSERT_EQ(m_desk->DoorShelves().size(), 1u);
    EXPECT_EQ(m_desk->DoorShelves()[0].untilMs, kT0 + 60 * kMinute);

    // Within the hour: a tailgating log of the door is shelved on arrival, a forced open (critical)
    // of the door and the other door's alarm are not.
    const LOGROW tailgate = LogAlarm(30, 3, 2005, "Tailgating");
    const LOGROW forced = LogAlarm(40, 4, 2000, "Door Forced Open");
    const LOGROW elsewhere = LogAlarm(50, 5, 2001, "Door Held Open", 9);
    for (const LOGROW& r : {tailgate, forced, elsewhere}) Raise(r, kT0 + 10 * kMinute);
    EXPECT_TRUE(m_desk->Ledger().Find(RowKey(tailgate))->Shelved());
    EXPECT_EQ(m_desk->Ledger().Find(RowKey(tailgate))->shelvedReason, "Lock being replaced");
    EXPECT_FALSE(m_desk->Ledger().Find(RowKey(forced))->Shelved());
    EXPECT_FALSE(m_desk->Ledger().Find(RowKey(elsewhere))->Shelved());
    EXPECT_EQ(m_desk->Ledger().Counts().shelved, 2);

    // At the end both come back and the door's next alarm counts at once.
    EXPECT_EQ(m_desk->Tick(kT0 + 60 * kMinute).size(), 2u);
    EXPECT_TRUE(m_desk->DoorShelves().empty());
    const LOGROW later = LogAlarm(60, 6, 2005, "Tailgating");
    Raise(later, kT0 + 61 * kMinute);
    EXPECT_FALSE(m_desk->Ledger().Find(RowKey(later))->Shelved());
    EXPECT_EQ(m_desk->Ledger().Counts().shelved, 0);
}

TEST_F(AlarmDeskTest, EscalationStepsAreSentUntilTheAlarmIsAcknowledged) {
    const LOGROW duress = LogAlarm(10, 1, 2002, "Duress Code");
    const LOGROW held = LogAlarm(20, 2, 2001, "Door Held Open");  // medium: never escalated
    Raise(duress, kT0);
    Raise(held, kT0);
    m_sent.m_sent.clear();
    m_desk->Tick(kT0 + kMinute - 1);
    EXPECT_TRUE(m_sent.m_sent.empty());
    m_desk->Tick(kT0 + kMinute);
    m_desk->Tick(kT0 + 2 * kMinute + 500);
    ASSERT_EQ(m_sent.m_sent.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_sent.m_sent[i].kind, TransitionKind::escalated);
        EXPECT_EQ(m_sent.m_sent[i].escalationStep, i + 1);
        EXPECT_EQ(m_sent.m_sent[i].priority, AlarmPriority::critical);
    }
    EXPECT_EQ(m_desk->EscalatedCount(), 1u);
    m_desk->Note(Acked(duress, kT0 + 3 * kMinute - 1), AlarmOrigin::here, kT0 + 3 * kMinute - 1);
    m_sent.m_sent.clear();
    m_desk->Tick(kT0 + 10 * kMinute);
    EXPECT_TRUE(m_sent.m_sent.empty());
    EXPECT_EQ(m_desk->EscalatedCount(), 0u);
}

TEST_F(AlarmDeskTest, FloodAndChatteringReachTheDesksFigures) {
    // Eleven alarms in ten minutes, eight of them at door 4: a flood, grouped by door.
    for (int i = 0; i < 11; ++i)
        Raise(LogAlarm(10 + i, 100 + i, 2001, "Door Held Open", i < 8 ? 4 : 9), kT0 + i * 50000);
    const int64_t now = kT0 + 10 * 50000;
    EXPECT_EQ(m_desk->RecentCount(now), 11);
    EXPECT_TRUE(m_desk->InFlood(now));
    const auto bySource = m_desk->FloodBySource(now);
    ASSERT_EQ(bySource.size(), 2u);
    EXPECT_EQ(bySource[0].count, 8);
    EXPECT_EQ(bySource[0].sourceKey, DoorSourceKey(kHost, 3, 4));
    EXPECT_EQ(bySource[0].sourceName, "Gate \u203a Front door");
    EXPECT_FALSE(m_desk->InFlood(now + 10 * 60000)) << "the window moves on";

    // A door flag raised and cleared three times within a minute chatters.
    int64_t t = kT0 + 3600000;
    int64_t rowId = 1000;
    for (int i = 0; i < 3; ++i) {
        const LOGROW up = DoorRow(Door(1u << kHeldOpen, 7), kHeldOpen, ++rowId, t);
        m_desk->Note(up, AlarmOrigin::here, t);
        LOGROW down = up;
        down.active = false;
        m_desk->Note(down, AlarmOrigin::here, t + 5000);
        t += 15000;
    }
    const ALARMENTRY* e = m_desk->Ledger().Find(RowKey(DoorRow(Door(0, 7), kHeldOpen, 0, 0)));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(m_desk->IsChattering(*e, t));
    EXPECT_EQ(m_desk->Chattering(t), std::vector<std::string>{DoorSourceKey(kHost, 3, 7)});
}

TEST_F(AlarmDeskTest, TransitionsFollowWhatThisDeskSeesAndNotWhatAnotherDeskDid) {
    const STATUSALARM flag = Door(1u << kForcedOpen);
    const LOGROW up = DoorRow(flag, kForcedOpen, 10, kT0);
    Raise(up, kT0);
    m_desk->Note(Acked(up, kT0 + 1000), AlarmOrigin::here, kT0 + 1000);
    LOGROW cleared = Acked(up, kT0 + 1000);
    cleared.active = false;
    m_desk->Note(cleared, AlarmOrigin::here, kT0 + 2000);
    ASSERT_EQ(m_sent.Kinds(),
              (std::vector<TransitionKind>{TransitionKind::raised, TransitionKind::acknowledged,
                                           TransitionKind::returnedToNormal}));
    const auto& raised = m_sent.m_sent[0];
    EXPECT_EQ(raised.alarmId, kylmqtt::AlarmIdOf(kyl::GuidToString(kHost), 7, up.logId));
    EXPECT_EQ(raised.logId, -1) << "a door flag has no log of the server's";
    EXPECT_EQ(raised.controllerId, 3);
    EXPECT_EQ(raised.doorId, 4);
    EXPECT_EQ(raised.kindName, "door.forcedOpen");
    EXPECT_EQ(raised.priority, AlarmPriority::critical);
    EXPECT_TRUE(raised.active);
    EXPECT_EQ(m_sent.m_sent[1].user, kUser);
    EXPECT_TRUE(m_sent.m_sent[1].acknowledged);
    EXPECT_FALSE(m_sent.m_sent[2].active);
    EXPECT_EQ(m_desk->Ledger().Size(), 0u);

    // A log alarm: raised here, acknowledged at another desk (read back from the shared store):
    // the ledger follows, nothing more is sent.
    m_sent.m_sent.clear();
    const LOGROW log = LogAlarm(20, 2, 2003, "Tamper Alarm");
    Raise(log, kT0 + 3000);
    m_desk->Note(Acked(log, kT0 + 4000), AlarmOrigin::shared, kT0 + 4000);
    ASSERT_EQ(m_sent.Kinds(), std::vector<TransitionKind>{TransitionKind::raised});
    EXPECT_EQ(m_sent.m_sent[0].logId, 2);
    EXPECT_EQ(m_sent.m_sent[0].priority, AlarmPriority::high);
    EXPECT_EQ(m_desk->Ledger().Find(RowKey(log)), nullptr);
}

TEST_F(AlarmDeskTest, AnotherDesksShelvesReachThisDeskWithoutBeingPublishedAgain) {
    const LOGROW held = LogAlarm(10, 1, 2001, "Door Held Open");
    Raise(held, kT0);
    m_sent.m_sent.clear();

    // Desk A shelved it; this desk reads the row back from the shared store.
    LOGROW shared = held;
    shared.shelvedUntilMs = kT0 + 60 * kMinute;
    shared.shelvedBy = "BBBBBBBB-0000-0000-0000-000000000002";
    shared.shelvedReason = "Contractor on site";
    m_desk->Note(shared, AlarmOrigin::shared, kT0 + 1000);
    EXPECT_EQ(m_desk->Ledger().Counts().shelved, 1);
    EXPECT_EQ(m_desk->Ledger().Counts().unacknowledgedActive, 0);
    // A repeat from the server at this desk keeps desk A's shelf.
    LOGROW repeat = held;
    repeat.rowId = 20;
    m_desk->Note(repeat, AlarmOrigin::here, kT0 + 2000);
    EXPECT_EQ(m_desk->Ledger().Find(RowKey(held))->shelvedBy, shared.shelvedBy);
    // Desk A unshelves it: counted here again; nothing of either act is sent from here, and
    // this desk's clock has no shelf left to end.
    shared.rowId = 20;
    shared.shelvedUntilMs = 0;
    shared.shelvedBy.clear();
    shared.shelvedReason.clear();
    m_desk->Note(shared, AlarmOrigin::shared, kT0 + 3000);
    EXPECT_EQ(m_desk->Ledger().Counts().unacknowledgedActive, 1);
    EXPECT_TRUE(m_desk->Tick(kT0 + 61 * kMinute).empty());
    for (const auto& t : m_sent.m_sent)
        EXPECT_EQ(t.kind, TransitionKind::raised) << "only the repeat seen here";

    // A door shelf set at desk A catches this desk's next alarm of the door.
    DOORSHELF door;
    door.host = kHost;
    door.deviceId = 3;
    door.pointId = 4;
    door.user = shared.shelvedBy = "BBBBBBBB-0000-0000-0000-000000000002";
    door.ms = kT0;
    door.untilMs = kT0 + 120 * kMinute;
    door.reason = "Lock replaced";
    m_desk->NoteDoorShelf(door);
    const LOGROW next = LogAlarm(30, 3, 2005, "Tailgating");
    Raise(next, kT0 + 70 * kMinute);
    EXPECT_TRUE(m_desk->Ledger().Find(RowKey(next))->Shelved());
    // Ended there: the door's next alarm counts.
    door.endedMs = kT0 + 80 * kMinute;
    m_desk->NoteDoorShelf(door);
    const LOGROW after = LogAlarm(40, 4, 2005, "Tailgating");
    Raise(after, kT0 + 81 * kMinute);
    EXPECT_FALSE(m_desk->Ledger().Find(RowKey(after))->Shelved());
}
