#pragma once
// The running program as its caller starts it, for end-to-end tests: a private Xvfb server per
// test binary (real X11 window ids), simulated servers in the test process, and kylma-caller,
// which writes the caller's files and launches the program, as a child whose commands go to
// its standard input and whose events come back as JSON lines.
#include <json/json.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tools/kylweb-sim/Simulator.h"

namespace kyltest {

// Standard output of a shell command (the X tools: xdotool, xwininfo, import).
std::string RunShell(const std::string& command);
// Polls cond until it holds or timeout has passed; its last answer.
bool Eventually(const std::function<bool()>& cond,
                std::chrono::milliseconds timeout = std::chrono::seconds(15),
                std::chrono::milliseconds step = std::chrono::milliseconds(50));
std::string ReadText(const std::string& path);
std::string Hex(uint32_t value);  // "0x%08x", as xwininfo and the caller write window ids
bool Alive(pid_t pid);
// Rows of a query on an SQLite file opened read-only (the log list's store), each as its
// column texts; none when the file cannot be read.
std::vector<std::vector<std::string>> QueryRows(const std::string& db, const std::string& sql);

// The caller stand-in as a child process.
class CCaller : public CChildProcess {
public:
    void Command(const std::string& line);
    // The first JSON line from index `from` on that pred accepts.
    std::optional<Json::Value> WaitJson(const std::function<bool(const Json::Value&)>& pred, size_t from = 0,
                                        int timeoutMs = 20000);
    std::optional<Json::Value> WaitEvent(const std::string& event, const std::string& name = "",
                                         size_t from = 0);
    std::string Text();
};

// A further copy of the program beside the one Launch starts (two desks of one site): its own
// caller, data folder, instance name and log.
struct CDesk {
    std::string name;
    std::string data;     // its data folder, ending in "/"; a test may write its settings first
    std::string logPath;  // the program's debug lines
    std::unique_ptr<CCaller> caller;
    pid_t pid = -1;
    uint32_t wnd = 0;

    std::string Log() const;
};

class CEndToEndTest : public ::testing::Test {
protected:
    static constexpr const char* kHost0 = "6FA459EA-EE8A-3CA4-894E-DB77E1603550";  // server 0's host GUID

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The simulator each test gets: quiet servers (no logs, no status changes) unless a test
    // class asks for more.
    virtual kylsim::Scenario MakeScenario() const;
    // Tools besides Xvfb the tests drive the display with; a missing one skips the test.
    virtual std::vector<std::string> RequiredTools() const { return {}; }

    // Host GUID of simulated server n: ...DB77E160355<n> for the first ten.
    static std::string HostGuidText(int server);
    // A host list file of the simulated servers, named "Site <n>".
    std::string WriteHosts(const std::string& name, const std::vector<int>& servers);
    // Starts the caller, which starts the program on the private display; the program's main
    // window from its ready record, 0 when it never became ready.
    uint32_t Launch(const std::vector<int>& servers = {0}, const std::vector<std::string>& extra = {});
    // The data folder a desk of this name gets (made here, so a test can write its settings
    // before LaunchDesk).
    std::string DeskFolder(const std::string& name);
    // Starts a further copy of the program as desk `name` (pos: "x,y,right,bottom" of its
    // window); its main window, 0 when it never became ready. TearDown ends it.
    uint32_t LaunchDesk(CDesk& desk, const std::string& name, const std::string& pos,
                        const std::vector<int>& servers = {0});
    // Tells a desk's caller to close its program and waits until it has ended.
    bool ExitDesk(CDesk& desk);
    // Gives the main window a new size and waits until it has it.
    bool ResizeMain(int width, int height);
    // Tells the caller to close the program and waits until it has ended.
    bool Exit();

    std::string ProgramLog() const;
    bool LogHas(const std::string& text, size_t from = 0) const;
    size_t LogCount(const std::string& text) const;
    // A shell command with this test's display.
    std::string X(const std::string& command) const;
    std::string MapState(uint32_t wnd) const;
    std::string WindowName(uint32_t wnd) const;
    static const std::string& Display() { return s_display; }
    // Kills this binary's X server at once, as a crashed server or an ended desktop session
    // would go; every later test of the binary is skipped.
    static void KillDisplayServer();

    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::unique_ptr<CCaller> m_caller;
    std::string m_dir;  // this test's folder, ending in "/": data, ipc, host lists, program.log
    pid_t m_programPid = -1;
    uint32_t m_callerHandle = 0;
    uint32_t m_wnd = 0;

private:
    std::vector<CDesk*> m_desks;  // launched by LaunchDesk, ended by TearDown
    static inline pid_t s_xvfb = -1;
    static inline std::string s_display;
};

}  // namespace kyltest
