// What the host's figures count for one exchange against a scripted server on loopback:
// each way an exchange can fail lands in its own kind, a good one moves the last good
// exchange, and the registration a log-in's reply sends is counted on its own.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ScriptedHttpServer.h"
#include "tests/webclient/WebServiceTestClient.h"

namespace {

// A loopback port nothing listens on.
uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

ScriptedReply Cut(const std::string& body, long after) {
    ScriptedReply r = ScriptedReply::Status(200, body);
    r.cutAfter = after;
    return r;
}

ScriptedReply Closed(const std::string& raw) {
    ScriptedReply r = ScriptedReply::Raw(raw);
    r.close = true;
    return r;
}

ScriptedReply Reset() {
    ScriptedReply r;
    r.reset = true;
    return r;
}

ScriptedReply Delayed(int ms) {
    ScriptedReply r = ScriptedReply::Status(200, R"({"success":1})");
    r.delayMs = ms;
    return r;
}

struct FailureCase {
    const char* name;
    std::vector<ScriptedReply> script;  // empty: no server at all
    EXCHANGEFAILURE kind;               // none: a good exchange
};

TEST(ExchangeMetricsTest, EachOutcomeCountsAsItsKind) {
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    const FailureCase cases[] = {
        {"answered", {ScriptedReply::Status(200, R"({"success":1})")}, EXCHANGEFAILURE::none},
        {"not JSON", {ScriptedReply::Status(200, "<html>busy</html>")}, EXCHANGEFAILURE::parse},
        {"empty body", {ScriptedReply::Status(200, "")}, EXCHANGEFAILURE::parse},
        {"refused by the server",
         {ScriptedReply::Status(200, R"({"success":0,"errcode":7})")},
         EXCHANGEFAILURE::serverError},
        {"server error status", {ScriptedReply::Status(500, "oops")}, EXCHANGEFAILURE::httpStatus},
        {"not found", {ScriptedReply::Status(404, "")}, EXCHANGEFAILURE::httpStatus},
        {"answered after a 100 Continue",
         {ScriptedReply::Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n"
                             R"({"success":1})")},
         EXCHANGEFAILURE::none},
        {"reset", {Reset()}, EXCHANGEFAILURE::broken},
        {"body cut short", {Cut(R"({"success":1,"pad":"xxxxxxxxxxxxxxxx"})", 60)}, EXCHANGEFAILURE::broken},
        {"headers only, then closed", {Closed(header)}, EXCHANGEFAILURE::broken},
        {"headers only, then silence", {ScriptedReply::Raw(header)}, EXCHANGEFAILURE::timeout},
        {"no answer within the time-out", {Delayed(3000)}, EXCHANGEFAILURE::timeout},
        {"nothing listening", {}, EXCHANGEFAILURE::refused},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server;
        KYLHOSTCONNINFO info;
        info.Address = "127.0.0.1";
        info.Token = "T";
        info.ClientGUID = "G";
        if (!c.script.empty()) {
            ASSERT_TRUE(server.Start(c.script));
            info.wWebPort = server.Port();
        } else {
            info.wWebPort = ClosedPort();
        }
        KYLHOSTDATA host;
        host.SetConnInfo(info);
        WebServiceTestClient client;
        client.SetReceiveTimeoutMs(300);
        ASSERT_TRUE(client.Initial(&host));
        ASSERT_TRUE(client.Connect());
        client.DoorOperation(1, 2, 3);

        const CHostMetrics& m = *host.Metrics;
        EXPECT_EQ(m.Exchanges(), 1u);
        for (int k = static_cast<int>(EXCHANGEFAILURE::timeout); k < static_cast<int>(EXCHANGEFAILURE::count);
             ++k) {
            const auto kind = static_cast<EXCHANGEFAILURE>(k);
            EXPECT_EQ(m.Failures(kind), kind == c.kind ? 1u : 0u) << ExchangeFailureLabel(kind);
        }
        EXPECT_EQ(m.LastGoodMs() >= 0, c.kind == EXCHANGEFAILURE::none);
        client.Uninitial();
    }
}

TEST(ExchangeMetricsTest, RegistrationInsideALogInReplyIsCountedOnItsOwn) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start([](const std::string& line, int) {
        if (line.find("action=LOGIN") != std::string::npos)
            return ScriptedReply::Status(200, R"({"success":1,"token":"T1"})");
        return ScriptedReply::Status(200, R"({"success":0,"errcode":9})");
    }));
    KYLHOSTCONNINFO info;
    info.Address = "127.0.0.1";
    info.wWebPort = server.Port();
    info.LoginID = "admin";
    info.LoginPW = "secret";
    KYLHOSTDATA host;
    host.SetConnInfo(info);
    WebServiceTestClient client;
    ASSERT_TRUE(client.Initial(&host));
    ASSERT_TRUE(client.Connect());
    client.Login();
    ASSERT_EQ(server.RequestCount(), 2u);

    const CHostMetrics& m = *host.Metrics;
    EXPECT_EQ(m.Exchanges(), 2u);
    EXPECT_EQ(m.Failures(EXCHANGEFAILURE::serverError), 1u) << "the registration";
    EXPECT_GE(m.LastGoodMs(), 0) << "the log-in itself was answered";
    // The figures' labels are the name and GUID, never the log-in.
    std::string name, guid;
    m.GetLabels(name, guid);
    EXPECT_EQ(guid, kyl::GuidToString(info.HostGUID));
    client.Uninitial();
}

}  // namespace
