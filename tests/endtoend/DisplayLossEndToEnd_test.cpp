// The display or the session goes away under the running program (its X server is killed,
// as a crashed server or an ended desktop session would leave it; its terminal hangs up): the
// program still closes the ordinary way, with every server logged out, the caller told, its
// live-view children ended and exit status 0.
#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "tests/support/EndToEndTest.h"

using namespace std::chrono_literals;
using kyltest::Alive;
using kyltest::Eventually;

namespace {

// Processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* dir = ::opendir("/proc");
    if (!dir) return children;
    while (dirent* entry = ::readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(pid);
    }
    ::closedir(dir);
    return children;
}

class DisplayLossEndToEnd : public kyltest::CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.servers = 2;
        sc.server.logRates[0] = 2;  // access logs, so photos are downloading too
        return sc;
    }
};

// The terminal or desktop session that started the program ends (SIGHUP): the same ordinary
// close, not the signal's default end on the spot. Runs first: the next test kills the display.
TEST_F(DisplayLossEndToEnd, HangUpClosesTheOrdinaryWay) {
    ASSERT_NE(Launch({0}), 0u);
    ASSERT_TRUE(Eventually([&] { return m_sim->Counters(0).logins >= 1; }));
    const size_t mark = m_caller->LineCount();
    ASSERT_EQ(::kill(m_programPid, SIGHUP), 0);
    const auto exited = m_caller->WaitEvent("exited", "", mark);
    ASSERT_TRUE(exited.has_value()) << m_caller->Text();
    EXPECT_EQ((*exited).get("status", -1).asInt(), 0) << m_caller->Text();
    m_programPid = -1;
    EXPECT_TRUE(m_caller->WaitEvent("record", "APP_EXIT", mark).has_value()) << m_caller->Text();
    EXPECT_EQ(m_sim->Counters(0).logouts, 1u);
}

TEST_F(DisplayLossEndToEnd, KilledXServerClosesTheOrdinaryWay) {
    ASSERT_NE(Launch({0, 1}), 0u);
    ASSERT_TRUE(Eventually([&] { return m_sim->Counters(0).logins >= 1 && m_sim->Counters(1).logins >= 1; }));
    // Both live-view children run before the display goes.
    std::vector<pid_t> children;
    ASSERT_TRUE(Eventually([&] {
        children = ChildrenOf(m_programPid);
        return children.size() >= 2;
    }));
    const size_t mark = m_caller->LineCount();

    KillDisplayServer();

    const auto exited = m_caller->WaitEvent("exited", "", mark);
    ASSERT_TRUE(exited.has_value()) << m_caller->Text() << ProgramLog();
    EXPECT_TRUE(exited->isMember("status")) << "ended by a signal: " << m_caller->Text();
    EXPECT_EQ((*exited)["status"].asInt(), 0) << ProgramLog();
    m_programPid = -1;
    EXPECT_TRUE(m_caller->WaitEvent("record", "APP_EXIT", mark).has_value()) << m_caller->Text();
    EXPECT_EQ(m_sim->Counters(0).logouts, 1u);
    EXPECT_EQ(m_sim->Counters(1).logouts, 1u);
    for (pid_t child : children) EXPECT_TRUE(Eventually([&] { return !Alive(child); }, 5s)) << child;
    const std::string log = ProgramLog();
    EXPECT_NE(log.find("Display connection lost: closing"), std::string::npos) << log;
    EXPECT_EQ(log.find("terminate called"), std::string::npos) << log;
    EXPECT_NE(log.find("System log: "), std::string::npos) << "the quit entry was written";
    EXPECT_GT(kyl::GetPrivateProfileInt("WndPos", "right", -1, (m_dir + "data/KylMgrAssistant.ini").c_str()),
              0)
        << "the window position was saved";
}

}  // namespace
