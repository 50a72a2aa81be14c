// The log list in the running program, started by the caller stand-in on a private Xvfb server
// against a simulated server in this process: logs of every category arrive once each with
// their photo and plate, an alarm stays unacknowledged until the operator acknowledges it in
// the window, the acknowledgement is stored with the user, and the server's repeat of the
// alarm makes it unacknowledged again. What the list holds is read from its store.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tools/kylweb-sim/Simulator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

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

bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 15s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return cond();
}

// Rows of a query on the list's store, each as its column texts.
std::vector<std::vector<std::string>> Query(const std::string& db, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return out;
    }
    sqlite3_busy_timeout(h, 1000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                row.push_back(t ? t : "");
            }
            out.push_back(std::move(row));
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(h);
    return out;
}

class LogListEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (RunShell("command -v Xvfb").empty() || RunShell("command -v xdotool").empty()) return;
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
        if (s_display.empty()) GTEST_SKIP() << "no Xvfb or xdotool";
        kylsim::Scenario sc;
        sc.servers = 1;
        sc.seed = 11;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        char dir[] = "/tmp/kyllle2eXXXXXX";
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
        if (!m_dir.empty() && !::getenv("KYL_KEEP")) fs::remove_all(m_dir, ec);
    }

    bool Launch() {
        const std::string hosts = m_dir + "hosts.json";
        std::ofstream(hosts) << "{\"HostList\":[{\"HostGUID\":\"" << kHost
                             << "\",\"HostName\":\"Site 0\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\","
                                "\"LoginPW\":\"admin\",\"wWebPort\":"
                             << m_sim->Port(0) << "}]}";
        m_caller = std::make_unique<CChildProcess>();
        ::setenv("DISPLAY", s_display.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_dir + "ipc").c_str(), 1);
        ::setenv("KYLMA_DEBUG", "1", 1);
        ::unsetenv("QT_QPA_PLATFORM");
        if (!m_caller->Start({KYL_CALLER_EXE, "launch", "--data", m_dir + "data", "--instance", "Desk1", "--name",
                              "Front desk", "--hosts", hosts, "--program", KYL_APP_EXE, "--log",
                              m_dir + "program.log"},
                             "", true))
            return false;
        bool ready = false;
        m_caller->WaitLine(
            [&](const std::string& line) {
                Json::Value v;
                Json::CharReaderBuilder b;
                std::unique_ptr<Json::CharReader> r(b.newCharReader());
                if (!r->parse(line.data(), line.data() + line.size(), &v, nullptr) || !v.isObject()) return false;
                if (v["event"].asString() == "started") m_programPid = v["pid"].asInt();
                if (v["event"].asString() == "record" && v["name"].asString() == "APP_READY") {
                    m_wnd = uint32_t(std::stoul(v["sender"].asString(), nullptr, 16));
                    ready = true;
                }
                return ready;
            },
            0, 20000);
        return ready;
    }
    std::string ProgramLog() const {
        std::ifstream in(m_dir + "program.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The list's count of unacknowledged alarms, from its last debug line.
    int UnacknowledgedCount() const {
        const std::string log = ProgramLog();
        const size_t at = log.rfind("Log list: ");
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 10);
    }
    std::string Db() const { return m_dir + "data/RemoteLog.db"; }
    bool LogHas(const std::string& text, size_t from) const { return ProgramLog().find(text, from) != std::string::npos; }
    // Clicks the list's title band (the count of unacknowledged alarms), which takes the
    // operator to the oldest one, then presses Space on it.
    void AcknowledgeOldestFromTheWindow() {
        const std::string info = RunShell("DISPLAY=" + s_display + " xwininfo -id " + std::to_string(m_wnd));
        const size_t at = info.find("Width: ");
        ASSERT_NE(at, std::string::npos) << info;
        const int width = std::stoi(info.substr(at + 7));
        // The log zone runs from the tree panel's edge (260) to the view zone, 400 wide at the
        // right; its list starts 7 pixels down from the title band (49) and opens with the band.
        const int x = (260 + (width - 401)) / 2;
        const int y = 49 + 7 + 10;
        const std::string d = "DISPLAY=" + s_display + " ";
        RunShell(d + "xdotool mousemove --window " + std::to_string(m_wnd) + " " + std::to_string(x) + " " +
                 std::to_string(y) + " click 1");
        std::this_thread::sleep_for(300ms);
        RunShell(d + "xdotool key space");
    }

    static constexpr const char* kHost = "6FA459EA-EE8A-3CA4-894E-DB77E1603550";
    static inline pid_t s_xvfb = -1;
    static inline std::string s_display;
    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::unique_ptr<CChildProcess> m_caller;
    std::string m_dir;
    pid_t m_programPid = -1;
    uint32_t m_wnd = 0;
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
        ASSERT_TRUE(Eventually([&] { return Query(Db(), sql).size() >= expected.size(); })) << ProgramLog();
        const auto rows = Query(Db(), sql);
        // Once each, and a later log is a later (higher, so shown above) row.
        std::vector<int> ids;
        for (const auto& r : rows) ids.push_back(std::stoi(r[0]));
        EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), expected);
        EXPECT_EQ(ids.size(), expected.size());
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    }
    // The access logs' photos and the LPR logs' plates reach their rows.
    EXPECT_TRUE(Eventually([&] {
        return !Query(Db(), "SELECT photo_path FROM logs WHERE category=0 AND photo_path<>''").empty();
    })) << ProgramLog();
    EXPECT_TRUE(Eventually([&] {
        return !Query(Db(), "SELECT id FROM logs WHERE category=3 AND hex(substr(plate,1,2))='FFD8'").empty();
    })) << ProgramLog();
    for (const auto& r : Query(Db(), "SELECT photo_path FROM logs WHERE category=0 AND photo_path<>''"))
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
        const auto r = Query(Db(), alarmSql);
        return r.size() == 1 && r[0][0] == "1";
    })) << ProgramLog();
    EXPECT_TRUE(Eventually([&] { return UnacknowledgedCount() == before + 1; })) << ProgramLog();
    // The band takes the operator to the oldest unacknowledged alarm; Space acknowledges it.
    for (int n = UnacknowledgedCount(); n > 0; n = UnacknowledgedCount()) {
        AcknowledgeOldestFromTheWindow();
        ASSERT_TRUE(Eventually([&] { return UnacknowledgedCount() < n; })) << ProgramLog();
    }
    ASSERT_TRUE(Eventually([&] {
        const auto r = Query(Db(), alarmSql);
        return r.size() == 1 && r[0][0] == "2";
    })) << ProgramLog();
    // Stored with the user the rights module names, and written as an operator action.
    const std::string user = Query(Db(), alarmSql)[0][1];
    EXPECT_EQ(user.size(), 36u);
    const auto actions = Query(Db(), "SELECT user FROM actions WHERE message='Alarm acknowledged'");
    ASSERT_GE(actions.size(), 1u);
    for (const auto& a : actions) EXPECT_EQ(a[0], user);

    // The server repeats the alarm (resend_last): the same row, unacknowledged again.
    const size_t mark = ProgramLog().size();
    kylsim::FaultSettings repeat;
    repeat.resendLast = true;
    ASSERT_TRUE(m_sim->SetFaults(0, repeat));
    m_sim->InjectLog(0, kylsim::LogCategory::event, R"({"log_msg":"Door held open"})");
    EXPECT_TRUE(Eventually([&] {
        const auto r = Query(Db(), alarmSql);
        return r.size() == 1 && r[0][0] == "1";
    })) << ProgramLog().substr(mark);
    EXPECT_GE(UnacknowledgedCount(), 1);
    EXPECT_EQ(Query(Db(), "SELECT id FROM logs WHERE category=1").size(), 1u);

    m_caller->WriteStdin("exit\n");
    EXPECT_TRUE(Eventually([&] { return LogHas("Main dialog ended", 0); }, 20s));
    // The quit entry of the system log reached the store.
    EXPECT_TRUE(Eventually([&] { return Query(Db(), "SELECT id FROM actions").size() >= 2; }));
    m_programPid = -1;
}

}  // namespace
