/*
 * Runs a fresh in-process simulator for each test and talks to it over loopback HTTP. SetUp builds
 * the scenario, starts the simulator and then opens a client to server 0, and Call turns a query
 * into a parsed JSON reply. Register has to run before Session, which only joins the token and
 * GUID that Register stored.
 */
#pragma once
// A simulator with one quiet server (no generated events) and a plain HTTP client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "tools/kylweb-sim/Simulator.h"

namespace kylsim::test {

// The parser's error text is dropped, so a caller that must notice malformed JSON has to pass ok.
inline Json::Value ParseJson(const std::string& text, bool* ok = nullptr) {
    Json::Value v;
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    std::string errs;
    bool good = reader->parse(text.data(), text.data() + text.size(), &v, &errs);
    if (ok) *ok = good;
    return v;
}

class SimFixture : public ::testing::Test {
protected:
    // Called from SetUp and not from a constructor, so an override in a derived fixture takes
    // effect.
    virtual Scenario MakeScenario() {
        Scenario sc;
        sc.seed = 7;
        sc.snapshotWidth = 1920;
        sc.snapshotHeight = 1080;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        sc.server.accounts = {{"admin", "secret"}, {"guard", "p@ss&word"}};
        return sc;
    }

    void SetUp() override {
        m_sim = std::make_unique<CSimulator>(MakeScenario());
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        m_http = NewClient(0);
    }

    void TearDown() override {
        // The client goes first, so its kept-alive connection is closed before the simulator is
        // destroyed.
        m_http.reset();
        m_sim.reset();
    }

    std::unique_ptr<httplib::Client> NewClient(int server) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", m_sim->Port(server));
        c->set_connection_timeout(2, 0);
        // Must stay above the longest wait_time a test uses, 10 seconds, or a held poll would end
        // as a transport failure.
        c->set_read_timeout(20, 0);
        c->set_keep_alive(true);
        return c;
    }

    // The reply of one web-service request; success false when the exchange failed.
    Json::Value Call(const std::string& query, httplib::Client* client = nullptr) {
        auto res = (client ? client : m_http.get())->Get(("/KylWeb/WebService.srf?" + query).c_str());
        if (!res) return Json::Value("transport failure");
        EXPECT_EQ(res->status, 200) << query;
        bool ok = false;
        Json::Value v = ParseJson(res->body, &ok);
        EXPECT_TRUE(ok) << res->body;
        return v;
    }

    // Logs in and registers; fills m_token and m_guid.
    void Register(httplib::Client* client = nullptr) {
        Json::Value login = Call("action=LOGIN&username=admin&password=secret", client);
        // A failed ASSERT leaves only Register, not the calling test, which then goes on with the
        // old token and GUID.
        ASSERT_EQ(login["success"].asInt(), 1);
        m_token = login["token"].asString();
        Json::Value reg = Call("action=WEBCLIENT_LOGIN&token=" + m_token + "&module=monitor&login=1", client);
        ASSERT_EQ(reg["success"].asInt(), 1);
        m_guid = reg["client_guid"].asString();
    }

    std::string Session() const { return "token=" + m_token + "&client_guid=" + m_guid + "&module=monitor"; }

    std::unique_ptr<CSimulator> m_sim;
    std::unique_ptr<httplib::Client> m_http;
    std::string m_token, m_guid;
};

}  // namespace kylsim::test
