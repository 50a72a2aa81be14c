// Stopping many sessions at once against servers that accept and never answer: one shared
// deadline for every log-out, every log-out still sent, and a stop stuck past the deadline
// left to finish on its own instead of holding the caller.
#include "session/StopTogether.h"

#include "session/HostSessionMap.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/ScriptedHttpServer.h"

using namespace sessiontest;

namespace {

using Clock = std::chrono::steady_clock;

// Logs in, lists no device, then holds every poll and the log-out.
ScriptedReply HungService(const std::string& line, int) {
    auto has = [&](const char* action) {
        return line.find(std::string("action=") + action + "&") != std::string::npos;
    };
    if (has("LOGIN")) return ScriptedReply::Status(200, R"({"success":1,"token":"tok"})");
    if (has("WEBCLIENT_LOGIN")) return ScriptedReply::Status(200, R"({"success":1,"client_guid":"cg"})");
    if (has("GET_ALL_DEVICES")) return ScriptedReply::Status(200, R"({"success":1})");
    return ScriptedReply::Hold();
}

std::string GuidOf(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "3D4E28BA-2FA1-11D2-883F-%012X", i);
    return text;
}

size_t CountLines(ScriptedHttpServer& server, const char* needle) {
    size_t n = 0;
    for (const std::string& l : server.RequestLines())
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

// A receiver whose report of one host's stop does not return for a while, as a window
// thread that froze would hold it.
class CStuckReceiver : public CRecorder {
public:
    explicit CStuckReceiver(std::string stuckGuid) : m_stuckGuid(std::move(stuckGuid)) {}
    int32_t OnConnState(kyl::GUID g, std::string, std::string, KYLCONNSTATUS status) override {
        if (status.state == KYLCONNSTATE::stopped && kyl::GuidToString(g) == m_stuckGuid)
            std::this_thread::sleep_for(std::chrono::seconds(4));
        return 0;
    }

private:
    const std::string m_stuckGuid;
};

class StopTogetherTest : public SessionFixture {
protected:
    // Loads `count` sessions on one hung server and waits until every one holds both polls.
    void LoadHung(CHostSessionMap& map, ScriptedHttpServer& server, int count) {
        std::vector<HostSpec> hosts;
        for (int i = 0; i < count; ++i)
            hosts.push_back({GuidOf(i), "Hung " + std::to_string(i), "127.0.0.1", server.Port()});
        WriteHostList(hosts);
        ASSERT_TRUE(map.LoadHostList(HostListPath(), Options()));
        ASSERT_TRUE(WaitFor(
            [&] {
                return CountLines(server, "GET_UPDATED_DEVICE_STATUS") + CountLines(server, "GET_LOGS") >=
                       size_t(2 * count);
            },
            60000));
    }
};

// A hundred sessions (a thousand threads) hung at once: the stop takes the shared log-out
// deadline, not one time-out per session or per batch, and every server got its log-out.
TEST_F(StopTogetherTest, HundredHungSessionsStopWithinOneDeadline) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start(&HungService));
    CRecorder rec;
    CHostSessionMap map(&rec, &rec);
    LoadHung(map, server, 100);

    const auto start = Clock::now();
    map.StopAll();
    const auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(CHostSessionMap::kStopAbandonMs + 1500));
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(rec.TreeHostCount(), 0u);
    EXPECT_EQ(CountLines(server, "action=LOGOUT&"), 100u) << "one log-out per session, never retried";
    EXPECT_EQ(CHostSessionMap::StopsStillRunning(), 0);
    server.Stop();
}

// One session whose stop cannot finish (its receiver holds the stopped report) does not
// hold the others: the caller returns at the abandon time, the session finishes and frees
// itself later on its own thread.
TEST_F(StopTogetherTest, StopStuckPastTheDeadlineIsLeftBehind) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start(&HungService));
    CStuckReceiver rec(GuidOf(3));
    CHostSessionMap map(&rec, &rec);
    LoadHung(map, server, 8);

    const auto start = Clock::now();
    map.StopAll();
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(CHostSessionMap::kStopAbandonMs - 100));
    EXPECT_LT(elapsed, std::chrono::milliseconds(CHostSessionMap::kStopAbandonMs + 1500));
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(rec.TreeHostCount(), 0u) << "a stop left behind still leaves the tree";
    EXPECT_EQ(CHostSessionMap::StopsStillRunning(), 1);
    EXPECT_EQ(CountLines(server, "action=LOGOUT&"), 8u);
    EXPECT_TRUE(WaitFor([] { return CHostSessionMap::StopsStillRunning() == 0; }, 10000));
    server.Stop();
}

}  // namespace
