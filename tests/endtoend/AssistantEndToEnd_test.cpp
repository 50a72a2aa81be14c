// The running program as its caller starts it: kylma-caller launch starts kylmgrassistant on
// a private Xvfb server (real X11 window ids), the servers are simulated in this process.
// Each test drives the program through the caller's commands and checks what the caller
// hears, what the X server shows and what the servers counted.
#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CallerMessage.h"
#include "platform/CopyDataChannel.h"
#include "platform/Profile.h"
#include "tests/support/ChildProcess.h"
#include "tools/kylweb-sim/Simulator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The caller stand-in as a child: its commands go to its standard input, its events come back
// as JSON lines on its standard output.
class CChild : public CChildProcess {
public:
    void Command(const std::string& line) { ASSERT_TRUE(WriteStdin(line + "\n")); }

    // The first JSON line from index `from` on that pred accepts.
    std::optional<Json::Value> WaitJson(const std::function<bool(const Json::Value&)>& pred, size_t from = 0,
                                        int timeoutMs = 20000) {
        std::optional<Json::Value> found;
        WaitLine(
            [&](const std::string& line) {
                Json::Value v;
                Json::CharReaderBuilder b;
                std::string errors;
                std::unique_ptr<Json::CharReader> reader(b.newCharReader());
                if (!reader->parse(line.data(), line.data() + line.size(), &v, &errors) || !v.isObject() ||
                    !pred(v))
                    return false;
                found = v;
                return true;
            },
            from, timeoutMs);
        return found;
    }
    std::optional<Json::Value> WaitEvent(const std::string& event, const std::string& name = "",
                                         size_t from = 0) {
        return WaitJson(
            [&](const Json::Value& v) {
                return v["event"].asString() == event && (name.empty() || v["name"].asString() == name);
            },
            from);
    }
    std::string Text() {
        std::string all;
        for (const auto& l : Lines()) all += l + "\n";
        return all;
    }
};

std::string RunShell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return cond();
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

class AssistantEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (RunShell("command -v Xvfb").empty()) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 5);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",         "-displayfd", "5",   "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp", nullptr};
        if (posix_spawnp(&s_xvfb, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0) s_xvfb = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        char buf[32] = {};
        const ssize_t n = s_xvfb > 0 ? ::read(fds[0], buf, sizeof buf - 1) : -1;
        ::close(fds[0]);
        if (n > 0) s_display = ":" + std::string(buf, size_t(n - (buf[n - 1] == '\n' ? 1 : 0)));
    }
    static void TearDownTestSuite() {
        if (s_xvfb > 0) {
            ::kill(s_xvfb, SIGTERM);
            ::waitpid(s_xvfb, nullptr, 0);
        }
    }

    void SetUp() override {
        if (s_display.empty()) GTEST_SKIP() << "no Xvfb";
        kylsim::Scenario sc;
        sc.servers = 3;
        sc.seed = 5;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        char dir[] = "/tmp/kyle2eXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = std::string(dir) + "/";
        fs::create_directories(m_dir + "ipc");
        fs::permissions(m_dir + "ipc", fs::perms::owner_all);
        ::setenv("KYLMA_IPC_DIR", (m_dir + "ipc").c_str(), 1);
    }
    void TearDown() override {
        m_caller.reset();
        if (m_programPid > 0) ::kill(m_programPid, SIGKILL);
        if (m_sim) m_sim->Stop();
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }

    std::string WriteHosts(const std::string& name, const std::vector<int>& servers) {
        std::string json = "{\"HostList\":[";
        for (size_t i = 0; i < servers.size(); ++i) {
            const int s = servers[i];
            if (i) json += ",";
            json += "{\"HostGUID\":\"6FA459EA-EE8A-3CA4-894E-DB77E160355" + std::to_string(s) +
                    "\",\"HostName\":\"Site " + std::to_string(s) +
                    "\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\",\"LoginPW\":\"admin\",\"wWebPort\":" +
                    std::to_string(m_sim->Port(s)) + "}";
        }
        json += "]}";
        const std::string path = m_dir + name;
        std::ofstream(path) << json;
        return path;
    }

    // Starts the caller with the program; returns the program's window from the ready record.
    uint32_t Launch(const std::vector<int>& servers) {
        const std::string hosts = WriteHosts("hosts.json", servers);
        m_caller = std::make_unique<CChild>();
        // The caller, and the program it starts, take the display and folders from here.
        ::setenv("DISPLAY", s_display.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_dir + "ipc").c_str(), 1);
        ::setenv("KYLMA_DEBUG", "1", 1);
        ::unsetenv("QT_QPA_PLATFORM");
        EXPECT_TRUE(m_caller->Start(
            {KYL_CALLER_EXE, "launch", "--data", m_dir + "data", "--instance", "Desk1", "--name",
             "Front desk", "--hosts", hosts, "--program", KYL_APP_EXE, "--log", m_dir + "program.log"},
            "", true));
        const auto started = m_caller->WaitEvent("started");
        EXPECT_TRUE(started.has_value()) << m_caller->Text();
        if (!started) return 0;
        m_programPid = (*started)["pid"].asInt();
        m_callerHandle = uint32_t(std::stoul((*started)["handle"].asString(), nullptr, 16));
        const auto ready = m_caller->WaitEvent("record", "APP_READY");
        EXPECT_TRUE(ready.has_value()) << m_caller->Text() << ProgramLog();
        if (!ready) return 0;
        return uint32_t(std::stoul((*ready)["sender"].asString(), nullptr, 16));
    }

    std::string ProgramLog() const { return kyl_ReadAll(m_dir + "program.log"); }
    static std::string kyl_ReadAll(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string MapState(uint32_t wnd) {
        const std::string info =
            RunShell("DISPLAY=" + s_display + " xwininfo -id " + Hex(wnd) + " 2>/dev/null");
        const size_t at = info.find("Map State: ");
        return at == std::string::npos ? "" : info.substr(at + 11, info.find('\n', at) - at - 11);
    }
    std::string WindowName(uint32_t wnd) {
        std::string name = RunShell("DISPLAY=" + s_display + " xdotool getwindowname " + std::to_string(wnd) +
                                    " 2>/dev/null");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    static inline pid_t s_xvfb = -1;
    static inline std::string s_display;
    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::unique_ptr<CChild> m_caller;
    std::string m_dir;
    pid_t m_programPid = -1;
    uint32_t m_callerHandle = 0;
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
    const uint32_t wnd = Launch({0});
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
    const std::string host = "6FA459EA-EE8A-3CA4-894E-DB77E1603550";
    auto logHas = [&](const std::string& text, size_t from) {
        return ProgramLog().find(text, from) != std::string::npos;
    };
    ASSERT_TRUE(Eventually([&] { return logHas("Tree host(" + host + "): up", 0); }, 20s)) << ProgramLog();

    // Door 1 of controller 1 goes to alarm and back; the tree follows within one poll.
    size_t mark = ProgramLog().size();
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, {kylsim::DeviceKind::door, 1, 1, 0}, {"ALARM", "OPEN"}));
    EXPECT_TRUE(Eventually([&] { return logHas("): alarm 1 open 1", mark); }, 12s))
        << ProgramLog().substr(mark);
    mark = ProgramLog().size();
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, {kylsim::DeviceKind::door, 1, 1, 0}, {"CLOSE"}));
    EXPECT_TRUE(Eventually([&] { return logHas("): alarm 0 open 0", mark); }, 12s))
        << ProgramLog().substr(mark);

    // The server goes down: the host node shows it within 5 s; back up, it is up again.
    mark = ProgramLog().size();
    kylsim::FaultSettings down;
    down.down = true;
    ASSERT_TRUE(m_sim->SetFaults(0, down));
    const auto downAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(Eventually([&] { return logHas("Tree host(" + host + "): lost", mark); }, 15s))
        << ProgramLog().substr(mark);
    EXPECT_LT(std::chrono::steady_clock::now() - downAt, 5s);
    mark = ProgramLog().size();
    ASSERT_TRUE(m_sim->SetFaults(0, kylsim::FaultSettings{}));
    EXPECT_TRUE(Eventually([&] { return logHas("Tree host(" + host + "): up", mark); }, 30s))
        << ProgramLog().substr(mark);
    m_caller->Command("exit");
    EXPECT_TRUE(m_caller->WaitEvent("exited").has_value());
    m_programPid = -1;
}

TEST_F(AssistantEndToEnd, ADoorMenuOpensTheDoorAndARefusalShowsTheNotice) {
    const uint32_t wnd = Launch({0});
    ASSERT_NE(wnd, 0u);
    const std::string host = "6FA459EA-EE8A-3CA4-894E-DB77E1603550";
    auto logCount = [&](const std::string& text) {
        const std::string log = ProgramLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(Eventually([&] { return logCount("Tree host(" + host + "): up") > 0; }, 20s)) << ProgramLog();
    ASSERT_TRUE(Eventually([&] { return !m_sim->ClientGuids(0).empty(); }, 20s));
    ASSERT_TRUE(Eventually([&] { return MapState(wnd) == "IsViewable"; })) << MapState(wnd);

    // The device list has been turned into tree items (the rebuild is told to the live views).
    const std::string xdotool = "DISPLAY=" + s_display + " xdotool ";
    ASSERT_TRUE(Eventually([&] { return logCount("OnMsgUpdateHost(1, 0)") > 0; }, 20s)) << ProgramLog();
    std::this_thread::sleep_for(500ms);
    // The operator clicks the host row (the tree's first row, just below the title band), which
    // makes the window active, opens the host down to its doors with "*", walks to door 1 of
    // controller 1 and opens its menu with the context-menu key.
    const std::string info = RunShell("DISPLAY=" + s_display + " xwininfo -id " + Hex(wnd) + " 2>/dev/null");
    auto field = [&](const std::string& name) {
        const size_t at = info.find(name);
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
    };
    const int left = field("Absolute upper-left X:");
    const int top = field("Absolute upper-left Y:");
    RunShell(xdotool + "mousemove " + std::to_string(left + 80) + " " + std::to_string(top + 74) +
             " click 1 2>&1");
    std::this_thread::sleep_for(300ms);
    RunShell(xdotool + "key --delay 150 asterisk Down Down Down Menu 2>&1");
    ASSERT_TRUE(Eventually([&] { return logCount("Operation menu of a kind 3 node") == 1; }, 10s))
        << ProgramLog();
    RunShell(xdotool + "key --delay 150 Down Return 2>&1");  // the first item: unlock
    ASSERT_TRUE(Eventually([&] { return m_sim->Operations(0).size() == 1; }, 10s)) << ProgramLog();
    const kylsim::OperationRecord op = m_sim->Operations(0)[0];
    EXPECT_EQ(op.action, "DOOR_OPERATION");
    EXPECT_EQ(op.args, (std::vector<std::pair<std::string, std::string>>{
                           {"ctrl_id", "1"}, {"dr_id", "1"}, {"operation", "UNLOCK_DOOR"}}));
    EXPECT_TRUE(op.accepted);
    EXPECT_EQ(logCount("Operation failed"), 0u);

    // The server refuses the next one: the notice names the server, the door and the operation.
    kylsim::FaultSettings refuse;
    refuse.refuseOperations = true;
    ASSERT_TRUE(m_sim->SetFaults(0, refuse));
    RunShell(xdotool + "key --delay 150 Menu 2>&1");
    ASSERT_TRUE(Eventually([&] { return logCount("Operation menu of a kind 3 node") == 2; }, 10s))
        << ProgramLog();
    RunShell(xdotool + "key --delay 150 Down Down Return 2>&1");  // lock down
    ASSERT_TRUE(Eventually([&] { return logCount("Operation failed: Site 0 (127.0.0.1) ") == 1; }, 10s))
        << ProgramLog();
    ASSERT_EQ(m_sim->Operations(0).size(), 2u);
    EXPECT_FALSE(m_sim->Operations(0)[1].accepted);
    const std::string log = ProgramLog();
    const size_t failed = log.find("Operation failed: ");
    const std::string line = log.substr(failed, log.find('\n', failed) - failed);
    EXPECT_NE(line.find("Lock Down"), std::string::npos) << line;

    m_caller->Command("exit");
    EXPECT_TRUE(m_caller->WaitEvent("exited").has_value());
    m_programPid = -1;
}

}  // namespace
