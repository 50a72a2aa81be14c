// kylmgr-monitor end to end: the calling application's files written by kylma-caller, the
// monitor as a child process against simulated servers, a host list change picked up on
// SIGHUP, and SIGINT ending it promptly with every session logged out.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tools/kylweb-sim/Simulator.h"

namespace {

// Drives the monitor program from outside and judges it by the JSON lines it prints, the
// simulator's counters and its exit status. The fixture runs the simulated servers inside the test
// process and gives each test its own temporary folder. WriteFiles turns a list of Host entries
// into hosts.json and has the caller program make the monitor's data files from it; it asks the
// simulator for ports, so the servers must be running by then. WaitEvent searches the output of
// m_monitor, so a test has to create and start that child before it waits.
const char* const kGuids[] = {"1B4E28BA-2FA1-11D2-883F-0016D3CCA430", "1B4E28BA-2FA1-11D2-883F-0016D3CCA431",
                              "1B4E28BA-2FA1-11D2-883F-0016D3CCA432", "1B4E28BA-2FA1-11D2-883F-0016D3CCA433"};

// Text that is not JSON gives a null value, which callers detect with isObject().
Json::Value Parse(const std::string& line) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &v, &errors)) return Json::Value();
    return v;
}

// The server number indexes kGuids and the simulator's ports and counters alike. Name and address
// go into the JSON unescaped, so they must hold no quote or backslash.
struct Host {
    int server;
    std::string name;
    std::string address;
};

class MonitorIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        kylsim::Scenario sc;
        // No host list here names more than three servers at once: server 3 stays unlisted until
        // the reload adds it.
        sc.servers = 4;
        sc.seed = 5;
        sc.snapshotWidth = 640;
        sc.snapshotHeight = 360;
        sc.server.logRates = {4, 0.5, 1, 1, 0.5, 0.5};
        sc.server.statusChangesPerSecond = 1;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kyl-monitor-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = std::string(tmpl) + "/";
        std::filesystem::create_directories(m_dir + "data");
    }

    void TearDown() override {
        m_monitor.reset();
        m_sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // The host list and monitor state of these hosts, written with kylma-caller.
    void WriteFiles(const std::vector<Host>& hosts) {
        // Opening truncates the file, so a second call replaces the list instead of adding to it:
        // in the reload test servers 0, 1, 2 become 0, 2, 3.
        std::ofstream json(m_dir + "hosts.json");
        json << "{\"HostList\":[";
        for (size_t i = 0; i < hosts.size(); ++i) {
            const Host& h = hosts[i];
            json << (i ? "," : "") << "{\"HostGUID\":\"" << kGuids[h.server] << "\",\"HostName\":\"" << h.name
                 << "\",\"Address\":\"" << h.address
                 << "\",\"LoginID\":\"admin\",\"LoginPW\":\"admin\",\"wWebPort\":" << m_sim->Port(h.server)
                 << ",\"wDataPort\":0,\"wVideoPort\":5611,\"wVLogPort\":5552}";
        }
        json << "]}";
        // Closing flushes the text before the caller reads it; the destructor would do so only
        // after both runs below.
        json.close();
        RunCaller({"write-hostlist", "--data", m_dir + "data/", "--in", m_dir + "hosts.json", "--quiet"});
        RunCaller({"write-monitor", "--data", m_dir + "data/", "--instance", "It", "--hosts-from",
                   m_dir + "hosts.json"});
    }

    void RunCaller(std::vector<std::string> args) {
        args.insert(args.begin(), KYLMA_CALLER_PATH);
        CChildProcess caller;
        ASSERT_TRUE(caller.Start(args));
        ASSERT_EQ(caller.Wait(10000), 0) << args[1];
    }

    // Index of the first line from `from` on with this event (and host, when given) that
    // satisfies more; -1 on time-out.
    int WaitEvent(const std::string& event, int server = -1, size_t from = 0,
                  const std::function<bool(const Json::Value&)>& more = nullptr) {
        return m_monitor->WaitLine(
            [&](const std::string& line) {
                const Json::Value v = Parse(line);
                // Must come before the member reads: jsoncpp takes a string key on an object or
                // null, not on an array or a number.
                if (!v.isObject() || v["event"].asString() != event) return false;
                if (server >= 0 && v["host_guid"].asString() != kGuids[server]) return false;
                return !more || more(v);
            },
            from);
    }

    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::string m_dir;
    std::unique_ptr<CChildProcess> m_monitor;
};

TEST_F(MonitorIntegrationTest, FollowsHostListChangesAndStopsCleanly) {
    WriteFiles({{0, "Site 0", "127.0.0.1"}, {1, "Site 1", "127.0.0.1"}, {2, "Site 2", "127.0.0.1"}});
    m_monitor = std::make_unique<CChildProcess>();
    ASSERT_TRUE(m_monitor->Start(
        {KYLMGR_MONITOR_PATH, "--data", m_dir + "data", "--instance", "It", "--memory-every", "1"}));

    ASSERT_GE(WaitEvent("start", -1, 0,
                        [](const Json::Value& v) { return v["ok"].asBool() && v["hosts"].asInt() == 3; }),
              0);
    for (int s = 0; s < 3; ++s) {
        EXPECT_GE(
            WaitEvent("devices", s, 0,
                      [](const Json::Value& v) { return v["full"].asBool() && v["doors"].asInt() == 6; }),
            0)
            << "server " << s;
        EXPECT_GE(WaitEvent("log", s), 0) << "server " << s;
    }
    EXPECT_GE(WaitEvent("photo"), 0);
    EXPECT_GE(
        WaitEvent("plate", -1, 0,
                  [](const Json::Value& v) { return v["bytes"].asInt() > 0 && v["width"].asInt() > 0; }),
        0);
    EXPECT_GE(WaitEvent("devices", -1, 0,
                        [](const Json::Value& v) { return !v["full"].asBool() && v["changes"].size() > 0; }),
              0);
    // What the allocator holds, each second: the sessions' data, inside jemalloc's pages where
    // the monitor links jemalloc (a sanitizer build's allocator gives the first figure only).
    EXPECT_GE(
        WaitEvent("memory", -1, 0,
                  [](const Json::Value& v) {
                      const std::string allocator = v["allocator"].asString();
                      return allocator == KYLMGR_MONITOR_ALLOCATOR && v["allocated"].asInt64() > 0 &&
                             (allocator != "jemalloc" || (v["active"].asInt64() >= v["allocated"].asInt64() &&
                                                          v["resident"].asInt64() >= v["active"].asInt64()));
                  }),
        0)
        << "allocator " << KYLMGR_MONITOR_ALLOCATOR;

    // Drop server 1, add server 3, move server 0 to another address and name.
    WriteFiles({{0, "Site 0 moved", "localhost"}, {2, "Site 2", "127.0.0.1"}, {3, "Site 3", "127.0.0.1"}});
    // Taken before the signal, so the waits below skip the lines of the first start. Server 0 has
    // already printed a full devices line, for example, and a search from 0 would stop at such old
    // lines.
    const size_t mark = m_monitor->LineCount();
    const uint64_t loginsBefore = m_sim->Counters(0).logins;
    m_monitor->Signal(SIGHUP);
    ASSERT_GE(WaitEvent("reload", -1, mark,
                        [](const Json::Value& v) { return v["ok"].asBool() && v["hosts"].asInt() == 3; }),
              0);
    // Entry 0 keeps its GUID while its name and address change, so the test expects one update,
    // not a removal and an addition.
    EXPECT_GE(WaitEvent("host", 0, mark,
                        [](const Json::Value& v) {
                            return v["action"].asString() == "update" &&
                                   v["host_name"].asString() == "Site 0 moved" &&
                                   v["address"].asString() == "localhost";
                        }),
              0);
    EXPECT_GE(
        WaitEvent("host", 1, mark, [](const Json::Value& v) { return v["action"].asString() == "remove"; }),
        0);
    EXPECT_GE(
        WaitEvent("host", 3, mark, [](const Json::Value& v) { return v["action"].asString() == "add"; }), 0);
    EXPECT_GE(WaitEvent("devices", 3, mark, [](const Json::Value& v) { return v["full"].asBool(); }), 0);
    EXPECT_GE(WaitEvent("log", 3, mark), 0);
    // The kept session logs in again under its new address and reports its devices anew.
    EXPECT_GE(WaitEvent("devices", 0, mark,
                        [](const Json::Value& v) {
                            return v["full"].asBool() && v["address"].asString() == "localhost";
                        }),
              0);
    // Server 2 is kept too: its old session is logged out and it logs in again.
    EXPECT_GE(WaitEvent("devices", 2, mark, [](const Json::Value& v) { return v["full"].asBool(); }), 0);
    EXPECT_GT(m_sim->Counters(0).logins, loginsBefore);
    // Read while the monitor still runs, so this logout belongs to the reload and not to the exit.
    EXPECT_EQ(m_sim->Counters(1).logouts, 1u) << "the dropped host logged out";
    // Taken once the reload's waits are over: lines about server 1 printed while it was being
    // removed are allowed, later ones are not.
    const size_t afterReload = m_monitor->LineCount();

    const auto sent = std::chrono::steady_clock::now();
    m_monitor->Signal(SIGINT);
    // Waits longer than the 2000 ms allowed below, so an exit after 3 s, say, is reported with its
    // measured time and not just as a failed wait.
    const int status = m_monitor->Wait(5000);
    const auto exitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
            .count();
    ASSERT_EQ(status, 0);
    EXPECT_LT(exitMs, 2000) << "SIGINT to exit";
    // The kept servers logged out twice (the old session at the reload, the new one at exit),
    // the added one once.
    for (int s : {0, 2}) EXPECT_EQ(m_sim->Counters(s).logouts, 2u) << "server " << s;
    EXPECT_EQ(m_sim->Counters(3).logouts, 1u);

    // Every line is whole JSON, nothing of server 1 after its removal, and the stop is last.
    const std::vector<std::string> lines = m_monitor->Lines();
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_TRUE(Parse(line).isObject()) << line;
    for (size_t i = afterReload; i < lines.size(); ++i)
        EXPECT_NE(Parse(lines[i])["host_guid"].asString(), kGuids[1]) << lines[i];
    EXPECT_EQ(Parse(lines.back())["event"].asString(), "stop");
}

TEST_F(MonitorIntegrationTest, MissingFilesAreReportedWithoutStarting) {
    struct Case {
        const char* name;
        std::string data;
        bool writeFiles;
        bool dropMonitor;
        const char* expected;
    };
    // The order matters because the cases share one folder: "no host list" needs the data folder
    // still empty, and only the last case writes files into it.
    const std::vector<Case> cases = {
        {"no data folder", m_dir + "absent", false, false, "does not exist"},
        {"no host list", m_dir + "data", false, false, "host list file"},
        {"no monitor file", m_dir + "data", true, true, "monitor state file"},
    };
    for (const Case& c : cases) {
        if (c.writeFiles) WriteFiles({{0, "Site 0", "127.0.0.1"}});
        // Removed after writing, so the host list is present and the monitor state file is the
        // only thing left to complain about.
        if (c.dropMonitor) std::filesystem::remove(m_dir + "data/Monitor-It.ini");
        CChildProcess monitor;
        const std::string errFile = m_dir + "err.txt";
        ASSERT_TRUE(monitor.Start({KYLMGR_MONITOR_PATH, "--data", c.data, "--instance", "It"}, errFile))
            << c.name;
        EXPECT_EQ(monitor.Wait(5000), 1) << c.name;
        // The exit can be seen before the last output has been read, so counting lines straight
        // away could find zero too early.
        monitor.WaitLine([](const std::string&) { return false; }, 0, 1000);  // until end of output
        EXPECT_EQ(monitor.LineCount(), 0u) << c.name;
        std::ifstream err(errFile);
        const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
    }
}

}  // namespace
