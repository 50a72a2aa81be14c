// Two desks of one site in the running program: two windows started by the caller stand-in
// on a private Xvfb server, each with its own data folder, both pointed at one private
// PostgreSQL server (the [LogServer] section of their settings files) and at one simulated
// server in this process. An alarm acknowledged in one window stops flashing in the other.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/PgTestServer.h"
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

struct DESK {
    std::string data;     // its data folder
    std::string logPath;  // the program's debug lines
    std::unique_ptr<CChildProcess> caller;
    pid_t pid = -1;
    uint32_t wnd = 0;

    std::string Log() const {
        std::ifstream in(logPath);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The list's count of unacknowledged alarms, from its last debug line (-1 before any).
    int Unacknowledged() const {
        const std::string log = Log();
        const size_t at = log.rfind("Log list: ");
        return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 10);
    }
};

class SiteEndToEnd : public ::testing::Test {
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
        if (kyltest::CPgTestServer::BinDir().empty())
            GTEST_SKIP() << "PostgreSQL server binaries are missing (/usr/lib/postgresql/*/bin); "
                            "scripts/install-deps.sh installs them";
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        ASSERT_TRUE(pg.Running()) << pg.Problem();
        ASSERT_TRUE(pg.CreateDatabase("site"));
        kylsim::Scenario sc;
        sc.servers = 1;
        sc.seed = 12;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        char dir[] = "/tmp/kylsitee2eXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = std::string(dir) + "/";
        fs::create_directories(m_dir + "ipc");
        fs::permissions(m_dir + "ipc", fs::perms::owner_all);
        ::setenv("KYLMA_IPC_DIR", (m_dir + "ipc").c_str(), 1);
    }
    void TearDown() override {
        for (DESK* d : {&m_a, &m_b}) {
            d->caller.reset();
            if (d->pid > 0) ::kill(d->pid, SIGKILL);
        }
        if (m_sim) m_sim->Stop();
        std::error_code ec;
        if (!m_dir.empty() && !::getenv("KYL_KEEP")) fs::remove_all(m_dir, ec);
    }

    bool Launch(DESK& d, const std::string& name, const std::string& pos) {
        kyltest::CPgTestServer& pg = kyltest::CPgTestServer::Shared();
        d.data = m_dir + name + "/";
        d.logPath = m_dir + name + ".log";
        fs::create_directories(d.data);
        {
            std::ofstream ini(d.data + "KylMgrAssistant.ini");
            ini << "[LogServer]\nEngine=postgresql\nAddress=" << pg.Address() << "\nPort=" << pg.Port()
                << "\nDatabase=site\nAccount=" << pg.Account() << "\nPassword=" << pg.Password() << "\n";
        }
        ::chmod((d.data + "KylMgrAssistant.ini").c_str(), 0600);
        const std::string hosts = m_dir + "hosts.json";
        std::ofstream(hosts) << "{\"HostList\":[{\"HostGUID\":\"" << kHost
                             << "\",\"HostName\":\"Site 0\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\","
                                "\"LoginPW\":\"admin\",\"wWebPort\":"
                             << m_sim->Port(0) << "}]}";
        d.caller = std::make_unique<CChildProcess>();
        ::setenv("DISPLAY", s_display.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_dir + "ipc").c_str(), 1);
        ::setenv("KYLMA_DEBUG", "1", 1);
        ::unsetenv("QT_QPA_PLATFORM");
        if (!d.caller->Start({KYL_CALLER_EXE, "launch", "--data", d.data, "--instance", name, "--name", name,
                              "--hosts", hosts, "--pos", pos, "--program", KYL_APP_EXE, "--log", d.logPath},
                             "", true))
            return false;
        bool ready = false;
        d.caller->WaitLine(
            [&](const std::string& line) {
                Json::Value v;
                Json::CharReaderBuilder b;
                std::unique_ptr<Json::CharReader> r(b.newCharReader());
                if (!r->parse(line.data(), line.data() + line.size(), &v, nullptr) || !v.isObject()) return false;
                if (v["event"].asString() == "started") d.pid = v["pid"].asInt();
                if (v["event"].asString() == "record" && v["name"].asString() == "APP_READY") {
                    d.wnd = uint32_t(std::stoul(v["sender"].asString(), nullptr, 16));
                    ready = true;
                }
                return ready;
            },
            0, 30000);
        return ready;
    }
    // Clicks the list's title band of a desk's window (it goes to the oldest unacknowledged
    // alarm), then presses Space on it.
    void AcknowledgeOldest(const DESK& d) {
        const std::string info = RunShell("DISPLAY=" + s_display + " xwininfo -id " + std::to_string(d.wnd));
        const size_t at = info.find("Width: ");
        ASSERT_NE(at, std::string::npos) << info;
        const int width = std::stoi(info.substr(at + 7));
        // The log zone runs from the tree panel's edge (260) to the view zone, 400 wide at the
        // right; its list starts 7 pixels down from the title band (49) and opens with the band.
        const int x = (260 + (width - 401)) / 2;
        const int y = 49 + 7 + 10;
        const std::string disp = "DISPLAY=" + s_display + " ";
        RunShell(disp + "xdotool mousemove --window " + std::to_string(d.wnd) + " " + std::to_string(x) + " " +
                 std::to_string(y) + " click 1");
        std::this_thread::sleep_for(300ms);
        RunShell(disp + "xdotool key space");
    }

    static constexpr const char* kHost = "6FA459EA-EE8A-3CA4-894E-DB77E1603550";
    static inline pid_t s_xvfb = -1;
    static inline std::string s_display;
    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::string m_dir;
    DESK m_a, m_b;
};

TEST_F(SiteEndToEnd, AnAlarmAcknowledgedInOneWindowStopsFlashingInTheOther) {
    // One above the other, so a click on one never lands on the other.
    ASSERT_TRUE(Launch(m_a, "DeskA", "0,0,1280,500")) << m_a.Log();
    ASSERT_TRUE(Launch(m_b, "DeskB", "0,520,1280,1020")) << m_b.Log();
    for (DESK* d : {&m_a, &m_b})
        ASSERT_TRUE(Eventually([&] { return d->Log().find(std::string("Tree host(") + kHost + "): up") !=
                                            std::string::npos; },
                               30s))
            << d->Log();

    const int alarmId =
        m_sim->InjectLog(0, kylsim::LogCategory::alarm, R"({"log_msg":"Door forced open","log_door":"Door 1"})");
    ASSERT_GT(alarmId, 0);
    // Both desks flash it.
    for (DESK* d : {&m_a, &m_b}) ASSERT_TRUE(Eventually([&] { return d->Unacknowledged() == 1; }, 20s)) << d->Log();

    AcknowledgeOldest(m_a);
    ASSERT_TRUE(Eventually([&] { return m_a.Unacknowledged() == 0; }, 10s)) << m_a.Log();
    // The other desk follows: its count is 0, so its band and rows stop flashing.
    EXPECT_TRUE(Eventually([&] { return m_b.Unacknowledged() == 0; }, 10s)) << m_b.Log();
    // The shared store holds the acknowledgement once, by desk A's operator.
    std::string out;
    ASSERT_TRUE(kyltest::CPgTestServer::Shared().Sql(
        "site", "SELECT ack_state, count(*) FROM logs WHERE category=1 GROUP BY ack_state;", &out));
    EXPECT_EQ(out, "2|1\n");

    for (DESK* d : {&m_a, &m_b}) {
        d->caller->WriteStdin("exit\n");
        EXPECT_TRUE(Eventually([&] { return d->Log().find("Main dialog ended") != std::string::npos; }, 20s));
        d->pid = -1;
    }
}

}  // namespace
