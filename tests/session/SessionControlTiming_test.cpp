// The session-control thread and the bounds on stopping: servers that accept and never
// answer, or stall in the middle of a body, must not hold a stop or a reload.
#include "session/SessionControl.h"

#include <future>

#include "tests/session/SessionTestSupport.h"
#include "tests/support/ScriptedHttpServer.h"

using namespace sessiontest;

namespace {

using Clock = std::chrono::steady_clock;

enum class Hang { silent, stallBody };

// A web service that logs in and lists no device, then hangs every poll and the log-out.
ScriptedReply HungService(const std::string& line, Hang hang) {
    auto has = [&](const char* action) {
        return line.find(std::string("action=") + action + "&") != std::string::npos;
    };
    if (has("LOGIN")) return ScriptedReply::Status(200, R"({"success":1,"token":"tok"})");
    if (has("WEBCLIENT_LOGIN")) return ScriptedReply::Status(200, R"({"success":1,"client_guid":"cg"})");
    if (has("GET_ALL_DEVICES")) return ScriptedReply::Status(200, R"({"success":1})");
    if (hang == Hang::silent) return ScriptedReply::Hold();
    ScriptedReply stalled =
        ScriptedReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n{\"success\":1,");
    stalled.hold = true;
    return stalled;
}

std::string GuidOf(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "2C4E28BA-2FA1-11D2-883F-%012X", i);
    return text;
}

class SessionControlTest : public SessionFixture {
protected:
    int ServerCount() override { return 2; }
    void Tune(kylsim::Scenario& sc) override { sc.server.logRates[0] = 20; }  // access logs

    // A control whose results land in a promise per request.
    CSessionControl::RESULT WaitResult(uint64_t serial, int timeoutMs = 15000) {
        std::unique_lock<std::mutex> lock(m_resultLock);
        m_resultCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_results.count(serial) > 0; });
        return m_results.count(serial) ? m_results[serial] : CSessionControl::RESULT{};
    }
    CSessionControl::ResultFn Sink() {
        return [this](const CSessionControl::RESULT& r) {
            std::lock_guard<std::mutex> lock(m_resultLock);
            m_results[r.serial] = r;
            m_resultCond.notify_all();
        };
    }

    CRecorder m_rec;
    std::mutex m_resultLock;
    std::condition_variable m_resultCond;
    std::map<uint64_t, CSessionControl::RESULT> m_results;  // guarded by m_resultLock
};

// Twenty sessions on hung servers, both long polls held (or stalled half-way through a
// body), and a log-out that gets no answer: stopping them all stays within the log-out
// time-out, not the held-request time-out.
TEST_F(SessionControlTest, StopAllEndsWithinThreeSecondsAgainstHungServers) {
    for (Hang hang : {Hang::silent, Hang::stallBody}) {
        SCOPED_TRACE(hang == Hang::silent ? "silent" : "stall_body");
        ScriptedHttpServer server;
        ASSERT_TRUE(server.Start([hang](const std::string& line, int) { return HungService(line, hang); }));
        std::vector<HostSpec> hosts;
        for (int i = 0; i < 20; ++i)
            hosts.push_back({GuidOf(i), "Hung " + std::to_string(i), "127.0.0.1", server.Port()});
        WriteHostList(hosts);

        CSessionControl control(&m_rec, &m_rec, Sink());
        ASSERT_TRUE(control.Start());
        const auto load = WaitResult(control.PostLoad(HostListPath(), Options()));
        ASSERT_TRUE(load.ok);
        EXPECT_EQ(load.hosts, 20u);
        // Every session is inside its held polls: 20 status and 20 log polls.
        ASSERT_TRUE(WaitFor([&] {
            size_t polls = 0;
            for (const std::string& l : server.RequestLines())
                if (l.find("GET_UPDATED_DEVICE_STATUS") != std::string::npos ||
                    l.find("GET_LOGS") != std::string::npos)
                    ++polls;
            return polls >= 40;
        }));

        const auto start = Clock::now();
        const auto stop = WaitResult(control.PostStopAll());
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(stop.request, CSessionControl::Request::stopAll);
        EXPECT_EQ(stop.hosts, 0u);
        EXPECT_LT(elapsed, std::chrono::seconds(3));
        size_t logouts = 0;
        for (const std::string& l : server.RequestLines())
            if (l.find("action=LOGOUT&") != std::string::npos) ++logouts;
        EXPECT_EQ(logouts, 20u) << "one log-out per session, never retried";
        control.Shutdown();
        server.Stop();
        std::lock_guard<std::mutex> lock(m_resultLock);
        m_results.clear();  // the next control numbers its requests from 1 again
    }
}

// A reload that drops a hung host runs on the control thread: the caller's post returns at
// once, and the two other hosts keep delivering logs while the dropped one logs out.
TEST_F(SessionControlTest, ReloadDroppingASilentHostDoesNotHoldTheOthers) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start([](const std::string& line, int) { return HungService(line, Hang::silent); }));
    const HostSpec a{GuidOf(100), "A", "127.0.0.1", Port(0)}, b{GuidOf(101), "B", "127.0.0.1", Port(1)},
        hung{GuidOf(102), "Hung", "127.0.0.1", server.Port()};
    WriteHostList({a, b, hung});
    CSessionControl control(&m_rec, &m_rec, Sink());
    ASSERT_TRUE(control.Start());
    ASSERT_TRUE(WaitResult(control.PostLoad(HostListPath(), Options())).ok);
    ASSERT_TRUE(WaitFor(
        [&] { return m_rec.Get(a.guid).accessIds.size() > 5 && m_rec.Get(b.guid).accessIds.size() > 5; }));
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount() >= 5; }));  // the hung host is polling

    WriteHostList({a, b});
    const auto postStart = Clock::now();
    const uint64_t reload = control.PostLoad(HostListPath(), Options());
    EXPECT_LT(Clock::now() - postStart, std::chrono::milliseconds(100)) << "posting never waits";
    // The kept hosts restart (a new log-in, a reconnect pause) and deliver again; the dropped
    // host's unanswered log-out costs the reload its time-out, never more.
    const size_t logsA = m_rec.Get(a.guid).accessIds.size(), logsB = m_rec.Get(b.guid).accessIds.size();
    EXPECT_TRUE(WaitFor([&] {
        return m_rec.Get(a.guid).accessIds.size() > logsA + 2 &&
               m_rec.Get(b.guid).accessIds.size() > logsB + 2;
    }));
    const auto result = WaitResult(reload);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.hosts, 2u);
    EXPECT_LT(result.elapsedMs, 3000);
    control.Shutdown();
}

}  // namespace
