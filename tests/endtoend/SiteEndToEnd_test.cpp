// Two desks of one site in the running program: two windows started by the caller stand-in
// on the private Xvfb server, each with its own data folder, both pointed at one private
// PostgreSQL server (the [LogServer] section of their settings files) and at one simulated
// server in this process. An alarm acknowledged in one window stops flashing in the other.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/EndToEndTest.h"
#include "tests/support/PgTestServer.h"

using namespace std::chrono_literals;

namespace {

using kyltest::CDesk;
using kyltest::Eventually;

// The list's count of unacknowledged alarms, from a desk's last debug line (-1 before any).
int Unacknowledged(const CDesk& d) {
    const std::string log = d.Log();
    const size_t at = log.rfind("Log list: ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 10);
}

class SiteEndToEnd : public kyltest::CEndToEndTest {
protected:
    std::vector<std::string> RequiredTools() const override { return {"xdotool"}; }
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.seed = 12;
        return sc;
    }

    void SetUp() override {
        CEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (kyltest::CPgTestServer::BinDir().empty())
            GTEST_SKIP() << "PostgreSQL server binaries are missing (/usr/lib/postgresql/*/bin); "
                            "scripts/install-deps.sh installs them";
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        ASSERT_TRUE(pg.Running()) << pg.Problem();
        ASSERT_TRUE(pg.CreateDatabase("site"));
    }

    // Starts a desk whose settings point its log list at the shared store.
    bool Launch(CDesk& d, const std::string& name, const std::string& pos) {
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        const std::string ini = DeskFolder(name) + "KylMgrAssistant.ini";
        std::ofstream(ini) << "[LogServer]\nEngine=postgresql\nAddress=" << pg.Address() << "\nPort=" << pg.Port()
                           << "\nDatabase=site\nAccount=" << pg.Account() << "\nPassword=" << pg.Password() << "\n";
        ::chmod(ini.c_str(), 0600);
        return LaunchDesk(d, name, pos) != 0;
    }
    // Clicks the list's title band of a desk's window (it goes to the oldest unacknowledged
    // alarm), then presses Space on it.
    void AcknowledgeOldest(const CDesk& d) {
        const std::string info = X("xwininfo -id " + std::to_string(d.wnd));
        const size_t at = info.find("Width: ");
        ASSERT_NE(at, std::string::npos) << info;
        const int width = std::stoi(info.substr(at + 7));
        // The log zone runs from the tree panel's edge (260) to the view zone, 400 wide at the
        // right; its list starts 7 pixels down from the title band (49) and opens with the band.
        const int x = (260 + (width - 401)) / 2;
        const int y = 49 + 7 + 10;
        X("xdotool mousemove --window " + std::to_string(d.wnd) + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
        std::this_thread::sleep_for(300ms);
        X("xdotool key space");
    }

    CDesk m_a, m_b;
};

TEST_F(SiteEndToEnd, AnAlarmAcknowledgedInOneWindowStopsFlashingInTheOther) {
    // One above the other, so a click on one never lands on the other.
    ASSERT_TRUE(Launch(m_a, "DeskA", "0,0,1280,500")) << m_a.Log();
    ASSERT_TRUE(Launch(m_b, "DeskB", "0,520,1280,1020")) << m_b.Log();
    for (CDesk* d : {&m_a, &m_b})
        ASSERT_TRUE(Eventually([&] { return d->Log().find("Tree host(" + HostGuidText(0) + "): up") !=
                                            std::string::npos; },
                               30s))
            << d->Log();

    const int alarmId =
        m_sim->InjectLog(0, kylsim::LogCategory::alarm, R"({"log_msg":"Door forced open","log_door":"Door 1"})");
    ASSERT_GT(alarmId, 0);
    // Both desks flash it.
    for (CDesk* d : {&m_a, &m_b}) ASSERT_TRUE(Eventually([&] { return Unacknowledged(*d) == 1; }, 20s)) << d->Log();

    AcknowledgeOldest(m_a);
    ASSERT_TRUE(Eventually([&] { return Unacknowledged(m_a) == 0; }, 10s)) << m_a.Log();
    // The other desk follows: its count is 0, so its band and rows stop flashing.
    EXPECT_TRUE(Eventually([&] { return Unacknowledged(m_b) == 0; }, 10s)) << m_b.Log();
    // The shared store holds the acknowledgement once, by desk A's operator.
    std::string out;
    ASSERT_TRUE(kyltest::CPgTestServer::Shared().Sql(
        "site", "SELECT ack_state, count(*) FROM logs WHERE category=1 GROUP BY ack_state;", &out));
    EXPECT_EQ(out, "2|1\n");

    for (CDesk* d : {&m_a, &m_b}) {
        EXPECT_TRUE(ExitDesk(*d));
        EXPECT_TRUE(Eventually([&] { return d->Log().find("Main dialog ended") != std::string::npos; }, 20s));
    }
}

}  // namespace
