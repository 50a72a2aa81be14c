// The running program's metrics, as its settings file's [Metrics] section asks: the host's
// figures and the window thread's longest slice at GET /metrics, in a text promtool accepts;
// an address off this machine without AllowRemote=1 named in its log while it runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/EndToEndTest.h"
#include "tests/support/MetricsScrape.h"

namespace {

using kyltest::Eventually;
using namespace metricstest;

class MetricsEndToEnd : public kyltest::CEndToEndTest {
protected:
    void WriteSettings(const std::string& text) {
        std::filesystem::create_directories(m_dir + "data");
        std::ofstream(m_dir + "data/KylMgrAssistant.ini") << text;
    }
};

TEST_F(MetricsEndToEnd, ServesTheHostsAndTheWindowThread) {
    WriteSettings("[Metrics]\nListen=127.0.0.1:0\n");
    ASSERT_NE(Launch({0}), 0u);
    int port = 0;
    ASSERT_TRUE(Eventually([&] {
        const std::string log = ProgramLog();
        const size_t at = log.find("Metrics served on port ");
        if (at != std::string::npos) port = std::atoi(log.c_str() + at + 23);
        return port > 0;
    })) << ProgramLog();

    const std::string loggedIn = std::string("kylmgr_host_connection_state{host=\"Site 0\",host_guid=\"") +
                                 kHost0 + "\",state=\"logged_in\"} 1\n";
    std::string text;
    // The window thread ticks while the window runs: its longest slice is there (once the
    // first tick is in, which on a busy machine can come after the log-in), and short.
    double slice = 0;
    ASSERT_TRUE(Eventually([&] {
        text = BodyOf(Scrape(static_cast<uint16_t>(port)));
        slice = SumSamples(text, "kylmgr_window_thread_longest_slice_seconds");
        return text.find(loggedIn) != std::string::npos && slice > 0;
    })) << text;
    EXPECT_LT(slice, 10) << text;
    EXPECT_GT(SumSamples(text, "kylmgr_exchanges_total"), 0);
    EXPECT_EQ(text.find("admin"), std::string::npos) << "no log-in in a label";
    if (HavePromtool()) {
        std::string report;
        EXPECT_EQ(PromtoolCheck(text, report), 0) << report << "\n" << text;
    }

    ASSERT_TRUE(Exit());
    EXPECT_LT(Connect(static_cast<uint16_t>(port)), 0) << "the server ends with the program";
    if (!HavePromtool())
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus): the text was not linted";
}

TEST_F(MetricsEndToEnd, AnAddressOffThisMachineNeedsAllowRemote) {
    WriteSettings("[Metrics]\nListen=10.9.8.7:9464\n");
    ASSERT_NE(Launch({0}), 0u) << "the program runs on without metrics";
    EXPECT_TRUE(Eventually([&] { return LogHas("set AllowRemote=1 in [Metrics]"); })) << ProgramLog();
    EXPECT_FALSE(LogHas("Metrics served on port"));
    ASSERT_TRUE(Exit());
}

}  // namespace
