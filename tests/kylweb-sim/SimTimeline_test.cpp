// Faults on a schedule: timelines written out or made from a seed, played on the servers,
// and the control routes that play them from another process.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "tests/kylweb-sim/SimFixture.h"
#include "tools/kylweb-sim/FaultTimeline.h"

namespace kylsim::test {
namespace {

// Returns whatever steps the parser left, even after a failure, so a caller that expects an error
// must pass the pointer. On success that string is emptied, which makes an empty error mean a good
// timeline.
std::vector<TimelineStep> Parse(const std::string& json, int servers, std::string* error = nullptr) {
    std::vector<TimelineStep> steps;
    std::string e;
    const bool ok = ParseTimelineJson(ParseJson(json), servers, steps, e);
    if (error) *error = ok ? std::string() : e;
    return steps;
}

TEST(TimelineParse, StepsAreSortedAndBadTimelinesNamedWithTheirFault) {
    // The steps are written out of order: the one at 0 ms must move to the front, and the two at
    // 500 ms, both for server 1, keep "up" before "slow".
    const auto steps = Parse(R"({"steps":[{"at_ms":500,"server":1,"fault":"up"},
                                          {"at_ms":0,"server":"all","fault":"silent"},
                                          {"at_ms":500,"server":1,"fault":"slow","slow_ms":9500}]})",
                             2);
    ASSERT_EQ(steps.size(), 3u);
    // A step for all servers is held as server -1 and turns back into the word "all" when written
    // as JSON.
    EXPECT_EQ(steps[0].server, -1);
    EXPECT_EQ(steps[1].fault, TimelineFault::up) << "at one instant, up comes first";
    EXPECT_EQ(steps[2].fault, TimelineFault::slow);
    EXPECT_EQ(steps[2].slowMs, 9500);
    EXPECT_EQ(TimelineToJson(steps)["steps"][0]["server"].asString(), "all");

    for (const auto& [json, expected] : std::vector<std::pair<std::string, std::string>>{
             {R"({"steps":[{"at_ms":0,"server":0,"fault":"melt"}]})", "unknown fault melt"},
             {R"({"steps":[{"at_ms":0,"server":2,"fault":"down"}]})", "server must be"},
             {R"({"steps":[{"at_ms":-1,"server":0,"fault":"down"}]})", "at_ms"},
             {R"({"steps":[{"server":0,"fault":"down"}]})", "needs at_ms"},
             {R"({"cycle":{"faults":[]}})", "faults must be"},
             {R"({"cycle":{"period_ms":0}})", "period_ms"},
             {R"({"steps":[],"cycle":{}})", "either"},
         }) {
        // With two servers the valid numbers are 0 and 1, so server 2 is already out of range.
        // Only a part of each message is compared, which leaves its wording free to change around
        // that part.
        std::string error;
        Parse(json, 2, &error);
        EXPECT_NE(error.find(expected), std::string::npos) << json << " -> " << error;
    }
}

TEST(TimelineCycle, SameSeedSameTimelineAndNoServerHasTwoFaultsAtOnce) {
    TimelineCycle c;
    c.seed = 42;
    c.servers = 20;
    c.durationMs = 600000;
    c.periodMs = 10000;
    // A fault lasts two and a half periods, so faults of successive steps overlap and the
    // generator must pick servers that are free at that moment.
    c.faultMs = 25000;
    c.serversPerStep = 3;
    c.faults = {TimelineFault::down,       TimelineFault::silent,    TimelineFault::stallBody,
                TimelineFault::resendLast, TimelineFault::malformed, TimelineFault::slow,
                TimelineFault::cutPath,    TimelineFault::silentAll};
    const auto a = MakeCycleTimeline(c);
    const auto b = MakeCycleTimeline(c);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(TimelineToJson(a), TimelineToJson(b));
    // Only the seed changes here. The loop below still replays the timeline of seed 42, and the
    // other fields of c still describe it.
    c.seed = 43;
    EXPECT_NE(TimelineToJson(a), TimelineToJson(MakeCycleTimeline(c)));

    std::map<int, TimelineFault> on;  // server -> its fault, while on
    std::set<TimelineFault> seen;
    // Replays the steps in order and keeps what is on at each moment. This relies on "up" coming
    // first at one instant: a server freed and taken again at the same time would otherwise count
    // as having two faults.
    for (const TimelineStep& s : a) {
        ASSERT_LE(s.atMs, c.durationMs);
        std::vector<int> servers;
        // A step for all servers is spread over each of them, so it also collides with a fault on
        // any single one.
        if (s.server < 0) {
            for (int i = 0; i < c.servers; ++i) servers.push_back(i);
        } else {
            servers.push_back(s.server);
        }
        for (int server : servers) {
            if (s.fault == TimelineFault::up) {
                on.erase(server);
            } else {
                EXPECT_EQ(on.count(server), 0u) << "server " << server << " at " << s.atMs;
                on[server] = s.fault;
                seen.insert(s.fault);
            }
        }
    }
    EXPECT_TRUE(on.empty()) << "every fault ends by the end of the run";
    EXPECT_EQ(seen.size(), c.faults.size()) << "every fault is played";
}

class TimelinePlayTest : public SimFixture {
protected:
    // Three servers give the play test one per role: 0 untouched until the cut, 1 silent, 2 slow.
    // The control test asks the simulator for its port instead of relying on a fixed number.
    Scenario MakeScenario() override {
        Scenario sc = SimFixture::MakeScenario();
        sc.servers = 3;
        sc.controlPort = 0;
        return sc;
    }
};

TEST_F(TimelinePlayTest, PlaysItsStepsOnTheServersAndRecordsEachEpisode) {
    CFaultTimeline timeline(*m_sim);
    timeline.Play(Parse(R"({"steps":[{"at_ms":0,"server":1,"fault":"silent"},
                                     {"at_ms":0,"server":2,"fault":"slow","slow_ms":700},
                                     {"at_ms":300,"server":1,"fault":"up"},
                                     {"at_ms":300,"server":"all","fault":"cut_path"},
                                     {"at_ms":600,"server":"all","fault":"up"}]})",
                        3));
    // The checks fall in the middle of the 300 ms between two steps, at about 150 and 450 ms, so a
    // timer that is somewhat late does no harm.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(m_sim->Faults(1).silent);
    EXPECT_EQ(m_sim->Faults(2).slowMs, 700);
    EXPECT_FALSE(m_sim->Faults(0).silent);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int s = 0; s < 3; ++s) {
        EXPECT_TRUE(m_sim->Faults(s).cutPath) << s;
        // Server 2 never got an "up" step. Its 700 ms are back at 0 because the cut replaced the
        // slow fault instead of adding to it.
        EXPECT_EQ(m_sim->Faults(s).slowMs, 0) << "each step sets exactly its fault";
    }
    // Polls with a limit of five seconds, so a play that never ends fails the check below instead
    // of hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (timeline.Playing() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(timeline.Playing());
    for (int s = 0; s < 3; ++s) EXPECT_FALSE(m_sim->Faults(s).cutPath) << s;

    const auto episodes = timeline.Episodes();
    ASSERT_EQ(episodes.size(), 5u);  // silent, slow, and the cut on each server
    EXPECT_EQ(episodes[0].server, 1);
    EXPECT_EQ(episodes[0].fault, TimelineFault::silent);
    // The fault is on from 0 to 300 ms. Asking for 250 leaves 50 ms for a late start.
    EXPECT_GE(episodes[0].offMs - episodes[0].onMs, 250);
    EXPECT_EQ(episodes[1].fault, TimelineFault::slow);
    EXPECT_LE(episodes[1].offMs, episodes[2].onMs + 50) << "the cut replaced the slow server's fault";
    // An episode that is still open has an end time of 0, so a value above 0 shows that it was
    // closed.
    for (const TimelineEpisode& e : episodes) EXPECT_GT(e.offMs, 0) << TimelineFaultName(e.fault);
}

TEST_F(TimelinePlayTest, ControlRoutesPlayAStoppableTimeline) {
    httplib::Client ctl("127.0.0.1", m_sim->ControlPort());
    auto bad =
        ctl.Post("/timeline", R"({"steps":[{"at_ms":0,"server":9,"fault":"down"}]})", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);

    auto res = ctl.Post(
        "/timeline",
        R"({"cycle":{"seed":3,"period_ms":100,"fault_ms":60000,"duration_ms":600000,"faults":["stall_body"]}})",
        "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // The answer carries the steps made from the cycle, not the cycle as it was sent.
    EXPECT_EQ(ParseJson(res->body)["steps"][0]["fault"].asString(), "stall_body");
    // With a step each 100 ms, three steps take the three servers well before 450 ms. Faults last
    // 60 seconds, so none is freed and later steps find no server to take.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    ASSERT_TRUE(ctl.Post("/timeline/stop", "", "application/json"));
    const Json::Value state = ParseJson(ctl.Get("/timeline")->body);
    EXPECT_FALSE(state["playing"].asBool());
    ASSERT_EQ(state["episodes"].size(), 3u) << "one server a step until every server is taken";
    int stalled = 0;
    for (int s = 0; s < 3; ++s) stalled += m_sim->Faults(s).stallBody ? 1 : 0;
    EXPECT_EQ(stalled, 3) << "a stopped play leaves the switches as they are";
    // Stopping does not close an episode: the fault is still on, so its end stays 0.
    EXPECT_EQ(state["episodes"][0]["off_ms"].asInt64(), 0);
}

}  // namespace
}  // namespace kylsim::test
