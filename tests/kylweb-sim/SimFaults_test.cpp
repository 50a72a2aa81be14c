// Each fault switch, and the control port that switches them from another process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "tests/kylweb-sim/SimFixture.h"

namespace kylsim::test {
namespace {

using Clock = std::chrono::steady_clock;

class FaultTest : public SimFixture {
protected:
    Scenario MakeScenario() override {
        Scenario sc = SimFixture::MakeScenario();
        sc.servers = 2;
        sc.controlPort = 0;
        return sc;
    }
    httplib::Result Raw(const std::string& query) {
        auto c = NewClient(0);
        return c->Get(("/KylWeb/WebService.srf?" + query).c_str());
    }
};

TEST_F(FaultTest, RefuseLoginAndHttpStatus) {
    FaultSettings f;
    f.refuseLogin = true;
    m_sim->SetFaults(0, f);
    Json::Value v = Call("action=LOGIN&username=admin&password=secret");
    EXPECT_EQ(v["success"].asInt(), 0);
    EXPECT_EQ(v["errcode"].asInt(), -1);

    for (int status : {404, 500}) {
        f = FaultSettings{};
        f.httpStatus = status;
        m_sim->SetFaults(0, f);
        auto res = Raw("action=LOGIN&username=admin&password=secret");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
    }
    // The other server is unaffected, and clearing the switch restores this one.
    auto other = NewClient(1);
    EXPECT_EQ(Call("action=LOGIN&username=admin&password=secret", other.get())["success"].asInt(), 1);
    m_sim->SetFaults(0, FaultSettings{});
    EXPECT_EQ(Call("action=LOGIN&username=admin&password=secret")["success"].asInt(), 1);
}

TEST_F(FaultTest, SlowReplies) {
    FaultSettings f;
    f.delayMs = 700;
    m_sim->SetFaults(0, f);
    auto t0 = Clock::now();
    auto res = Raw("action=LOGIN&username=admin&password=secret");
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_GE(s, 0.65);
    EXPECT_LT(s, 5.0);
}

TEST_F(FaultTest, CutBodyResetAndDownFailTheTransfer) {
    Register();
    struct Case {
        const char* name;
        FaultSettings f;
    };
    FaultSettings cut, reset, down;
    cut.cutBody = true;
    reset.resetConnection = true;
    down.down = true;
    const Case cases[] = {{"cut", cut}, {"reset", reset}, {"down", down}};
    for (const auto& c : cases) {
        m_sim->SetFaults(0, c.f);
        auto res = Raw("action=GET_ALL_DEVICES&" + Session());
        EXPECT_FALSE(res) << c.name << ": the client must see a failed transfer";
        auto img = NewClient(0)->Get(
            ("/KylWeb/bin/GetImage.srf?From=Photo&token=" + m_token + "&Filename=ch_100.jpg").c_str());
        EXPECT_FALSE(img) << c.name;
        m_sim->SetFaults(0, FaultSettings{});
    }
    // Back up on the same port with the same state: the old session still works.
    int port = m_sim->Port(0);
    Json::Value v = Call("action=GET_ALL_DEVICES&" + Session(), NewClient(0).get());
    EXPECT_EQ(v["success"].asInt(), 1);
    EXPECT_EQ(m_sim->Port(0), port);
}

TEST_F(FaultTest, DownEndsHeldPollsAndRefusesConnections) {
    Register();
    auto held = std::async(std::launch::async, [&] {
        auto c = NewClient(0);
        return c->Get(
            ("/KylWeb/WebService.srf?action=GET_UPDATED_DEVICE_STATUS&wait_time=10&" + Session()).c_str());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = Clock::now();
    FaultSettings down;
    down.down = true;
    m_sim->SetFaults(0, down);
    EXPECT_FALSE(held.get());
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 3.0);
    httplib::Client c("127.0.0.1", m_sim->Port(0));
    c.set_connection_timeout(1, 0);
    auto res = c.Get("/KylWeb/WebService.srf?action=LOGIN&username=admin&password=secret");
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::Connection);
    m_sim->SetFaults(0, FaultSettings{});
    EXPECT_EQ(Call("action=LOGIN&username=admin&password=secret", NewClient(0).get())["success"].asInt(), 1);
}

TEST_F(FaultTest, MalformedJsonAndWrongTypes) {
    Register();
    FaultSettings f;
    f.malformedJson = true;
    m_sim->SetFaults(0, f);
    auto res = Raw("action=GET_ALL_DEVICES&" + Session());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    bool ok = true;
    ParseJson(res->body, &ok);
    EXPECT_FALSE(ok);

    m_sim->InjectLog(0, LogCategory::access, R"({"log_door":"Gate"})");
    f = FaultSettings{};
    f.wrongTypes = true;
    m_sim->SetFaults(0, f);
    Json::Value v =
        Call("action=GET_LOGS&max_log=10&wait_time=0&a_logid=0&am_logid=0&e_logid=0&l_logid=0&i_logid=0&" +
             Session());
    EXPECT_EQ(v["success"].asInt(), 1) << "the envelope keeps its types";
    ASSERT_EQ(v["access_log"].size(), 1u);
    EXPECT_TRUE(v["access_log"][0]["log_id"].isString());
    EXPECT_TRUE(v["access_log"][0]["log_door"].isNumeric());
    Json::Value d = Call("action=GET_ALL_DEVICES&" + Session());
    EXPECT_TRUE(d["ctrl"][0]["ctrl_id"].isString());
    EXPECT_TRUE(d["ctrl"][0]["ctrl_status"][0].isNumeric());
}

TEST_F(FaultTest, ControlPortSwitchesFaultsInjectsAndReports) {
    ASSERT_GT(m_sim->ControlPort(), 0);
    httplib::Client ctl("127.0.0.1", m_sim->ControlPort());
    ctl.set_read_timeout(5, 0);
    auto servers = ctl.Get("/servers");
    ASSERT_TRUE(servers);
    Json::Value list = ParseJson(servers->body);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["port"].asInt(), m_sim->Port(1));

    auto r = ctl.Post("/servers/0/faults", R"({"http_status":500,"delay_ms":10})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(m_sim->Faults(0).httpStatus, 500);
    EXPECT_EQ(m_sim->Faults(0).delayMs, 10);
    r = ctl.Post("/servers/0/faults", R"({"http_status":0})", "application/json");
    EXPECT_EQ(m_sim->Faults(0).delayMs, 10) << "unnamed switches stay as they were";
    r = ctl.Post("/servers/0/faults", R"({"clear":true})", "application/json");
    EXPECT_EQ(m_sim->Faults(0).delayMs, 0);
    for (const char* bad : {R"({"down":1})", R"({"nonsense":true})", "not json"}) {
        r = ctl.Post("/servers/0/faults", bad, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
    }
    EXPECT_EQ(ctl.Post("/servers/9/dirty", "", "application/json")->status, 404);

    Register();
    r = ctl.Post("/servers/0/logs", R"({"category":"lpr","log":{"v_plateno":"KYL-0001"}})",
                 "application/json");
    ASSERT_TRUE(r);
    Json::Value injected = ParseJson(r->body);
    int id = injected["log_id"].asInt();
    EXPECT_EQ(id, 1);
    EXPECT_GT(injected["created_ms"].asInt64(), 0);
    r = ctl.Post("/servers/0/status", R"({"kind":"door","id":1,"sub_id":2,"status":["FORCED_OPEN"]})",
                 "application/json");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(
        ctl.Post("/servers/0/status", R"({"kind":"door","id":42,"sub_id":2,"status":[]})", "application/json")
            ->status,
        404);

    Json::Value v =
        Call("action=GET_LOGS&max_log=10&wait_time=0&a_logid=0&am_logid=0&e_logid=0&l_logid=0&i_logid=0&" +
             Session());
    EXPECT_EQ(v["lpr_log"][0]["v_plateno"].asString(), "KYL-0001");
    Call("action=DOOR_OPERATION&ctrl_id=1&dr_id=2&operation=CLEAR_FORCED_OPEN&" + Session());

    Json::Value counters = ParseJson(ctl.Get("/servers/0/counters")->body);
    EXPECT_EQ(counters["logins"].asInt(), 1);
    EXPECT_EQ(counters["requests"]["GET_LOGS"].asInt(), 1);
    EXPECT_EQ(counters["last_log_id"]["lpr"].asInt(), 1);
    Json::Value ops = ParseJson(ctl.Get("/servers/0/operations")->body);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]["args"][2][1].asString(), "CLEAR_FORCED_OPEN");
    Json::Value clients = ParseJson(ctl.Get("/servers/0/clients")->body);
    ASSERT_EQ(clients.size(), 1u);
    Json::Value served =
        ParseJson(ctl.Get(("/servers/0/served?category=lpr&client=" + clients[0].asString()).c_str())->body);
    EXPECT_EQ(served["ids"], ParseJson("[1]"));
    Json::Value created = ParseJson(ctl.Get("/servers/0/created?category=lpr")->body);
    EXPECT_EQ(created["created_ms"][0].asInt64(), injected["created_ms"].asInt64());
}

// Switching "down" before the first request (the listen loop may not have begun yet),
// flipping it back and forth, and stopping at once must neither hang nor leave the port
// listening. Repeated, because the window is a thread start-up.
TEST(FaultRaceTest, DownRightAfterStartThenStop) {
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread watchdog([&done] {
        if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            std::fprintf(stderr, "start, down and stop did not finish in 120 s\n");
            std::abort();
        }
    });
    FaultSettings down;
    down.down = true;
    for (int round = 0; round < 300; ++round) {
        Scenario sc;
        sc.seed = 3;
        sc.servers = 2;
        sc.controlPort = round % 2 == 0 ? 0 : -1;  // the control port has the same start-up window
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        CSimulator sim(sc);
        ASSERT_TRUE(sim.Start());
        sim.SetFaults(0, down);
        if (round % 3 == 1) {
            sim.SetFaults(0, FaultSettings{});
            sim.SetFaults(0, down);
        }
        if (round % 3 == 2) sim.SetFaults(0, FaultSettings{});
        if (round % 5 == 0) {
            // A down server refuses connections; one switched back up answers.
            bool isDown = round % 3 != 2;
            httplib::Client c("127.0.0.1", sim.Port(0));
            c.set_connection_timeout(2, 0);
            c.set_read_timeout(5, 0);
            auto res = c.Get("/KylWeb/WebService.srf?action=LOGIN&username=x&password=y");
            EXPECT_EQ(static_cast<bool>(res), !isDown) << "round " << round;
            if (isDown) {
                EXPECT_EQ(res.error(), httplib::Error::Connection) << "round " << round;
            }
        }
        sim.Stop();
    }
    finished.set_value();
    watchdog.join();
}

}  // namespace
}  // namespace kylsim::test
