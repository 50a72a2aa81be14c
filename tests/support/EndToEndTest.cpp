/*
 * Runs the shipped program against simulated servers on a private X display and reads back what it
 * did. The display is started once per suite and shared through static state, while the simulator,
 * temporary folder and environment are made fresh in SetUp. Launch and LaunchDesk write a host
 * list, start a caller process and follow its JSON events until the program reports its window.
 * Later checks combine those events with the debug log, the SQLite store and the output of X
 * tools. SetUp must succeed before any launch, since host lists need the simulator's ports, and
 * TearDown ends whatever is still running.
 */
#include "tests/support/EndToEndTest.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace kyltest {

// Reads to end of output before reaping the shell. The exit status is dropped, so a command that
// fails and one that prints nothing both give "".
std::string RunShell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(step);
    }
    // One more check after the deadline, so a condition that came true during the last sleep still
    // counts and a zero timeout still tests once.
    return cond();
}

// A file that cannot be opened reads as "", which lets callers poll a log before the program has
// created it.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", value);
    return buf;
}

// Signal 0 delivers nothing and only tests whether the process exists; an ended child still counts
// until it is reaped. Zero and negative values are ruled out because kill would address process
// groups.
bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

std::vector<std::vector<std::string>> QueryRows(const std::string& db, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed too.
        sqlite3_close(h);
        return out;
    }
    // The program may be writing to the same file, so a locked database is retried for up to a
    // second.
    sqlite3_busy_timeout(h, 1000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        // Any result other than a row ends the loop, so an error midway returns the rows read so
        // far.
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                // An SQL NULL comes back as a null pointer and is stored as "", the same as an
                // empty text.
                row.push_back(t ? t : "");
            }
            out.push_back(std::move(row));
        }
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has one
    // open. Finalizing null does nothing.
    sqlite3_finalize(s);
    sqlite3_close(h);
    return out;
}

void CCaller::Command(const std::string& line) { EXPECT_TRUE(WriteStdin(line + "\n")) << line; }

// The parsing runs inside WaitLine's predicate, so lines that are not JSON objects are passed
// over. pred is called with the line lock held and must not call Lines, LineCount or another wait.
// It can see the same line again, as each wake-up rescans from `from`. Empty on timeout or when
// the output ends without a match.
std::optional<Json::Value> CCaller::WaitJson(const std::function<bool(const Json::Value&)>& pred, size_t from,
                                             int timeoutMs) {
    std::optional<Json::Value> found;
    WaitLine(
        [&](const std::string& line) {
            Json::Value v;
            Json::CharReaderBuilder b;
            std::unique_ptr<Json::CharReader> reader(b.newCharReader());
            // The object check comes before pred, since looking up a key in a JSON number or
            // string throws.
            if (!reader->parse(line.data(), line.data() + line.size(), &v, nullptr) || !v.isObject() ||
                !pred(v))
                return false;
            found = v;
            return true;
        },
        from, timeoutMs);
    return found;
}

std::optional<Json::Value> CCaller::WaitEvent(const std::string& event, const std::string& name,
                                              size_t from) {
    // An empty name accepts any record of that event; a missing key reads as "".
    return WaitJson(
        [&](const Json::Value& v) {
            return v["event"].asString() == event && (name.empty() || v["name"].asString() == name);
        },
        from);
}

std::string CCaller::Text() {
    std::string all;
    for (const auto& l : Lines()) all += l + "\n";
    return all;
}

void CEndToEndTest::SetUpTestSuite() {
    // The server is shared by all classes built on this fixture, so one already running is kept.
    // Without Xvfb the display stays empty and SetUp skips each test.
    if (s_xvfb > 0 || RunShell("command -v Xvfb").empty()) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 5 in the child is the pipe's write end, matching the number given to -displayfd
    // below.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 5);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // -displayfd picks a free display and reports it, so parallel test binaries never collide.
    // Large enough for a main window whose log list shows every column.
    const char* argv[] = {"Xvfb",         "-displayfd", "5",   "-screen", "0",
                          "1920x1200x24", "-nolisten",  "tcp", nullptr};
    // The pid is unspecified after a failed spawn, so it is put back to -1.
    if (posix_spawnp(&s_xvfb, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0) s_xvfb = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    char buf[32] = {};
    // Blocks until Xvfb reports its display. Our copy of the write end is already closed, so a
    // server that dies early ends the read instead of hanging it.
    const ssize_t n = s_xvfb > 0 ? ::read(fds[0], buf, sizeof buf - 1) : -1;
    ::close(fds[0]);
    // Drops the trailing newline: "99\n" is 3 bytes, 2 are kept, and the display becomes ":99".
    if (n > 0) s_display = ":" + std::string(buf, size_t(n - (buf[n - 1] == '\n' ? 1 : 0)));
}

void CEndToEndTest::TearDownTestSuite() {
    if (s_xvfb > 0) {
        ::kill(s_xvfb, SIGTERM);
        ::waitpid(s_xvfb, nullptr, 0);
    }
    // Back to the unstarted state, so the next suite's SetUpTestSuite starts a new server.
    s_xvfb = -1;
    s_display.clear();
}

void CEndToEndTest::KillDisplayServer() {
    if (s_xvfb > 0) {
        ::kill(s_xvfb, SIGKILL);
        ::waitpid(s_xvfb, nullptr, 0);
    }
    // The cleared pid keeps TearDownTestSuite from signalling a process already reaped, and the
    // empty display makes the next SetUp skip.
    s_xvfb = -1;
    s_display.clear();
}

kylsim::Scenario CEndToEndTest::MakeScenario() const {
    kylsim::Scenario sc;
    sc.servers = 1;
    sc.seed = 5;
    sc.server.logRates.fill(0);
    sc.server.statusChangesPerSecond = 0;
    return sc;
}

// The skips come before anything is created. TearDown runs after a skip as well, which is why it
// checks the simulator and the folder first.
void CEndToEndTest::SetUp() {
    if (s_display.empty()) GTEST_SKIP() << "no Xvfb";
    for (const std::string& tool : RequiredTools())
        if (RunShell("command -v " + tool).empty()) GTEST_SKIP() << "no " << tool;
    m_sim = std::make_unique<kylsim::CSimulator>(MakeScenario());
    std::string error;
    ASSERT_TRUE(m_sim->Start(&error)) << error;
    // A writable array, because mkdtemp replaces the X's in place. m_dir is set only after it
    // succeeds, so TearDown never removes a folder this test did not make.
    char dir[] = "/tmp/kyle2eXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = std::string(dir) + "/";
    fs::create_directories(m_dir + "ipc");
    // Owner-only access is what the XDG rules demand of a runtime directory, and this folder
    // serves as one.
    fs::permissions(m_dir + "ipc", fs::perms::owner_all);
    // The caller, the program it starts and its live-view children take these from here.
    ::setenv("KYLMA_IPC_DIR", (m_dir + "ipc").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_dir + "ipc").c_str(), 1);
    ::setenv("DISPLAY", s_display.c_str(), 1);
    ::setenv("KYLMA_DEBUG", "1", 1);
    ::unsetenv("QT_QPA_PLATFORM");
}

void CEndToEndTest::TearDown() {
    m_caller.reset();
    // The program is not our child, so killing the caller does not end it. After a clean Exit the
    // pid is -1, and a reused number cannot be hit.
    if (m_programPid > 0) ::kill(m_programPid, SIGKILL);
    for (CDesk* d : m_desks) {
        d->caller.reset();
        if (d->pid > 0) ::kill(d->pid, SIGKILL);
        d->pid = -1;
    }
    m_desks.clear();
    if (m_sim) m_sim->Stop();
    std::error_code ec;
    // KYL_KEEP keeps the folder (program.log, the store) for a look after a failure.
    if (!m_dir.empty() && !::getenv("KYL_KEEP")) fs::remove_all(m_dir, ec);
}

std::string CEndToEndTest::HostGuidText(int server) {
    if (server < 10) return "6FA459EA-EE8A-3CA4-894E-DB77E160355" + std::to_string(server);
    char tail[16];
    // From server 10 on the last group is a sum in a separate range, so it cannot meet the first
    // ten: server 12 gives DB77E170000C, server 3 gives DB77E1603553.
    std::snprintf(tail, sizeof tail, "%012llX", 0xDB77E1700000ull + unsigned(server));
    return std::string("6FA459EA-EE8A-3CA4-894E-") + tail;
}

std::string CEndToEndTest::WriteHosts(const std::string& name, const std::vector<int>& servers) {
    std::string json = "{\"HostList\":[";
    for (size_t i = 0; i < servers.size(); ++i) {
        const int s = servers[i];
        if (i) json += ",";
        json += "{\"HostGUID\":\"" + HostGuidText(s) + "\",\"HostName\":\"Site " + std::to_string(s) +
                "\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\",\"LoginPW\":\"admin\",\"wWebPort\":" +
                std::to_string(m_sim->Port(s)) + "}";
    }
    json += "]}";
    const std::string path = m_dir + name;
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // caller is told its path.
    std::ofstream(path) << json;
    return path;
}

uint32_t CEndToEndTest::Launch(const std::vector<int>& servers, const std::vector<std::string>& extra) {
    const std::string hosts = WriteHosts("hosts.json", servers);
    m_caller = std::make_unique<CCaller>();
    std::vector<std::string> args{
        KYL_CALLER_EXE, "launch",  "--data", m_dir + "data", "--instance", "Desk1", "--name",
        "Front desk",   "--hosts", hosts,    "--program",    KYL_APP_EXE,  "--log", m_dir + "program.log"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Standard input is piped because Exit and Command send their orders through it.
    if (!m_caller->Start(args, "", true)) return 0;
    const auto started = m_caller->WaitEvent("started");
    if (!started) return 0;
    // Stored before waiting for the ready record, so TearDown can also kill a program that started
    // but never became ready.
    m_programPid = (*started)["pid"].asInt();
    m_callerHandle = uint32_t(std::stoul((*started)["handle"].asString(), nullptr, 16));
    const auto ready = m_caller->WaitEvent("record", "APP_READY");
    if (!ready) return 0;
    m_wnd = uint32_t(std::stoul((*ready)["sender"].asString(), nullptr, 16));
    return m_wnd;
}

std::string CDesk::Log() const { return ReadText(logPath); }

std::string CEndToEndTest::DeskFolder(const std::string& name) {
    const std::string data = m_dir + name + "/";
    // An existing folder is left as it is, so LaunchDesk can call this again without losing
    // settings a test wrote there.
    fs::create_directories(data);
    return data;
}

uint32_t CEndToEndTest::LaunchDesk(CDesk& desk, const std::string& name, const std::string& pos,
                                   const std::vector<int>& servers) {
    desk.name = name;
    desk.data = DeskFolder(name);
    desk.logPath = m_dir + name + ".log";
    const std::string hosts = WriteHosts(name + "-hosts.json", servers);
    desk.caller = std::make_unique<CCaller>();
    // Registered before the start, so every early return below is still cleaned up. Only the
    // address is kept: the desk must outlive the test body until TearDown, as a fixture member
    // does.
    m_desks.push_back(&desk);
    if (!desk.caller->Start({KYL_CALLER_EXE, "launch", "--data", desk.data, "--instance", name, "--name", name,
                             "--hosts", hosts, "--pos", pos, "--program", KYL_APP_EXE, "--log", desk.logPath},
                            "", true))
        return 0;
    const auto started = desk.caller->WaitEvent("started");
    if (!started) return 0;
    desk.pid = (*started)["pid"].asInt();
    // A second program starting beside the first takes longer on a busy machine.
    const auto ready = desk.caller->WaitJson(
        [](const Json::Value& v) { return v["event"].asString() == "record" && v["name"].asString() == "APP_READY"; },
        0, 30000);
    if (!ready) return 0;
    desk.wnd = uint32_t(std::stoul((*ready)["sender"].asString(), nullptr, 16));
    return desk.wnd;
}

bool CEndToEndTest::ExitDesk(CDesk& desk) {
    if (!desk.caller) return false;
    // Taken before the command is sent, so an older event is not mistaken for this one and a quick
    // answer is not missed.
    const size_t mark = desk.caller->LineCount();
    desk.caller->Command("exit");
    const bool exited = desk.caller->WaitEvent("exited", "", mark).has_value();
    if (exited) desk.pid = -1;
    return exited;
}

bool CEndToEndTest::Exit() {
    if (!m_caller) return false;
    const size_t mark = m_caller->LineCount();
    m_caller->Command("exit");
    const bool exited = m_caller->WaitEvent("exited", "", mark).has_value();
    // Cleared only once the end is confirmed; otherwise TearDown still kills the program.
    if (exited) m_programPid = -1;
    return exited;
}

bool CEndToEndTest::ResizeMain(int width, int height) {
    // No window manager: the program's window takes the size it is given.
    X("xdotool windowsize " + std::to_string(m_wnd) + " " + std::to_string(width) + " " +
      std::to_string(height));
    // xwininfo prints the height on the line after the width, so 800 by 600 is sought as "Width:
    // 800", a newline, then "  Height: 600", and both must match together.
    const std::string size = std::to_string(width) + "\n  Height: " + std::to_string(height);
    const bool sized = Eventually(
        [&] { return X("xwininfo -id " + Hex(m_wnd)).find("Width: " + size) != std::string::npos; },
        std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the new layout is painted
    return sized;
}

std::string CEndToEndTest::ProgramLog() const { return ReadText(m_dir + "program.log"); }

// `from` is a byte offset into the log, such as ProgramLog().size() taken before an action, to
// look only at what was written since.
bool CEndToEndTest::LogHas(const std::string& text, size_t from) const {
    return ProgramLog().find(text, from) != std::string::npos;
}

size_t CEndToEndTest::LogCount(const std::string& text) const {
    const std::string log = ProgramLog();
    size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

std::string CEndToEndTest::X(const std::string& command) const {
    // The assignment covers only the first command of a pipeline or list; later ones take DISPLAY
    // from the environment set in SetUp.
    return RunShell("DISPLAY=" + s_display + " " + command);
}

std::string CEndToEndTest::MapState(uint32_t wnd) const {
    const std::string info = X("xwininfo -id " + Hex(wnd) + " 2>/dev/null");
    const size_t at = info.find("Map State: ");
    // The label is 11 characters long, so the text from there to the line's end remains, such as
    // "IsViewable". Empty when xwininfo finds no such window.
    return at == std::string::npos ? "" : info.substr(at + 11, info.find('\n', at) - at - 11);
}

std::string CEndToEndTest::WindowName(uint32_t wnd) const {
    std::string name = X("xdotool getwindowname " + std::to_string(wnd) + " 2>/dev/null");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace kyltest
