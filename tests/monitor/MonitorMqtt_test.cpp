// kylmgr-monitor with [Mqtt]: a door forced open and closed again on a simulated server reaches a
// real Mosquitto broker on loopback as "raised" and "returnedToNormal" under the default prefix,
// with the retained state set and cleared, the same transitions as alarm lines on standard
// output, the outbox in the data folder, and the broker's password in no output.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/mqtt/MosquittoBroker.h"
#include "tests/support/ChildProcess.h"
#include "tools/kylweb-sim/Simulator.h"

namespace {

// Written as HostGUID into hosts.json. Its 36 characters without braces are the length the first
// test expects of "host" in an event.
const char* const kGuid = "1B4E28BA-2FA1-11D2-883F-0016D3CCA430";
const char* const kPassword = "Pw-never-shown-7731";

// Gives a null value for text that does not parse. Reading a key of null yields "", 0 or false, so
// the predicates below pass over lines that are not JSON, and over empty payloads, without a check
// of their own.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &v, nullptr)) return Json::Value();
    return v;
}

kylsim::DeviceRef Door(int controller, int door) {
    kylsim::DeviceRef ref;
    ref.kind = kylsim::DeviceKind::door;
    ref.id = controller;
    ref.subId = door;
    return ref;
}

class MonitorMqttTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves m_dir empty and the pointers null. TearDown still runs after a
        // skip, so it has to cope with both.
        if (!kyltest::CMosquittoBroker::Available()) GTEST_SKIP() << "no mosquitto broker installed";
        char tmpl[] = "/tmp/kyl-monmqtt-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Folder members end in a slash, so paths are built by plain concatenation.
        m_dir = std::string(tmpl) + "/";
        m_data = m_dir + "data/";
        std::filesystem::create_directories(m_data);
        std::filesystem::create_directories(m_dir + "broker");
        m_broker = std::make_unique<kyltest::CMosquittoBroker>(m_dir + "broker/");
        // The account has to exist before Start, which writes the broker's configuration and turns
        // anonymous access off only if an account was added.
        ASSERT_TRUE(m_broker->AddAccount("monitor", kPassword));
        std::string error;
        ASSERT_TRUE(m_broker->Start(error)) << error;

        kylsim::Scenario sc;
        // All rates are zero, so that the door statuses set by the tests are what drives the
        // alarms.
        sc.server.logRates = {0, 0, 0, 0, 0, 0};
        sc.server.statusChangesPerSecond = 0;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // RunCaller hands it to another process. The simulator must already be started, because
        // its port goes into the file.
        std::ofstream(m_dir + "hosts.json")
            << "{\"HostList\":[{\"HostGUID\":\"" << kGuid
            << "\",\"HostName\":\"Site "
               "0\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\",\"LoginPW\":\"admin\","
               "\"wWebPort\":"
            << m_sim->Port(0) << ",\"wDataPort\":0,\"wVideoPort\":5611,\"wVLogPort\":5552}]}";
        RunCaller({"write-hostlist", "--data", m_data, "--in", m_dir + "hosts.json", "--quiet"});
        RunCaller(
            {"write-monitor", "--data", m_data, "--instance", "It", "--hosts-from", m_dir + "hosts.json"});
    }

    // The monitor goes first, as it is the client of the other two. The folder goes last, once the
    // broker no longer writes its log and database there. The error_code overload keeps a failed
    // removal from throwing.
    void TearDown() override {
        m_monitor.reset();
        m_sim.reset();
        m_broker.reset();
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    // Takes its arguments by value in order to put the program path in front, so args[1] in the
    // failure text is the subcommand. A failed ASSERT returns from this helper only, but
    // googletest does not run the test body after a fatal failure in SetUp.
    void RunCaller(std::vector<std::string> args) {
        args.insert(args.begin(), KYLMA_CALLER_PATH);
        CChildProcess caller;
        ASSERT_TRUE(caller.Start(args));
        ASSERT_EQ(caller.Wait(10000), 0) << args[1];
    }

    // The first MQTT message on topic whose payload satisfies pred (an empty payload is null).
    bool WaitMessage(kyltest::CTestSubscriber& sub, const std::string& topic,
                     const std::function<bool(const kyltest::RECEIVED&)>& pred) {
        // The subscriber passes its whole history at every poll, so a message that arrived before
        // this call counts too. Predicates must therefore tell an old message on the same topic
        // from the awaited one.
        return sub.WaitFor(
            [&](const std::vector<kyltest::RECEIVED>& all) {
                for (const auto& m : all)
                    if (m.topic == topic && pred(m)) return true;
                return false;
            },
            20000);
    }

    std::string m_dir, m_data;
    std::unique_ptr<kyltest::CMosquittoBroker> m_broker;
    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::unique_ptr<CChildProcess> m_monitor;
};

TEST_F(MonitorMqttTest, DoorAlarmRaisedAndReturnedReachTheBroker) {
    {
        // Appended to the file SetUp had written, and closed by the scope before the monitor
        // starts and reads it.
        std::ofstream ini(m_data + "KylMgrAssistant.ini", std::ios::app);
        ini << "\n[Mqtt]\nHost=127.0.0.1\nPort=" << m_broker->Port()
            << "\nAccount=monitor\nPassword=" << kPassword << "\n";
    }
    // Subscribed before the monitor starts, so that events, which are not looked for as retained
    // messages, cannot be missed.
    kyltest::CTestSubscriber sub(m_broker->Port(), "monitor-test", true, "monitor", kPassword);
    std::string error;
    ASSERT_TRUE(sub.Start("kylmgr/It/#", error)) << error;

    ASSERT_TRUE(m_sim->SetDeviceStatus(0, Door(1, 1), {"FORCED_OPEN"}));
    m_monitor = std::make_unique<CChildProcess>();
    ASSERT_TRUE(
        m_monitor->Start({KYLMGR_MONITOR_PATH, "--data", m_data, "--instance", "It"}, m_dir + "monitor.err"));

    // The forced door of the first device list: its alarm line, then the same id on the broker.
    std::string id;
    // The lambda stores the id of each forced-door line it sees. It stops at the first full match,
    // so id then belongs to the raised alarm and can be used to build the topics.
    ASSERT_GE(m_monitor->WaitLine([&](const std::string& line) {
        const Json::Value v = Parse(line);
        if (v["event"].asString() != "alarm" || v["kind"].asString() != "door.forcedOpen") return false;
        id = v["id"].asString();
        return v["transition"].asString() == "raised" && v["controller_id"].asInt() == 1 &&
               v["door_id"].asInt() == 1 && v["priority"].asString() == "critical";
    }),
              0);
    const std::string prefix = "kylmgr/It/alarm/" + id;
    EXPECT_TRUE(WaitMessage(sub, prefix + "/event", [](const kyltest::RECEIVED& m) {
        const Json::Value v = Parse(m.payload);
        return v["transition"].asString() == "raised" && v["host"].asString().size() == 36 &&
               v["state"].asString() == "active-unacknowledged";
    })) << m_broker->Log();
    // An empty payload parses to null and reads as inactive, so only a real state message passes.
    EXPECT_TRUE(WaitMessage(sub, prefix + "/state",
                            [](const kyltest::RECEIVED& m) { return Parse(m.payload)["active"].asBool(); }));

    // Closed: returned to normal, and the retained state cleared.
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, Door(1, 1), {}));
    // The raised event is still in the history under this topic, so the transition has to be
    // compared.
    EXPECT_TRUE(WaitMessage(sub, prefix + "/event", [](const kyltest::RECEIVED& m) {
        return Parse(m.payload)["transition"].asString() == "returnedToNormal";
    }));
    // In MQTT an empty retained payload deletes the retained message. A connected subscriber
    // receives it as a message with an empty payload.
    EXPECT_TRUE(
        WaitMessage(sub, prefix + "/state", [](const kyltest::RECEIVED& m) { return m.payload.empty(); }));
    EXPECT_GE(m_monitor->WaitLine([&](const std::string& line) {
        const Json::Value v = Parse(line);
        return v["event"].asString() == "alarm" && v["id"].asString() == id &&
               v["transition"].asString() == "returnedToNormal" && !v["active"].asBool();
    }),
              0);

    // SIGINT must lead to an orderly exit with code 0. The checks on files and output come after
    // it, when the process has ended.
    m_monitor->Signal(SIGINT);
    EXPECT_EQ(m_monitor->Wait(15000), 0);
    EXPECT_TRUE(std::filesystem::exists(m_data + "MqttOutbox-monitor-It.db"));
    struct stat st {};
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner alone.
    ASSERT_EQ(::stat((m_data + "KylMgrAssistant.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holding the password";
    for (const std::string& line : m_monitor->Lines())
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    std::ifstream err(m_dir + "monitor.err");
    const std::string errText((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(errText.find(kPassword), std::string::npos);
}

// A door closed while the monitor was stopped: its next start returns it, so the broker's retained
// state no longer says it is open.
TEST_F(MonitorMqttTest, ADoorThatClosedWhileStoppedReturnsAtTheNextStart) {
    {
        // The configured prefix replaces "kylmgr/It" as a whole: topics start with
        // site/north/alarm/ and have no instance part.
        std::ofstream ini(m_data + "KylMgrAssistant.ini", std::ios::app);
        ini << "\n[Mqtt]\nHost=127.0.0.1\nPort=" << m_broker->Port()
            << "\nAccount=monitor\nPassword=" << kPassword << "\nTopicPrefix=site/north\n";
    }
    kyltest::CTestSubscriber sub(m_broker->Port(), "monitor-test", true, "monitor", kPassword);
    std::string error;
    ASSERT_TRUE(sub.Start("site/north/#", error)) << error;
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, Door(1, 1), {"FORCED_OPEN"}));
    // Both runs use the same data folder and instance, which is what lets the second one know of
    // the alarm raised in the first.
    auto run = [&] {
        m_monitor = std::make_unique<CChildProcess>();
        return m_monitor->Start({KYLMGR_MONITOR_PATH, "--data", m_data, "--instance", "It"},
                                m_dir + "monitor.err");
    };
    ASSERT_TRUE(run());
    // rfind with position 0 tests for a prefix. The size check keeps size() - 6 from wrapping
    // around.
    auto isState = [](const kyltest::RECEIVED& m) {
        return m.topic.rfind("site/north/alarm/", 0) == 0 && m.topic.size() > 6 &&
               m.topic.compare(m.topic.size() - 6, 6, "/state") == 0;
    };
    std::string stateTopic;
    // Keeps the topic for the second run, and makes sure the open state reached the broker before
    // the monitor is stopped.
    ASSERT_TRUE(sub.WaitFor(
        [&](const std::vector<kyltest::RECEIVED>& all) {
            for (const auto& m : all)
                if (isState(m) && Parse(m.payload)["kind"].asString() == "door.forcedOpen") {
                    stateTopic = m.topic;
                    return true;
                }
            return false;
        },
        20000))
        << m_broker->Log();
    m_monitor->Signal(SIGINT);
    ASSERT_EQ(m_monitor->Wait(15000), 0);

    // No monitor runs at this moment, so only the next start can notice the change.
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, Door(1, 1), {}));
    ASSERT_TRUE(run());
    EXPECT_TRUE(WaitMessage(sub, stateTopic, [](const kyltest::RECEIVED& m) { return m.payload.empty(); }));
    // A subscriber that comes now sees nothing standing.
    kyltest::CTestSubscriber late(m_broker->Port(), "monitor-test-late", true, "monitor", kPassword);
    // A broker sends retained messages to each new subscription, so this client shows what is left
    // standing. The + stands for one level, the alarm id.
    ASSERT_TRUE(late.Start("site/north/alarm/+/state", error)) << error;
    // Absence cannot be waited for, so retained messages get a short time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& m : late.Messages()) EXPECT_TRUE(m.payload.empty()) << m.topic << " " << m.payload;
    m_monitor->Signal(SIGINT);
    EXPECT_EQ(m_monitor->Wait(15000), 0);
}

TEST_F(MonitorMqttTest, WithoutMqttSectionNothingIsPublished) {
    kyltest::CTestSubscriber sub(m_broker->Port(), "monitor-test", true, "monitor", kPassword);
    std::string error;
    // The filter # takes in every topic except those starting with $, so the broker's own $SYS
    // topics do not disturb the count of zero.
    ASSERT_TRUE(sub.Start("#", error)) << error;
    ASSERT_TRUE(m_sim->SetDeviceStatus(0, Door(1, 1), {"FORCED_OPEN"}));
    m_monitor = std::make_unique<CChildProcess>();
    ASSERT_TRUE(
        m_monitor->Start({KYLMGR_MONITOR_PATH, "--data", m_data, "--instance", "It"}, m_dir + "monitor.err"));
    // The alarm line still shows it.
    ASSERT_GE(m_monitor->WaitLine([](const std::string& line) {
        const Json::Value v = Parse(line);
        return v["event"].asString() == "alarm" && v["kind"].asString() == "door.forcedOpen";
    }),
              0);
    m_monitor->Signal(SIGINT);
    EXPECT_EQ(m_monitor->Wait(15000), 0);
    // Counted after the exit, so that messages sent during shutdown would show as well.
    EXPECT_EQ(sub.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_data + "MqttOutbox-monitor-It.db"));
}

}  // namespace
