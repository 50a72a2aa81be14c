// kylmgr-monitor --metrics against simulated servers: two scrapes whose counters move with
// the servers' traffic, a host name that needs escaping, a text promtool accepts, and a
// listen address off this machine refused unless allowed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/MetricsScrape.h"
#include "tools/kylweb-sim/Simulator.h"

namespace {

using namespace metricstest;

// Compares the metrics text the monitor serves over HTTP with the JSON lines it prints. The scrape
// test runs two simulated servers, lists a third host on a closed port, learns the listener's port
// from the "metrics" line and scrapes twice with more log traffic in between, so counters can be
// held against line counts and against each other. StartServers has to run before WriteFiles,
// which asks the simulator for its ports, and m_monitor must be set before CountEvents reads it.
// The refusal test needs no servers, only the exit status and the error text.
const char* const kGuids[] = {"1B4E28BA-2FA1-11D2-883F-0016D3CCA430", "1B4E28BA-2FA1-11D2-883F-0016D3CCA431",
                              "1B4E28BA-2FA1-11D2-883F-0016D3CCA432"};

// A loopback port nothing listens on.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, which makes bind pick a free one; getsockname then reads it
    // back. The socket never listens, so a connection to that port is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A line that is not JSON gives null, whose members read as empty strings, so the callers' event
// comparisons simply fail on it.
Json::Value Parse(const std::string& line) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &v, &errors)) return Json::Value();
    return v;
}

// A file that cannot be opened gives an empty string, so the search for the expected message fails
// and the test shows it.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MonitorMetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kyl-monitor-metrics-XXXXXX";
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

    void StartServers() {
        kylsim::Scenario sc;
        // WriteFiles relies on this count: it takes the simulator's port for hosts 0 and 1 and a
        // closed one for host 2.
        sc.servers = 2;
        sc.seed = 11;
        sc.snapshotWidth = 320;
        sc.snapshotHeight = 180;
        sc.server.logRates = {4, 2, 1, 1, 0.5, 0.5};
        sc.server.statusChangesPerSecond = 1;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
    }

    // Host 0's name needs every escape the exposition has; host 2 has no server at all.
    void WriteFiles() {
        std::ofstream json(m_dir + "hosts.json");
        json << "{\"HostList\":[";
        const char* const names[] = {"Gate \\\"North\\\" \\\\ 1", "Yard", "Gone"};
        for (int s = 0; s < 3; ++s) {
            json << (s ? "," : "") << "{\"HostGUID\":\"" << kGuids[s] << "\",\"HostName\":\"" << names[s]
                 << "\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\",\"LoginPW\":\"admin\",\"wWebPort\":"
                 << (s < 2 ? m_sim->Port(s) : ClosedPort())
                 << ",\"wDataPort\":0,\"wVideoPort\":5611,\"wVLogPort\":5552}";
        }
        json << "]}";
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

    // Lines of this event so far (with this category, when given).
    size_t CountEvents(const std::string& event, const std::string& category = "") {
        // Parses the whole output again on each call; an empty category counts every line of the
        // event.
        size_t n = 0;
        for (const std::string& line : m_monitor->Lines()) {
            const Json::Value v = Parse(line);
            if (v["event"].asString() == event && (category.empty() || v["category"].asString() == category))
                ++n;
        }
        return n;
    }

    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::string m_dir;
    std::unique_ptr<CChildProcess> m_monitor;
};

TEST_F(MonitorMetricsTest, ScrapesFollowTheServersTraffic) {
    StartServers();
    WriteFiles();
    m_monitor = std::make_unique<CChildProcess>();
    ASSERT_TRUE(m_monitor->Start(
        {KYLMGR_MONITOR_PATH, "--data", m_dir + "data", "--instance", "It", "--metrics", "127.0.0.1:0"}));
    int port = 0;
    // The predicate stores the port as a side effect, before it checks the address, so success is
    // told by the returned index and not by the port alone.
    ASSERT_GE(m_monitor->WaitLine([&](const std::string& line) {
        const Json::Value v = Parse(line);
        if (v["event"].asString() != "metrics") return false;
        port = v["port"].asInt();
        return v["address"].asString() == "127.0.0.1";
    }),
              0);
    ASSERT_GT(port, 0);
    // Both hosts logged in and delivering.
    for (int s = 0; s < 2; ++s)
        ASSERT_GE(m_monitor->WaitLine([&](const std::string& line) {
            const Json::Value v = Parse(line);
            return v["event"].asString() == "log" && v["host_guid"].asString() == kGuids[s];
        }),
                  0);

    // Counted before the scrape because logs keep arriving: with 7 lines here and 2 more delivered
    // before the scrape, the metric reads at least 9. Only a lower bound can be checked.
    const size_t logsBefore = CountEvents("log");
    const size_t alarmsBefore = CountEvents("log", "alarm");
    const std::string first = Scrape(static_cast<uint16_t>(port));
    ASSERT_EQ(StatusOf(first), 200) << first;
    const std::string text1 = BodyOf(first);
    const std::string north =
        "host=\"Gate \\\"North\\\" \\\\ 1\",host_guid=\"" + std::string(kGuids[0]) + "\"";
    const std::string yard = "host=\"Yard\",host_guid=\"" + std::string(kGuids[1]) + "\"";
    for (const std::string& labels : {north, yard}) {
        // The search is for exact text, so the order of the labels counts too, and the line break
        // after the 1 keeps a value such as 10 from matching.
        EXPECT_NE(text1.find("kylmgr_host_connection_state{" + labels + ",state=\"logged_in\"} 1\n"),
                  std::string::npos)
            << labels << "\n"
            << text1;
        EXPECT_GT(SumSamples(text1, "kylmgr_exchanges_total{" + labels + "}"), 0) << labels;
        EXPECT_LT(SumSamples(text1, "kylmgr_host_last_good_exchange_age_seconds{" + labels + "}"), 30)
            << labels;
    }
    // Counted before each delivery, so never behind the lines already printed.
    const double delivered1 = SumSamples(text1, "kylmgr_logs_delivered_total");
    EXPECT_GE(delivered1, static_cast<double>(logsBefore));
    // The test acknowledges nothing, so the alarms already printed must still be counted as open.
    EXPECT_GE(SumSamples(text1, "kylmgr_unacknowledged_alarms"), static_cast<double>(alarmsBefore));
    // The word is both the log-in name and the password in hosts.json, so one search covers both.
    EXPECT_EQ(text1.find("admin"), std::string::npos) << "no log-in in a label";
    EXPECT_EQ(text1.find("kylmgr_window_thread_longest_slice_seconds"), std::string::npos)
        << "the program's only";
    // The floor also catches a wrong unit: 20 MB given in kilobytes would read about 20,000 and
    // fail.
    EXPECT_GT(SumSamples(text1, "process_resident_memory_bytes"), 1e6);
    // The host without a server: failing, refused, never a good exchange.
    const std::string gone = "host=\"Gone\",host_guid=\"" + std::string(kGuids[2]) + "\"";
    EXPECT_NE(text1.find("kylmgr_host_connection_state{" + gone + ",state=\"connection_failed\"} 1\n"),
              std::string::npos)
        << text1;
    EXPECT_GT(SumSamples(text1, "kylmgr_exchange_failures_total{" + gone + ",kind=\"refused\"}"), 0) << text1;
    EXPECT_NE(text1.find("kylmgr_host_last_good_exchange_age_seconds{" + gone + "} +Inf\n"),
              std::string::npos);

    // More traffic, a second scrape: exchanges and logs have grown.
    const size_t target = CountEvents("log") + 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CountEvents("log") < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop also ends at the deadline, so this tells enough traffic from a time-out.
    ASSERT_GE(CountEvents("log"), target);
    const std::string text2 = BodyOf(Scrape(static_cast<uint16_t>(port)));
    EXPECT_GT(SumSamples(text2, "kylmgr_exchanges_total"), SumSamples(text1, "kylmgr_exchanges_total"));
    EXPECT_GT(SumSamples(text2, "kylmgr_logs_delivered_total"), delivered1);
    EXPECT_GE(SumSamples(text2, "kylmgr_logs_delivered_total"), static_cast<double>(target));
    EXPECT_GT(SumSamples(text2, "kylmgr_exchange_duration_seconds_count"),
              SumSamples(text1, "kylmgr_exchange_duration_seconds_count"));
    EXPECT_EQ(StatusOf(Exchange(static_cast<uint16_t>(port), "GET /debug HTTP/1.1\r\n\r\n")), 404);

    m_monitor->Signal(SIGINT);
    EXPECT_EQ(m_monitor->Wait(10000), 0);

    // GTEST_SKIP returns from the test at once, so the lint has to stay last; a check placed after
    // it would not run on a machine without promtool.
    if (!HavePromtool())
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus): the text was not linted";
    for (const std::string* text : {&text1, &text2}) {
        std::string report;
        EXPECT_EQ(PromtoolCheck(*text, report), 0) << report << "\n" << *text;
    }
}

// No host files are written here, so an error about the arguments, and not about a missing file,
// shows that the arguments are judged first.
TEST_F(MonitorMetricsTest, AddressOffThisMachineNeedsTheSetting) {
    struct Case {
        std::vector<std::string> args;
        const char* stderrHas;
    };
    const Case cases[] = {
        {{"--metrics", "10.1.2.3:9464"}, "not a loopback address"},
        {{"--metrics", "0.0.0.0:9464"}, "(add --metrics-allow-remote)"},
        {{"--metrics", "[::]:9464"}, "not a loopback address"},
        {{"--metrics", "localhost:9464"}, "not ADDRESS:PORT"},
        {{"--metrics-allow-remote"}, "--metrics-allow-remote needs --metrics"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {KYLMGR_MONITOR_PATH, "--data", m_dir + "data", "--instance", "It"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CChildProcess monitor;
        const std::string errPath = m_dir + "stderr.txt";
        ASSERT_TRUE(monitor.Start(args, errPath));
        EXPECT_EQ(monitor.Wait(10000), 2) << c.args[0];
        // Read after the child has exited, when its error text is complete.
        const std::string err = ReadFile(errPath);
        EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
        EXPECT_EQ(monitor.LineCount(), 0u) << "refused before anything started";
    }
}

}  // namespace
