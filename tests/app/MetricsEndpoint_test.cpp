// The program's [Metrics] setting: off by default, served on loopback when set, and an
// address off this machine refused (with the reason on standard error) unless AllowRemote=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/MetricsEndpoint.h"
#include "tests/support/MetricsScrape.h"

namespace {

using namespace metricstest;

// Gives each test its own folder and ini path. The file itself is not created, so a test can start
// without one.
class MetricsEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kyl-metrics-endpoint-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_ini = m_dir + "/KylMgrAssistant.ini";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw when the removal fails.
        std::filesystem::remove_all(m_dir, ec);
    }
    void WriteIni(const std::string& text) { std::ofstream(m_ini) << text; }

    std::string m_dir;
    std::string m_ini;
};

// Start returns false both when metrics are off and when the address is refused; only the message
// tells the two apart.
TEST_F(MetricsEndpointTest, OffUnlessSetAndRefusedOffThisMachine) {
    struct Case {
        const char* name;
        const char* ini;  // null: no file
        const char* messageHas;
    };
    const Case cases[] = {
        {"no file", nullptr, ""},
        {"no section", "[Connection]\nHoldGraceMs=5000\n", ""},
        {"empty listen", "[Metrics]\nListen=\n", ""},
        {"all interfaces", "[Metrics]\nListen=0.0.0.0:9464\n", "set AllowRemote=1 in [Metrics]"},
        {"another machine's address", "[Metrics]\nListen=192.168.1.10:9464\nAllowRemote=0\n",
         "not a loopback address"},
        {"a name", "[Metrics]\nListen=localhost:9464\n", "not ADDRESS:PORT"},
    };
    for (const Case& c : cases) {
        // Removes the file of the row before, so that a row with a null ini really runs without
        // one.
        std::filesystem::remove(m_ini);
        if (c.ini) WriteIni(c.ini);
        CMetricsEndpoint endpoint;
        std::string message;
        EXPECT_FALSE(endpoint.Start(m_ini, message)) << c.name;
        EXPECT_FALSE(endpoint.IsServing()) << c.name;
        // An empty messageHas demands silence, as metrics that are simply off are no error. A
        // refusal must give its reason and name the ini file to edit.
        if (*c.messageHas) {
            EXPECT_NE(message.find(c.messageHas), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(m_ini), std::string::npos) << "names the file: " << message;
        } else {
            EXPECT_EQ(message, "") << c.name;
        }
    }
}

TEST_F(MetricsEndpointTest, ServesOnLoopback) {
    // Section and key are in lower case with spaces around the equals sign, and must still be
    // recognised. Port 0 lets the system choose a free port, so the test cannot collide with one
    // in use.
    WriteIni("[metrics]\nlisten = 127.0.0.1:0\n");
    CMetricsEndpoint endpoint;
    std::string message;
    ASSERT_TRUE(endpoint.Start(m_ini, message)) << message;
    // Port() gives the port actually bound, not the 0 from the file. It is copied here because it
    // returns 0 after Stop, while the last check still needs the number.
    const auto port = static_cast<uint16_t>(endpoint.Port());
    ASSERT_NE(port, 0);
    const std::string answer = Scrape(port);
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_NE(BodyOf(answer).find("# TYPE kylmgr_hosts gauge\n"), std::string::npos);
    endpoint.Stop();
    EXPECT_FALSE(endpoint.IsServing());
    EXPECT_EQ(endpoint.Port(), 0u);
    // A negative result means that the connection failed, so nothing listens on the port any more.
    EXPECT_LT(Connect(port), 0) << "the port is given back";
}

}  // namespace
