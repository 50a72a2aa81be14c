// The running program as its caller starts it: kylma-caller launch starts kylmgrassistant on
// a private Xvfb server (real X11 window ids), the servers are simulated in this process.
// Each test drives the program through the caller's commands and checks what the caller
// hears, what the X server shows and what the servers counted.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/CallerMessage.h"
#include "platform/CopyDataChannel.h"
#include "platform/Profile.h"
#include "tests/support/EndToEndTest.h"

using namespace std::chrono_literals;
using kyltest::Eventually;
using kyltest::Hex;

namespace {

class AssistantEndToEnd : public kyltest::CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.servers = 3;
        return sc;
    }
    std::vector<std::string> RequiredTools() const override { return {"xdotool", "xwininfo"}; }
};

TEST_F(AssistantEndToEnd, ReadyReloadShowHideTitleAndExit) {
    const uint32_t wnd = Launch({0, 1});
    ASSERT_NE(wnd, 0u);
    // Ready comes after the hosts are loaded: both listed servers are logged in to by then
    // or soon after, and the load was logged before the ready record went out.
    const std::string log = ProgramLog();
    ASSERT_NE(log.find("Host list loaded: 2 host(s)"), std::string::npos) << log;
    EXPECT_TRUE(Eventually([&] { return m_sim->Counters(0).logins >= 1 && m_sim->Counters(1).logins >= 1; }));
    EXPECT_EQ(m_sim->Counters(2).logins, 0u);
    EXPECT_TRUE(Eventually([&] { return MapState(wnd) == "IsViewable"; })) << MapState(wnd);

    m_caller->Command("hide");
    EXPECT_TRUE(Eventually([&] { return MapState(wnd) == "IsUnMapped"; })) << MapState(wnd);
    m_caller->Command("show");
    EXPECT_TRUE(Eventually([&] { return MapState(wnd) == "IsViewable"; })) << MapState(wnd);

    EXPECT_TRUE(Eventually([&] { return WindowName(wnd).ends_with(" - [Front desk]"); })) << WindowName(wnd);
    m_caller->Command("title Gate 2");
    EXPECT_TRUE(Eventually([&] { return WindowName(wnd).ends_with(" - [Gate 2]"); })) << WindowName(wnd);

    // Reload: server 0 dropped (logged out), server 2 added (logged in), server 1 kept.
    const std::string hosts12 = WriteHosts("hosts12.json", {1, 2});
    m_caller->Command("reload " + hosts12);
    EXPECT_TRUE(Eventually([&] { return m_sim->Counters(2).logins >= 1; }, 20s));
    EXPECT_TRUE(Eventually([&] { return m_sim->Counters(0).logouts >= 1; }, 20s));
    // The kept server is restarted: its old session is logged out and it logs in again.
    EXPECT_TRUE(Eventually([&] { return m_sim->Counters(1).logins >= 2; }, 20s));
    EXPECT_EQ(m_sim->Counters(1).logouts, 1u);
    const uint64_t loginsBefore = m_sim->Counters(0).logins;

    // Exit: the caller hears the closing record once the sessions have logged out.
    const size_t mark = m_caller->LineCount();
    m_caller->Command("exit");
    const auto exitRecord = m_caller->WaitEvent("record", "APP_EXIT", mark);
    ASSERT_TRUE(exitRecord.has_value()) << m_caller->Text();
    EXPECT_EQ((*exitRecord)["sender"].asString(), Hex(wnd));
    EXPECT_EQ(m_sim->Counters(1).logouts, 2u);
    EXPECT_EQ(m_sim->Counters(2).logouts, 1u);
    EXPECT_EQ(m_sim->Counters(0).logins, loginsBefore);
    const auto exited = m_caller->WaitEvent("exited", "", mark);
    ASSERT_TRUE(exited.has_value()) << m_caller->Text();
    EXPECT_EQ((*exited)["status"].asInt(), 0);
    m_programPid = -1;
    EXPECT_EQ(m_caller->Wait(10000), 0);

    // The close ran in its order: stop, then the rest, then the quit entry.
    const std::string full = ProgramLog();
    const size_t time = full.find("Time=");
    const size_t stopped = full.find("Host sessions stopped");
    const size_t quit = full.find("System log: ");
    ASSERT_NE(time, std::string::npos);
    ASSERT_NE(stopped, std::string::npos);
    ASSERT_NE(quit, std::string::npos);
    EXPECT_LT(time, stopped);
    EXPECT_LT(stopped, quit);
    EXPECT_GT(kyl::GetPrivateProfileInt("WndPos", "right", -1, (m_dir + "data/KylMgrAssistant.ini").c_str()),
              0);
}

TEST_F(AssistantEndToEnd, AVanishedCallerLeavesTheProgramRunningAndResponsive) {
    // An operator without the close right: a stop signal still closes the program the ordinary way.
    const uint32_t wnd = Launch({0}, {"--rights", "none"});
    ASSERT_NE(wnd, 0u);
    const pid_t program = m_programPid;
    m_caller->Signal(SIGKILL);
    m_caller->Wait(5000);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::kill(program, 0), 0) << "the program ended with its caller";

    // Still answering: a title update from the caller's handle (the caller is gone, the
    // program only checks the handle it was given) changes the window's name.
    kyl::WritePrivateProfileString("Monitor", "Name", "Still here",
                                   (m_dir + "data/Monitor-Desk1.ini").c_str());
    const auto bytes =
        kylma::EncodeHiMsg(kylma::MakeHiMsg(kylma::KYLMA_HIMSG_UPDATE_TITLE, "Desk1", m_callerHandle));
    int64_t result = 0;
    ASSERT_EQ(kyl::SendCopyData(wnd, m_callerHandle, kylma::kCallerTag, bytes.data(), uint32_t(bytes.size()),
                                &result),
              kyl::CopyDataSend::ok);
    EXPECT_TRUE(Eventually([&] { return WindowName(wnd).ends_with(" - [Still here]"); })) << WindowName(wnd);

    // Closing costs no more than the log-out: telling the vanished caller is free.
    const auto start = std::chrono::steady_clock::now();
    ::kill(program, SIGTERM);
    // No longer our child (its parent was the caller): it is gone when it cannot be signalled.
    ASSERT_TRUE(Eventually([&] { return ::kill(program, 0) != 0; }, 10s));
    m_programPid = -1;
    EXPECT_NE(ProgramLog().find("Main dialog ended (0)"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_GE(m_sim->Counters(0).logouts, 1u);
}

TEST_F(AssistantEndToEnd, TheTreeFollowsDoorAlarmsAndServerState) {
    const uint32_t wnd = Launch({0});
    ASSERT_NE(wnd, 0u);
    const std::string host = kHost0;
    ASSERT_TRUE(Eventually([&] { return LogHas("Tree host(" + host + "): up", 0); }, 20s)) << ProgramLog();

    // Door 1 of controller 1 goes to alarm and back; the tree follows within one poll.
    size_t mark = ProgramLog().size();
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, {kylsim::DeviceKind::door, 1, 1, 0}, {"ALARM", "OPEN"}));
    EXPECT_TRUE(Eventually([&] { return LogHas("): alarm 1 open 1", mark); }, 12s))
        << ProgramLog().substr(mark);
    mark = ProgramLog().size();
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, {kylsim::DeviceKind::door, 1, 1, 0}, {"CLOSE"}));
    EXPECT_TRUE(Eventually([&] { return LogHas("): alarm 0 open 0", mark); }, 12s))
        << ProgramLog().substr(mark);

    // The server goes down: the host node shows it within 5 s; back up, it is up again.
    mark = ProgramLog().size();
    kylsim::FaultSettings down;
    down.down = true;
    ASSERT_TRUE(m_sim->SetFaults(0, down));
    const auto downAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(Eventually([&] { return LogHas("Tree host(" + host + "): lost", mark); }, 15s))
        << ProgramLog().substr(mark);
    EXPECT_LT(std::chrono::steady_clock::now() - downAt, 5s);
    mark = ProgramLog().size();
    ASSERT_TRUE(m_sim->SetFaults(0, kylsim::FaultSettings{}));
    EXPECT_TRUE(Eventually([&] { return LogHas("Tree host(" + host + "): up", mark); }, 30s))
        << ProgramLog().substr(mark);
    EXPECT_TRUE(Exit());
}

TEST_F(AssistantEndToEnd, ADoorMenuOpensTheDoorAndARefusalShowsTheNotice) {
    const uint32_t wnd = Launch({0});
    ASSERT_NE(wnd, 0u);
    const std::string host = kHost0;
    ASSERT_TRUE(Eventually([&] { return LogCount("Tree host(" + host + "): up") > 0; }, 20s)) << ProgramLog();
    ASSERT_TRUE(Eventually([&] { return !m_sim->ClientGuids(0).empty(); }, 20s));
    ASSERT_TRUE(Eventually([&] { return MapState(wnd) == "IsViewable"; })) << MapState(wnd);

    // The device list has been turned into tree items (the rebuild is told to the live views).
    const std::string xdotool = "xdotool ";
    ASSERT_TRUE(Eventually([&] { return LogCount("OnMsgUpdateHost(1, 0)") > 0; }, 20s)) << ProgramLog();
    std::this_thread::sleep_for(500ms);
    // The operator clicks the host row (the tree's first row, below the title band and the
    // tree's search bar), which makes the window active, opens the host down to its doors with
    // "*", walks to door 1 of controller 1 and opens its menu with the context-menu key.
    const std::string info = X("xwininfo -id " + Hex(wnd) + " 2>/dev/null");
    auto field = [&](const std::string& name) {
        const size_t at = info.find(name);
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
    };
    const int left = field("Absolute upper-left X:");
    const int top = field("Absolute upper-left Y:");
    X(xdotool + "mousemove " + std::to_string(left + 80) + " " + std::to_string(top + 102) +
             " click 1 2>&1");
    std::this_thread::sleep_for(300ms);
    X(xdotool + "key --delay 150 asterisk Down Down Down Menu 2>&1");
    ASSERT_TRUE(Eventually([&] { return LogCount("Operation menu of a kind 3 node") == 1; }, 10s))
        << ProgramLog();
    X(xdotool + "key --delay 150 Down Return 2>&1");  // the first item: unlock
    ASSERT_TRUE(Eventually([&] { return m_sim->Operations(0).size() == 1; }, 10s)) << ProgramLog();
    const kylsim::OperationRecord op = m_sim->Operations(0)[0];
    EXPECT_EQ(op.action, "DOOR_OPERATION");
    EXPECT_EQ(op.args, (std::vector<std::pair<std::string, std::string>>{
                           {"ctrl_id", "1"}, {"dr_id", "1"}, {"operation", "UNLOCK_DOOR"}}));
    EXPECT_TRUE(op.accepted);
    // Confirmed beside the tree.
    EXPECT_TRUE(Eventually([&] { return LogCount("Operation done: ") == 1; }, 10s)) << ProgramLog();
    EXPECT_EQ(LogCount("Operation failed"), 0u);

    // The server refuses the next one: the notice names the server, the door, the operation
    // and the server's reason.
    kylsim::FaultSettings refuse;
    refuse.refuseOperations = true;
    ASSERT_TRUE(m_sim->SetFaults(0, refuse));
    X(xdotool + "key --delay 150 Menu 2>&1");
    ASSERT_TRUE(Eventually([&] { return LogCount("Operation menu of a kind 3 node") == 2; }, 10s))
        << ProgramLog();
    X(xdotool + "key --delay 150 Down Down Return 2>&1");  // lock down
    ASSERT_TRUE(Eventually([&] { return LogCount("Operation failed: ") == 1; }, 10s)) << ProgramLog();
    ASSERT_EQ(m_sim->Operations(0).size(), 2u);
    EXPECT_FALSE(m_sim->Operations(0)[1].accepted);
    const std::string log = ProgramLog();
    const size_t failed = log.find("Operation failed: ");
    const std::string line = log.substr(failed, log.find('\n', failed) - failed);
    EXPECT_NE(line.find(" of Site 0 (127.0.0.1): "), std::string::npos) << line;
    EXPECT_NE(line.find("Lock Down"), std::string::npos) << line;
    EXPECT_NE(line.find("the server refused the command"), std::string::npos) << line;

    EXPECT_TRUE(Exit());
}

}  // namespace

namespace {

// A server that stops answering (every connection silent, as a suspended process) turns to
// not answering in the tree within the held poll's time-out, its devices dimmed; once it
// answers again the host is up and its devices bright within one poll.
TEST_F(AssistantEndToEnd, ASuspendedServerTurnsToNotAnsweringWithItsDevicesDimmedAndBack) {
    const uint32_t wnd = Launch({0});
    ASSERT_NE(wnd, 0u);
    const std::string host = kHost0;
    ASSERT_TRUE(Eventually([&] { return LogHas("Tree host(" + host + "): up", 0); }, 20s)) << ProgramLog();

    size_t mark = ProgramLog().size();
    kylsim::FaultSettings silent;
    silent.silent = true;
    ASSERT_TRUE(m_sim->SetFaults(0, silent));
    const auto silentAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(Eventually([&] { return LogHas("Tree host(" + host + "): notAnswering", mark); }, 30s))
        << ProgramLog().substr(mark);
    // The held poll's time-out (hold 10 s + grace 5 s) runs from its send, which is no later
    // than the fault; the rest is slack for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - silentAt, 17s);
    EXPECT_TRUE(Eventually([&] { return LogHas(" dimmed, 0 restored", mark); }, 5s))
        << ProgramLog().substr(mark);
    EXPECT_FALSE(LogHas("Tree host(" + host + "): up", mark));

    mark = ProgramLog().size();
    ASSERT_TRUE(m_sim->SetFaults(0, kylsim::FaultSettings{}));
    const auto clearedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(Eventually([&] { return LogHas("Tree host(" + host + "): up", mark); }, 30s))
        << ProgramLog().substr(mark);
    EXPECT_LT(std::chrono::steady_clock::now() - clearedAt, 12s);
    EXPECT_TRUE(Eventually([&] { return LogHas("Tree nodes: 0 dimmed, ", mark); }, 5s))
        << ProgramLog().substr(mark);
    EXPECT_TRUE(Exit());
}

}  // namespace
