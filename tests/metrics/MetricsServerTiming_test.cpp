// A client that sends its request slowly, or never, is closed after the client time-out,
// and while it waits other scrapes are answered at once: one thread, never held by a peer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "metrics/MetricsServer.h"
#include "tests/support/MetricsScrape.h"

namespace {

using namespace metricstest;
using Clock = std::chrono::steady_clock;

TEST(MetricsServerTimingTest, SlowClientsAreClosedAndDoNotHoldScrapes) {
    CMetricsServer server([] { return std::string("kyl_up 1\n"); }, 1500);
    METRICSLISTEN listen;
    listen.address = "127.0.0.1";
    std::string error;
    ASSERT_TRUE(server.Start(listen, error)) << error;

    // One that connects and says nothing, one that stops half-way through its request line.
    const int silent = Connect(server.Port());
    const int halfway = Connect(server.Port());
    ASSERT_GE(silent, 0);
    ASSERT_GE(halfway, 0);
    ASSERT_EQ(::send(halfway, "GET /met", 8, MSG_NOSIGNAL), 8);

    const auto start = Clock::now();
    EXPECT_EQ(StatusOf(Scrape(server.Port())), 200);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(350))
        << "the scrape waited for the slow clients";

    // Both are closed without an answer, within generous bounds of the 1.5 s time-out.
    for (int fd : {silent, halfway}) {
        const std::string got = ReadAll(fd, 10000);
        EXPECT_EQ(got, "");
        ::close(fd);
    }
    const auto closedAfter = Clock::now() - start;
    EXPECT_GE(closedAfter, std::chrono::milliseconds(1400));
    EXPECT_LT(closedAfter, std::chrono::milliseconds(10000));
    EXPECT_EQ(StatusOf(Scrape(server.Port())), 200);
}

}  // namespace
