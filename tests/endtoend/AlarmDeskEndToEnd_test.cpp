// The alarm desk in the running program under Xvfb, against a simulated server in this process
// and a private Mosquitto broker on loopback that the data folder's [Mqtt] names: a critical
// alarm's shelving is refused with its reason shown, its instructions show when it is selected,
// and mosquitto_sub (a child process) sees it raised and acknowledged; a medium alarm shelved
// for a minute (the test's period, [Alarms] TestShelveSeconds) leaves the count and comes back by
// itself. The operator's acts go through the window with the keyboard and the mouse.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/mqtt/MosquittoBroker.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EndToEndTest.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kyltest::Eventually;

namespace {

constexpr const char* kSub = "/usr/bin/mosquitto_sub";

class AlarmDeskEndToEnd : public kyltest::CEndToEndTest {
protected:
    std::vector<std::string> RequiredTools() const override { return {"xdotool", "xwininfo"}; }

    void SetUp() override {
        CEndToEndTest::SetUp();
        if (IsSkipped()) return;
        if (!kyltest::CMosquittoBroker::Available() || !fs::exists(kSub))
            GTEST_SKIP() << "mosquitto and mosquitto_sub are not installed (scripts/install-deps.sh)";
        fs::create_directories(m_dir + "broker");
        m_broker = std::make_unique<kyltest::CMosquittoBroker>(m_dir + "broker");
        std::string error;
        ASSERT_TRUE(m_broker->Start(error)) << error;
        const std::string data = m_dir + "data/";
        fs::create_directories(data + "AlarmInstructions");
        std::ofstream(data + "KylMgrAssistant.ini")
            << "[Mqtt]\nHost=127.0.0.1\nPort=" << m_broker->Port() << "\n[Alarms]\nTestShelveSeconds=60\n";
        // The simulator's duress code (alarm log 2002).
        std::ofstream(data + "AlarmInstructions/log.1.2002.md")
            << "# Duress code\n\nCall the patrol, check camera 3, note the badge of the last access.\n";
        // Subscribed before the program starts, so nothing it publishes is missed.
        ASSERT_TRUE(m_sub.Start({kSub, "-h", "127.0.0.1", "-p", std::to_string(m_broker->Port()), "-q", "1",
                                 "-v", "-t", "kylmgr/Desk1/alarm/+/event"},
                                m_dir + "mosquitto_sub.err"));
    }

    // The count of unacknowledged alarms the list shows, from its last line saying so.
    int Unacknowledged() const {
        const std::string log = ProgramLog();
        const size_t end = log.rfind(" unacknowledged alarm(s)");
        if (end == std::string::npos) return -1;
        const size_t at = log.rfind("Log list: ", end);
        return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 10);
    }
    // Clicks the band, which selects the oldest alarm waiting, and opens the row menu on it.
    void OpenMenuOnOldestAlarm() {
        const std::string info = X("xwininfo -id " + std::to_string(m_wnd));
        const size_t at = info.find("Width: ");
        ASSERT_NE(at, std::string::npos) << info;
        const int width = std::stoi(info.substr(at + 7));
        // The band tops the log zone (between the tree panel at 260 and the 400-wide view zone).
        const int x = (260 + (width - 401)) / 2;
        const int y = 49 + 7 + 10;
        X("xdotool mousemove --window " + std::to_string(m_wnd) + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
        std::this_thread::sleep_for(400ms);
        X("xdotool key Menu");
        std::this_thread::sleep_for(400ms);
    }
    // The row menu of an alarm: Acknowledge, with note, all of the server, then Shelve...
    void ChooseShelve() { X("xdotool key --delay 120 Down Down Down Down Return"); }
    bool Published(const std::string& transition, const std::string& logId) {
        return m_sub.WaitLine(
                   [&](const std::string& line) {
                       return line.find("\"transition\":\"" + transition + "\"") != std::string::npos &&
                              line.find("\"log_id\":" + logId + ",") != std::string::npos;
                   },
                   0, 15000) >= 0;
    }

    std::unique_ptr<kyltest::CMosquittoBroker> m_broker;
    CChildProcess m_sub;
};

TEST_F(AlarmDeskEndToEnd, ShelvingIsRefusedOrComesBackAndTransitionsReachTheBroker) {
    ASSERT_NE(Launch({0}), 0u) << ProgramLog();
    ASSERT_TRUE(Eventually([&] { return LogHas(std::string("Tree host(") + kHost0 + "): up", 0); }, 20s))
        << ProgramLog();
    ASSERT_TRUE(LogHas("Log list: alarm transitions are published for Desk1")) << ProgramLog();

    // A critical alarm: its shelving is refused, and the refusal is what the dialog shows.
    const int duress = m_sim->InjectLog(0, kylsim::LogCategory::alarm,
                                        R"({"log_msg":"Duress Code","log_msg_id":2002,"log_door":"Door 1"})");
    ASSERT_GT(duress, 0);
    ASSERT_TRUE(Eventually([&] { return Unacknowledged() == 1; }, 20s)) << ProgramLog();
    ASSERT_TRUE(Published("raised", std::to_string(duress))) << ProgramLog();
    size_t mark = ProgramLog().size();
    OpenMenuOnOldestAlarm();
    // Selected, it shows its instructions.
    EXPECT_TRUE(Eventually([&] { return LogHas("Log list: alarm details shown (", mark); }, 10s))
        << ProgramLog().substr(mark);
    EXPECT_FALSE(LogHas("Log list: alarm details shown (0 bytes", mark)) << ProgramLog().substr(mark);
    ChooseShelve();
    EXPECT_TRUE(Eventually(
        [&] { return LogHas("Log list: shelving refused: Critical alarms cannot be shelved", mark); }, 10s))
        << ProgramLog().substr(mark);
    X("xdotool key Escape");
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(LogHas("Log list: alarm shelved", mark));
    // Acknowledged in the window: the broker hears it.
    X("xdotool key space");
    ASSERT_TRUE(Eventually([&] { return Unacknowledged() == 0; }, 10s)) << ProgramLog().substr(mark);
    EXPECT_TRUE(Published("acknowledged", std::to_string(duress))) << ProgramLog().substr(mark);

    // A medium alarm shelved for the short period leaves the count, then comes back by itself.
    const int held =
        m_sim->InjectLog(0, kylsim::LogCategory::alarm,
                         R"({"log_msg":"Door Held Open","log_msg_id":2001,"log_door":"Door 1"})");
    ASSERT_GT(held, 0);
    ASSERT_TRUE(Eventually([&] { return Unacknowledged() == 1; }, 20s)) << ProgramLog();
    mark = ProgramLog().size();
    OpenMenuOnOldestAlarm();
    ChooseShelve();
    std::this_thread::sleep_for(600ms);
    X("xdotool type --delay 40 'Delivery at the dock'");
    X("xdotool key Return");
    ASSERT_TRUE(Eventually([&] { return LogHas("Log list: alarm shelved until ", mark); }, 10s))
        << ProgramLog().substr(mark);
    EXPECT_TRUE(Eventually([&] { return Unacknowledged() == 0; }, 10s)) << ProgramLog().substr(mark);
    EXPECT_TRUE(Published("shelved", std::to_string(held)));
    EXPECT_TRUE(Eventually([&] { return LogHas("Log list: shelved alarm(s) back", mark); }, 90s))
        << ProgramLog().substr(mark);
    EXPECT_TRUE(Eventually([&] { return Unacknowledged() == 1; }, 10s)) << ProgramLog().substr(mark);
    EXPECT_TRUE(Published("unshelved", std::to_string(held)));
    EXPECT_TRUE(Exit());
}

}  // namespace
