// The scrape server on loopback: GET /metrics gets the text with the exposition's content
// type, anything else 404, an oversized request 431, garbage 400; none of them harms the
// next scrape.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "metrics/MetricsServer.h"
#include "tests/support/MetricsScrape.h"

namespace {

using namespace metricstest;

class MetricsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        METRICSLISTEN listen;
        listen.address = "127.0.0.1";
        std::string error;
        ASSERT_TRUE(m_server.Start(listen, error)) << error;
        ASSERT_NE(m_server.Port(), 0);
    }

    std::atomic<int> m_renders{0};
    CMetricsServer m_server{[this] {
        ++m_renders;
        return std::string("# HELP kyl_up Up.\n# TYPE kyl_up gauge\nkyl_up 1\n");
    }};
};

TEST_F(MetricsServerTest, ServesMetricsAndRefusesEverythingElse) {
    const std::string ok = Scrape(m_server.Port());
    EXPECT_EQ(StatusOf(ok), 200) << ok;
    EXPECT_NE(ok.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos)
        << ok;
    const std::string body = "# HELP kyl_up Up.\n# TYPE kyl_up gauge\nkyl_up 1\n";
    EXPECT_NE(ok.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
        << ok;
    EXPECT_EQ(BodyOf(ok), body);

    struct Case {
        const char* request;
        int status;
    };
    const Case cases[] = {
        {"GET /metrics?name[]=x HTTP/1.1\r\n\r\n", 200},  // a query string does not change the path
        {"GET /metrics HTTP/1.0\n\n", 200},               // bare line feeds
        {"GET / HTTP/1.1\r\n\r\n", 404},
        {"GET /metrics/ HTTP/1.1\r\n\r\n", 404},
        {"GET /METRICS HTTP/1.1\r\n\r\n", 404},
        {"GET /metricsx HTTP/1.1\r\n\r\n", 404},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404},
        {"HEAD /metrics HTTP/1.1\r\n\r\n", 404},
        {"GET /../etc/passwd HTTP/1.1\r\n\r\n", 404},
        {"GET /metrics\r\n\r\n", 400},
        {"GET /metrics SPDY/3\r\n\r\n", 400},
        {"\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", 400},  // TLS on a plain port
    };
    for (const Case& c : cases) {
        const int before = m_renders.load();
        const std::string answer = Exchange(m_server.Port(), c.request);
        EXPECT_EQ(StatusOf(answer), c.status) << c.request << "\n" << answer;
        // Only a scrape renders: a stray request costs the sessions nothing.
        EXPECT_EQ(m_renders.load() - before, c.status == 200 ? 1 : 0) << c.request;
    }
    EXPECT_EQ(m_server.Scrapes(), 3u);
}

TEST_F(MetricsServerTest, OversizedRequestGets431AndTheServerGoesOn) {
    // Headers that never end, past the bound: answered and closed, not buffered on.
    std::string huge = "GET /metrics HTTP/1.1\r\nX-Fill: ";
    huge.append(CMetricsServer::kMaxRequestBytes * 4, 'a');
    const std::string answer = Exchange(m_server.Port(), huge);
    EXPECT_EQ(StatusOf(answer), 431) << answer.substr(0, 200);

    // A request just inside the bound is still served.
    std::string fits = "GET /metrics HTTP/1.1\r\nX-Fill: ";
    fits.append(CMetricsServer::kMaxRequestBytes - fits.size() - 4, 'b');
    fits += "\r\n\r\n";
    ASSERT_EQ(fits.size(), CMetricsServer::kMaxRequestBytes);
    EXPECT_EQ(StatusOf(Exchange(m_server.Port(), fits)), 200);
    EXPECT_EQ(StatusOf(Scrape(m_server.Port())), 200);
}

TEST_F(MetricsServerTest, ClientsPastTheLimitAreClosedAndScrapesGoOn) {
    int idle[CMetricsServer::kMaxClients + 4];
    for (int& fd : idle) fd = Connect(m_server.Port());
    // The surplus connections are closed at once; the ones within the limit stay open.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int closed = 0;
    for (int fd : idle) {
        ASSERT_GE(fd, 0);
        char c;
        if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closed;
    }
    EXPECT_EQ(closed, 4);
    for (int fd : idle) ::close(fd);
    // Once they are gone a scrape is served again.
    std::string answer;
    for (int i = 0; i < 50 && StatusOf(answer) != 200; ++i) answer = Scrape(m_server.Port());
    EXPECT_EQ(StatusOf(answer), 200);
}

TEST(MetricsServerStopTest, StopEndsTheThreadAndFreesThePort) {
    CMetricsServer server([] { return std::string(); });
    METRICSLISTEN listen;
    listen.address = "127.0.0.1";
    std::string error;
    ASSERT_TRUE(server.Start(listen, error)) << error;
    const uint16_t port = server.Port();
    const int open = Connect(port);  // a client still connected does not hold the stop
    server.Stop();
    EXPECT_EQ(server.Port(), 0);
    EXPECT_LT(Connect(port), 0);
    if (open >= 0) ::close(open);

    // A busy port is reported, not ignored.
    CMetricsServer first([] { return std::string(); });
    ASSERT_TRUE(first.Start(listen, error)) << error;
    CMetricsServer second([] { return std::string(); });
    listen.port = first.Port();
    EXPECT_FALSE(second.Start(listen, error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:"), std::string::npos) << error;
}

}  // namespace
