// A server that stops answering, seen by kylmgr-monitor: the simulator as a child process
// suspended with SIGSTOP (the kernel still accepts its connections; nothing answers), and
// silent, cut and slow servers switched through its control port. A silent server is
// reported "not_answering" within the held poll's time-out (hold 10 s + grace 5 s) of its
// last answer and logged in again within one poll of answering again; a slow server that
// answers within the hold is never reported.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SysInfo.h"
#include "tests/support/ChildProcess.h"

namespace {

const char* const kGuids[] = {"5C0A3E10-1D2B-4C3D-8E4F-5A6B7C8D9E00", "5C0A3E10-1D2B-4C3D-8E4F-5A6B7C8D9E01",
                              "5C0A3E10-1D2B-4C3D-8E4F-5A6B7C8D9E02"};
constexpr int kServers = 3;
// The held poll's time-out is 15 s after its send, which follows the last answer at once;
// the rest is slack for a loaded machine.
constexpr int64_t kDetectBoundMs = 17000;
// One held poll (10 s) and slack: a server that answers again is back within it.
constexpr int64_t kBackBoundMs = 12000;

Json::Value Parse(const std::string& line) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &v, &errors)) return Json::Value();
    return v;
}

class MonitorLivenessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kyl-liveness-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = std::string(tmpl) + "/";
        std::filesystem::create_directories(m_dir + "data");

        m_sim = std::make_unique<CChildProcess>();
        ASSERT_TRUE(m_sim->Start(
            {KYLWEB_SIM_PATH, "--servers", std::to_string(kServers), "--seed", "9", "--control-port", "0",
             "--rate", "all=0.2", "--status-rate", "0.5", "--snapshot", "320x180"},
            m_dir + "sim.err"));
        ASSERT_GE(m_sim->WaitLine([](const std::string& l) { return l == "ready"; }, 0, 10000), 0);
        for (const std::string& line : m_sim->Lines()) {
            int index = 0, port = 0;
            if (std::sscanf(line.c_str(), "server %d port %d", &index, &port) == 2 && index < kServers)
                m_ports[index] = port;
            else if (std::sscanf(line.c_str(), "control port %d", &port) == 1)
                m_controlPort = port;
        }
        ASSERT_GT(m_controlPort, 0);

        std::ofstream json(m_dir + "hosts.json");
        json << "{\"HostList\":[";
        for (int s = 0; s < kServers; ++s)
            json << (s ? "," : "") << "{\"HostGUID\":\"" << kGuids[s] << "\",\"HostName\":\"Site " << s
                 << "\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\",\"LoginPW\":\"admin\",\"wWebPort\":"
                 << m_ports[s] << ",\"wDataPort\":0,\"wVideoPort\":5611,\"wVLogPort\":5552}";
        json << "]}";
        json.close();
        RunCaller({"write-hostlist", "--data", m_dir + "data/", "--in", m_dir + "hosts.json", "--quiet"});
        RunCaller({"write-monitor", "--data", m_dir + "data/", "--instance", "Live", "--hosts-from",
                   m_dir + "hosts.json"});

        m_monitor = std::make_unique<CChildProcess>();
        ASSERT_TRUE(m_monitor->Start({KYLMGR_MONITOR_PATH, "--data", m_dir + "data", "--instance", "Live"},
                                     m_dir + "monitor.err"));
        for (int s = 0; s < kServers; ++s) ASSERT_GE(WaitConn(s, "logged_in", 0, 20000), 0) << "server " << s;
    }

    void TearDown() override {
        if (m_sim) m_sim->Signal(SIGCONT);
        m_monitor.reset();
        m_sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    void RunCaller(std::vector<std::string> args) {
        args.insert(args.begin(), KYLMA_CALLER_PATH);
        CChildProcess caller;
        ASSERT_TRUE(caller.Start(args));
        ASSERT_EQ(caller.Wait(10000), 0) << args[1];
    }

    // The first `conn` line of this server and state from line `from` on; its JSON, or null.
    Json::Value ConnLine(int server, const std::string& state, size_t from, int timeoutMs) {
        const int at = WaitConn(server, state, from, timeoutMs);
        return at < 0 ? Json::Value() : Parse(m_monitor->Lines()[static_cast<size_t>(at)]);
    }
    int WaitConn(int server, const std::string& state, size_t from, int timeoutMs) {
        return m_monitor->WaitLine(
            [&](const std::string& line) {
                const Json::Value v = Parse(line);
                return v.isObject() && v["event"].asString() == "conn" &&
                       v["host_guid"].asString() == kGuids[server] && v["state"].asString() == state;
            },
            from, timeoutMs);
    }

    void SetFaults(int server, const std::string& body) {
        httplib::Client ctl("127.0.0.1", m_controlPort);
        auto res =
            ctl.Post(("/servers/" + std::to_string(server) + "/faults").c_str(), body, "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }

    // The not-answering line came within the bound of the server's last answer and of the
    // moment it fell silent.
    static void ExpectPromptDetection(const Json::Value& v, int64_t silentSinceMs, const std::string& what) {
        ASSERT_TRUE(v.isObject()) << what << ": no not_answering line";
        const int64_t recv = v["recv_ms"].asInt64();
        const int64_t lastGood = v["last_good_ms"].asInt64();
        EXPECT_GT(lastGood, 0) << what;
        EXPECT_LE(recv - lastGood, kDetectBoundMs) << what << ": from the last answer";
        EXPECT_LE(recv - silentSinceMs, kDetectBoundMs) << what << ": from the fault";
        EXPECT_EQ(v["code"].asInt(), 2) << what;
        std::printf("[ detect ] %s: %lld ms after the last answer, %lld ms after the fault\n", what.c_str(),
                    static_cast<long long>(recv - lastGood), static_cast<long long>(recv - silentSinceMs));
    }

    std::string m_dir;
    std::unique_ptr<CChildProcess> m_sim;
    std::unique_ptr<CChildProcess> m_monitor;
    int m_ports[kServers] = {};
    int m_controlPort = 0;
};

TEST_F(MonitorLivenessTest, SuspendedSimulatorProcessIsNotAnsweringAndBackAfterItResumes) {
    const size_t mark = m_monitor->LineCount();
    const int64_t stoppedAt = kyl::GetWallClockMs();
    m_sim->Signal(SIGSTOP);
    for (int s = 0; s < kServers; ++s)
        ExpectPromptDetection(ConnLine(s, "not_answering", mark, 30000), stoppedAt,
                              "SIGSTOP server " + std::to_string(s));

    const size_t resumed = m_monitor->LineCount();
    const int64_t contAt = kyl::GetWallClockMs();
    m_sim->Signal(SIGCONT);
    for (int s = 0; s < kServers; ++s) {
        const Json::Value back = ConnLine(s, "logged_in", resumed, 30000);
        ASSERT_TRUE(back.isObject()) << "server " << s;
        EXPECT_LE(back["recv_ms"].asInt64() - contAt, kBackBoundMs) << "server " << s;
    }
}

TEST_F(MonitorLivenessTest, SilentAndCutServersAreNotAnsweringASlowOneNeverIs) {
    const size_t mark = m_monitor->LineCount();
    const int64_t faultAt = kyl::GetWallClockMs();
    SetFaults(0, R"({"slow_ms":9500})");  // every reply at 9.5 s, held polls included
    SetFaults(1, R"({"silent":true})");
    SetFaults(2, R"({"cut_path":true})");
    ExpectPromptDetection(ConnLine(1, "not_answering", mark, 30000), faultAt, "silent");
    ExpectPromptDetection(ConnLine(2, "not_answering", mark, 30000), faultAt, "cut path");

    // Three of the slow server's polls go by.
    const size_t beforeSlowPolls = m_monitor->LineCount();
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::max<int64_t>(0, faultAt + 32000 - kyl::GetWallClockMs())));
    const std::vector<std::string> lines = m_monitor->Lines();
    int slowChanges = 0;
    for (size_t i = mark; i < lines.size(); ++i) {
        const Json::Value v = Parse(lines[i]);
        if (v["host_guid"].asString() != kGuids[0]) continue;
        EXPECT_NE(v["event"].asString(), "conn") << "the slow server changed state: " << lines[i];
        if (i >= beforeSlowPolls && v["event"].asString() == "devices") ++slowChanges;
    }
    EXPECT_GE(slowChanges, 1) << "the slow server's status changes still arrive";

    const size_t cleared = m_monitor->LineCount();
    const int64_t clearAt = kyl::GetWallClockMs();
    for (int s = 0; s < kServers; ++s) SetFaults(s, R"({"clear":true})");
    for (int s : {1, 2}) {
        const Json::Value back = ConnLine(s, "logged_in", cleared, 30000);
        ASSERT_TRUE(back.isObject()) << "server " << s;
        EXPECT_LE(back["recv_ms"].asInt64() - clearAt, kBackBoundMs) << "server " << s;
    }
}

}  // namespace
