// The log list in the running program, started by the caller stand-in on a private Xvfb server
// against a simulated server in this process: logs of every category arrive once each with
// their photo and plate, an alarm stays unacknowledged until the operator acknowledges it in
// the window, the acknowledgement is stored with the user, and the server's repeat of the
// alarm makes it unacknowledged again. What the list holds is read from its store.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kyltest::Eventually;

namespace {

using kyltest::QueryRows;

class LogListEndToEnd : public kyltest::CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.seed = 11;
        return sc;
    }
    std::vector<std::string> RequiredTools() const override { return {"xdotool", "xwininfo"}; }

    bool Launch() { return CEndToEndTest::Launch({0}) != 0; }
    // The list's count of unacknowledged alarms, from its last debug line.
    int UnacknowledgedCount() const {
        const std::string log = ProgramLog();
        const size_t at = log.rfind("Log list: ");
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 10);
    }
    std::string Db() const { return m_dir + "data/RemoteLog.db"; }
    // Clicks the list's title band (the count of unacknowledged alarms), which takes the
    // operator to the oldest one, then presses Space on it.
    void AcknowledgeOldestFromTheWindow() {
        const std::string info = X("xwininfo -id " + std::to_string(m_wnd));
        const size_t at = info.find("Width: ");
        ASSERT_NE(at, std::string::npos) << info;
        const int width = std::stoi(info.substr(at + 7));
        // The log zone runs from the tree panel's edge (260) to the view zone, 400 wide at the
        // right; its list starts 7 pixels down from the title band (49) and opens with the band.
        const int x = (260 + (width - 401)) / 2;
        const int y = 49 + 7 + 10;
        X("xdotool mousemove --window " + std::to_string(m_wnd) + " " + std::to_string(x) + " " + std::to_string(y) +
          " click 1");
        std::this_thread::sleep_for(300ms);
        X("xdotool key space");
    }

    static constexpr const char* kHost = kHost0;
};

TEST_F(LogListEndToEnd, LogsArriveOnceWithPicturesAndAlarmsAreWorkedInTheWindow) {
    ASSERT_TRUE(Launch()) << m_caller->Lines().size() << ProgramLog();
    ASSERT_TRUE(Eventually([&] { return LogHas(std::string("Tree host(") + kHost + "): up", 0); }, 20s))
        << ProgramLog();

    // A burst of every category but alarms, then quiet.
    m_sim->SetRates(0, {3, 0, 3, 3, 1, 3}, 0);
    std::this_thread::sleep_for(3s);
    m_sim->SetRates(0, {0, 0, 0, 0, 0, 0}, 0);
    const std::string client = m_sim->ClientGuids(0).back();
    const std::map<int, kylsim::LogCategory> categories{{0, kylsim::LogCategory::access},
                                                        {2, kylsim::LogCategory::event},
                                                        {3, kylsim::LogCategory::lpr},
                                                        {5, kylsim::LogCategory::iobox}};
    for (const auto& [listCategory, simCategory] : categories) {
        SCOPED_TRACE(listCategory);
        const std::vector<int> served = m_sim->ServedLogIds(0, client, simCategory);
        ASSERT_FALSE(served.empty());
        const std::set<int> expected(served.begin(), served.end());
        const std::string sql = "SELECT log_id FROM logs WHERE category=" + std::to_string(listCategory) +
                                " ORDER BY id";
        ASSERT_TRUE(Eventually([&] { return QueryRows(Db(), sql).size() >= expected.size(); })) << ProgramLog();
        const auto rows = QueryRows(Db(), sql);
        // Once each, and a later log is a later (higher, so shown above) row.
        std::vector<int> ids;
        for (const auto& r : rows) ids.push_back(std::stoi(r[0]));
        EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), expected);
        EXPECT_EQ(ids.size(), expected.size());
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    }
    // The access logs' photos and the LPR logs' plates reach their rows.
    EXPECT_TRUE(Eventually([&] {
        return !QueryRows(Db(), "SELECT photo_path FROM logs WHERE category=0 AND photo_path<>''").empty();
    })) << ProgramLog();
    EXPECT_TRUE(Eventually([&] {
        return !QueryRows(Db(), "SELECT id FROM logs WHERE category=3 AND hex(substr(plate,1,2))='FFD8'").empty();
    })) << ProgramLog();
    for (const auto& r : QueryRows(Db(), "SELECT photo_path FROM logs WHERE category=0 AND photo_path<>''"))
        EXPECT_TRUE(fs::exists(r[0])) << r[0];

    // An alarm: unacknowledged until the operator acknowledges it in the window. (Events and
    // plates the server marks as alarms are alarms of the list too.)
    const int before = UnacknowledgedCount();
    const int alarmId =
        m_sim->InjectLog(0, kylsim::LogCategory::alarm, R"({"log_msg":"Door forced open","log_door":"Door 1"})");
    ASSERT_GT(alarmId, 0);
    const std::string alarmSql = "SELECT ack_state, ack_user FROM logs WHERE category=1 AND log_id=" +
                                 std::to_string(alarmId);
    ASSERT_TRUE(Eventually([&] {
        const auto r = QueryRows(Db(), alarmSql);
        return r.size() == 1 && r[0][0] == "1";
    })) << ProgramLog();
    EXPECT_TRUE(Eventually([&] { return UnacknowledgedCount() == before + 1; })) << ProgramLog();
    // The band takes the operator to the oldest unacknowledged alarm; Space acknowledges it.
    for (int n = UnacknowledgedCount(); n > 0; n = UnacknowledgedCount()) {
        AcknowledgeOldestFromTheWindow();
        ASSERT_TRUE(Eventually([&] { return UnacknowledgedCount() < n; })) << ProgramLog();
    }
    ASSERT_TRUE(Eventually([&] {
        const auto r = QueryRows(Db(), alarmSql);
        return r.size() == 1 && r[0][0] == "2";
    })) << ProgramLog();
    // Stored with the user the rights module names, and written as an operator action.
    const std::string user = QueryRows(Db(), alarmSql)[0][1];
    EXPECT_EQ(user.size(), 36u);
    const auto actions = QueryRows(Db(), "SELECT user FROM actions WHERE message='Alarm acknowledged'");
    ASSERT_GE(actions.size(), 1u);
    for (const auto& a : actions) EXPECT_EQ(a[0], user);

    // The server repeats the alarm (resend_last): the same row, unacknowledged again.
    const size_t mark = ProgramLog().size();
    kylsim::FaultSettings repeat;
    repeat.resendLast = true;
    ASSERT_TRUE(m_sim->SetFaults(0, repeat));
    m_sim->InjectLog(0, kylsim::LogCategory::event, R"({"log_msg":"Door held open"})");
    EXPECT_TRUE(Eventually([&] {
        const auto r = QueryRows(Db(), alarmSql);
        return r.size() == 1 && r[0][0] == "1";
    })) << ProgramLog().substr(mark);
    EXPECT_GE(UnacknowledgedCount(), 1);
    EXPECT_EQ(QueryRows(Db(), "SELECT id FROM logs WHERE category=1").size(), 1u);

    EXPECT_TRUE(Exit());
    EXPECT_TRUE(LogHas("Main dialog ended"));
    // The quit entry of the system log reached the store.
    EXPECT_TRUE(Eventually([&] { return QueryRows(Db(), "SELECT id FROM actions").size() >= 2; }));
}

}  // namespace
