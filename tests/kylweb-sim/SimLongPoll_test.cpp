// The two long polls: hold, early wake-up, dirty, and the last-identifier semantics.
#include <chrono>
#include <future>
#include <thread>

#include "tests/kylweb-sim/SimFixture.h"

namespace kylsim::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class LongPollTest : public SimFixture {
protected:
    // The defaults ask for at most ten logs per category and no hold. Callers pass the last
    // identifier they have seen, or -1 for nothing seen yet.
    std::string LogsQuery(int a, int am, int e, int l, int i, int maxLog = 10, int wait = 0) {
        return "action=GET_LOGS&" + Session() + "&max_log=" + std::to_string(maxLog) +
               "&wait_time=" + std::to_string(wait) + "&a_logid=" + std::to_string(a) +
               "&am_logid=" + std::to_string(am) + "&e_logid=" + std::to_string(e) +
               "&l_logid=" + std::to_string(l) + "&i_logid=" + std::to_string(i);
    }
    static std::vector<int> Ids(const Json::Value& arr) {
        std::vector<int> ids;
        for (const auto& e : arr) ids.push_back(e["log_id"].asInt());
        return ids;
    }
};

// Fetching the device list first leaves nothing pending, so the poll can end only by its
// one-second wait. The lower bound of 0.9 allows for timer slack and the upper one for a slow
// machine.
TEST_F(LongPollTest, StatusPollHoldsUntilWaitTimeWithoutChanges) {
    Register();
    Call("action=GET_ALL_DEVICES&" + Session());
    auto t0 = Clock::now();
    Json::Value v = Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=1&" + Session());
    double held = SecondsSince(t0);
    EXPECT_EQ(v["success"].asInt(), 1);
    EXPECT_EQ(v["dirty"].asInt(), 0);
    EXPECT_FALSE(v.isMember("ctrl")) << "nothing changed, so no status arrays";
    EXPECT_GE(held, 0.9);
    EXPECT_LT(held, 3.0);
}

TEST_F(LongPollTest, StatusPollWakesEarlyOnChangeAndAnswersAtOnceWhenPending) {
    Register();
    Call("action=GET_ALL_DEVICES&" + Session());
    auto t0 = Clock::now();
    // The poll runs on another thread through m_http. Until held.get() returns, this thread
    // touches only the simulator object, so the client is not shared.
    auto held = std::async(std::launch::async, [&] {
        return Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=10&" + Session());
    });
    // Gives the poll time to reach the server and block. Had it not arrived yet, the change would
    // be answered as pending and the wake-up would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, {DeviceKind::io, 1, 1, 1}, {"ACTIVE"}));
    Json::Value v = held.get();
    EXPECT_LT(SecondsSince(t0), 5.0);
    // An ASSERT, because the next lines read element 0.
    ASSERT_EQ(v["io"].size(), 1u);
    EXPECT_EQ(v["io"][0]["io_type"].asInt(), 1);
    EXPECT_EQ(v["io"][0]["io_status"][0].asString(), "ACTIVE");
    EXPECT_EQ(v["door"].size(), 0u) << "only what changed";

    // A change between two polls is answered at once, and only once.
    m_sim->SetDeviceStatus(0, {DeviceKind::lane, 1, 2, 0}, {"OPEN"});
    t0 = Clock::now();
    v = Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=10&" + Session());
    EXPECT_LT(SecondsSince(t0), 1.0);
    ASSERT_EQ(v["lane"].size(), 1u);
    EXPECT_EQ(v["lane"][0]["land_id"].asInt(), 2);
    // The previous reply used up the lane change, so a poll that does not wait has nothing to
    // report.
    v = Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=0&" + Session());
    EXPECT_FALSE(v.isMember("lane"));
}

// Two registrations give two independent sessions, and the strings are copied because the second
// Register overwrites m_token and m_guid. The first client takes the dirty mark from its held
// poll, while the second still finds its own waiting later. Each sees it once.
TEST_F(LongPollTest, DirtyWakesEveryClientOnceAndStatusIsPerClient) {
    Register();
    std::string first = Session();
    Register();
    std::string second = Session();
    Call("action=GET_ALL_DEVICES&" + first);
    Call("action=GET_ALL_DEVICES&" + second);
    auto held = std::async(std::launch::async, [&] {
        auto c = NewClient(0);
        return Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=10&" + first, c.get());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m_sim->SetDirty(0);
    EXPECT_EQ(held.get()["dirty"].asInt(), 1);
    EXPECT_EQ(Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=0&" + first)["dirty"].asInt(), 0);
    EXPECT_EQ(Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=0&" + second)["dirty"].asInt(), 1);
    EXPECT_EQ(Call("action=GET_UPDATED_DEVICE_STATUS&wait_time=0&" + second)["dirty"].asInt(), 0);
}

// With no logs stored, the first poll runs out its one second and reports has_data 0. The second
// asks for ten seconds and must return soon after the injection, carrying only the alarm category.
TEST_F(LongPollTest, LogPollHoldsThenWakesOnNewLog) {
    Register();
    auto t0 = Clock::now();
    Json::Value v = Call(LogsQuery(-1, -1, -1, -1, -1, 10, 1));
    EXPECT_GE(SecondsSince(t0), 0.9);
    EXPECT_EQ(v["success"].asInt(), 1);
    EXPECT_EQ(v["has_data"].asInt(), 0);

    t0 = Clock::now();
    auto held = std::async(std::launch::async, [&] { return Call(LogsQuery(-1, -1, -1, -1, -1, 10, 10)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int id =
        m_sim->InjectLog(0, LogCategory::alarm, R"({"log_msg":"Door Forced Open","log_door":"Back Door"})");
    v = held.get();
    EXPECT_LT(SecondsSince(t0), 5.0);
    EXPECT_EQ(v["has_data"].asInt(), 1);
    ASSERT_EQ(v["alarm_log"].size(), 1u);
    EXPECT_EQ(v["alarm_log"][0]["log_id"].asInt(), id);
    EXPECT_EQ(v["alarm_log"][0]["log_msg"].asString(), "Door Forced Open");
    EXPECT_EQ(v["access_log"].size(), 0u);
    // The bound tells milliseconds from seconds: a current epoch time in seconds is about a
    // thousand times smaller and would fail.
    EXPECT_GT(m_sim->LogCreatedMs(0, LogCategory::alarm, id), 1600000000000LL);
}

// Identifiers count from 1 in each category separately, so the injections give access 1 to 25,
// event 1 to 3 and system 1 to 4.
TEST_F(LongPollTest, LastIdentifiersSelectNewerLogsUpToMaxLog) {
    Register();
    for (int i = 0; i < 25; ++i) m_sim->InjectLog(0, LogCategory::access, "{}");
    for (int i = 0; i < 3; ++i) m_sim->InjectLog(0, LogCategory::event, "{}");
    for (int i = 0; i < 4; ++i) m_sim->InjectLog(0, LogCategory::system, "{}");

    // The system category has no identifier in the request: the server remembers what it sent.
    std::vector<int> system;
    // Access 25 and event 3 are already the newest, so only system logs can come back. The first
    // round has no memory of this client and sends the newest three of four, 2 to 4; the next two
    // rounds add nothing.
    for (int round = 0; round < 3; ++round) {
        Json::Value v = Call(LogsQuery(25, -1, 3, -1, -1, 3));
        for (int id : Ids(v["system_log"])) system.push_back(id);
    }
    EXPECT_EQ(system, (std::vector<int>{2, 3, 4}));
    struct Case {
        int a, e, maxLog;
        std::vector<int> access, event;
    };
    const Case cases[] = {
        {0, 0, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3}},  // oldest first, max_log per category
        {20, 3, 10, {21, 22, 23, 24, 25}, {}},
        {-1, -1, 4, {22, 23, 24, 25}, {1, 2, 3}},  // nothing seen yet: the newest max_log
        {25, 1, 10, {}, {2, 3}},
        {30, 3, 10, {}, {}},  // ahead of the server
    };
    // Access and event logs follow the identifiers in the request, not what was sent before, so 22
    // to 25 are served in both the second and the third case.
    for (const auto& c : cases) {
        Json::Value v = Call(LogsQuery(c.a, -1, c.e, -1, -1, c.maxLog));
        EXPECT_EQ(Ids(v["access_log"]), c.access) << "a_logid " << c.a;
        EXPECT_EQ(Ids(v["event_log"]), c.event) << "e_logid " << c.e;
    }
    // Every identifier served to this client is on record, in serving order.
    std::vector<int> served = m_sim->ServedLogIds(0, m_guid, LogCategory::access);
    // Repeats stay in the record: the first three cases serve 10, 5 and 4 access logs, the others
    // none.
    EXPECT_EQ(served.size(), 10u + 5u + 4u);
    EXPECT_EQ(served.front(), 1);
    EXPECT_EQ(served.back(), 25);
    EXPECT_TRUE(m_sim->ServedLogIds(0, "unknown", LogCategory::access).empty());
}

TEST_F(LongPollTest, LogoutEndsAHeldPollWithARefusal) {
    Register();
    auto held = std::async(std::launch::async, [&] {
        // The poll needs a connection of its own, because LOGOUT goes out through m_http while the
        // poll is still held.
        auto c = NewClient(0);
        return Call(LogsQuery(0, 0, 0, 0, 0, 10, 10), c.get());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = Clock::now();
    EXPECT_EQ(Call("action=LOGOUT&token=" + m_token)["success"].asInt(), 1);
    // The held poll has to answer with success 0, not with an empty log reply, and well before its
    // ten seconds are over.
    EXPECT_EQ(held.get()["success"].asInt(), 0);
    EXPECT_LT(SecondsSince(t0), 3.0);
}

}  // namespace
}  // namespace kylsim::test
