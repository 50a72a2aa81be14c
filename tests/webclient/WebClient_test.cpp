/*
 * Drives the HTTP client against a scripted server on loopback and checks both ends: what the
 * hooks received and which requests the server saw. A request runs in two steps, a send that waits
 * for the reply's status and a receive that reads the body into a buffer shared by successive
 * requests; SendRequest joins the two and reports through the hooks. Retries are visible only as
 * debug lines, so the fixture captures stderr throughout a test. Result 6 is the general failure
 * and 2 a time-out in the send step.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/ScriptedHttpServer.h"
#include "tests/webclient/TransportTestClient.h"
#include "webclient/UrlMask.h"

namespace {

// Initialising this constant registers the environment before main runs, so libcurl is set up
// before the first test creates a client. GoogleTest takes ownership of the object, which must
// therefore not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// An arbitrary non-null value that is compared but not dereferenced; it shows that the hooks get
// back the caller's own tag.
void* const kTag = reinterpret_cast<void*>(0x5eed);

class WebClientTest : public ::testing::Test {
protected:
    void SetUp() override { ::testing::internal::CaptureStderr(); }
    // GoogleTest allows one stderr capture at a time, so a capture left open would break the next
    // test's SetUp. Ending one that TakeLog already ended is just as wrong, hence the flag.
    void TearDown() override {
        if (!m_logTaken) ::testing::internal::GetCapturedStderr();
    }
    // Ends the capture as well as returning its text, so call it once per test and after the last
    // action whose output matters.
    std::string TakeLog() {
        m_logTaken = true;
        return ::testing::internal::GetCapturedStderr();
    }
    // A failed ASSERT leaves this helper but not the test that called it, which then carries on
    // without a connection.
    void ConnectTo(CWebClient& client, ScriptedHttpServer& server) {
        ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    }

    bool m_logTaken = false;
};

// The letters repeat every 26 bytes, so Body(28) ends in "ab". 1024 is not a multiple of 26, so a
// buffer step that is lost or copied twice shifts the pattern and fails the comparison.
std::string Body(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// A 100 block first makes the send step accept the reply; the final status is read later.
ScriptedReply ContinueThen(int code, const std::string& body = {}) {
    // Both status blocks travel in one scripted reply, so together they answer a single GET.
    return ScriptedReply::Raw("HTTP/1.1 100 Continue\r\n\r\n" + ScriptedReply::Status(code, body).raw);
}

TEST_F(WebClientTest, BodiesReachTheHookWhole_BufferGrowsInWholeSteps) {
    struct Case {
        size_t size;
        // The capacity is the smallest multiple of 1024 greater than the size. 1023 bytes and the
        // NUL just fill 1024; 1024 bytes need 1025 and so get 2048.
        size_t capacity;
    };
    // The buffer is always larger than the body so the NUL after it fits.
    const Case cases[] = {{1, 1024}, {1023, 1024}, {1024, 2048}, {1025, 2048}, {2048, 3072}, {3000, 3072}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ScriptedHttpServer server;
        ASSERT_TRUE(server.Start({ScriptedReply::Status(200, Body(c.size))}));
        // A new client for each size, because a buffer grown by an earlier case would keep its
        // capacity and hide the step under test.
        RecordingClient client;
        ConnectTo(client, server);
        EXPECT_TRUE(client.SendRequest("/KylWeb/WebService.srf?a=1", kTag));
        auto calls = client.DataCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].body, Body(c.size));
        EXPECT_EQ(calls[0].length, c.size);
        EXPECT_TRUE(calls[0].nulTerminated);
        EXPECT_EQ(calls[0].capacity, c.capacity);
        EXPECT_EQ(calls[0].url, "/KylWeb/WebService.srf?a=1");
        EXPECT_EQ(calls[0].tag, kTag);
        EXPECT_TRUE(client.ErrorCalls().empty());
        EXPECT_EQ(server.RequestLines(), std::vector<std::string>{"GET /KylWeb/WebService.srf?a=1 HTTP/1.1"});
    }
}

TEST_F(WebClientTest, BufferIsReusedAndNeverShrinks) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({ScriptedReply::Status(200, Body(3000)), ScriptedReply::Status(200, "short")}));
    RecordingClient client;
    ConnectTo(client, server);
    EXPECT_TRUE(client.SendRequest("/big", nullptr));
    EXPECT_TRUE(client.SendRequest("/small", nullptr));
    auto calls = client.DataCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].body, "short");
    // The buffer still holds letters of the 3000-byte body, so the NUL must be written directly
    // behind the five new bytes.
    EXPECT_TRUE(calls[1].nulTerminated);
    EXPECT_EQ(calls[1].capacity, 3072u);
    // Both exchanges went over one kept-alive connection.
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(WebClientTest, EmptyBodyIsSuccessWithoutDataHook) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({ScriptedReply::Status(200)}));
    RecordingClient client;
    ConnectTo(client, server);
    EXPECT_TRUE(client.SendRequest("/empty", nullptr));
    EXPECT_TRUE(client.DataCalls().empty());
    EXPECT_TRUE(client.ErrorCalls().empty());
    // With no body to store, the buffer is not even allocated.
    EXPECT_EQ(client.GetRecvBufferCapacity(), 0u);
}

struct StatusCase {
    const char* name;
    // Replies are used in order and the last one is repeated, so a single entry is enough for the
    // four GETs of "404 read four times".
    std::vector<ScriptedReply> script;
    bool ok;
    int errorResult;   // -1: no error hook
    size_t requests;   // GETs the server saw
    const char* body;  // expected data hook body, nullptr for none
    int notFoundRetryLines;
};

TEST_F(WebClientTest, StatusAndRetryOutcomes) {
    ScriptedReply cutBody = ScriptedReply::Status(200, Body(100));
    // The raw text includes the headers, so taking 50 off the end leaves the headers and the first
    // 50 of 100 body bytes.
    cutBody.cutAfter = static_cast<long>(cutBody.raw.size()) - 50;
    ScriptedReply noReply = ScriptedReply::Status(200, "x");
    // Cuts before the first byte, so the connection closes without even a status line.
    noReply.cutAfter = 0;
    ScriptedReply reset;
    reset.reset = true;
    // A 404 that gets past the send step is requested again up to three times, four GETs in all.
    // If the fourth is a 404 too, the request still returns true and neither hook runs, so a
    // caller cannot tell it from an empty body by the return value.
    const StatusCase cases[] = {
        // The send step itself rejects a 404, so no not-found retry happens.
        {"404 every time", {ScriptedReply::Status(404, "nope")}, false, 6, 1, nullptr, 0},
        {"500", {ScriptedReply::Status(500, "err")}, false, 6, 1, nullptr, 0},
        {"redirect is not followed",
         {ScriptedReply::Raw(
             "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n")},
         false,
         6,
         1,
         nullptr,
         0},
        {"404 read four times", {ContinueThen(404)}, true, -1, 4, nullptr, 3},
        {"404 read three times then 200",
         {ContinueThen(404), ContinueThen(404), ContinueThen(404), ContinueThen(200, "late")},
         true,
         -1,
         4,
         "late",
         3},
        {"100 then 200", {ContinueThen(200, "body")}, true, -1, 1, "body", 0},
        {"100 then 500", {ContinueThen(500)}, false, 6, 1, nullptr, 0},
        {"body cut short", {cutBody}, false, 6, 1, nullptr, 0},
        {"closed without reply", {noReply}, false, 6, 1, nullptr, 0},
        {"connection reset", {reset}, false, 6, 1, nullptr, 0},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server;
        ASSERT_TRUE(server.Start(c.script));
        RecordingClient client;
        ConnectTo(client, server);
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(client.SendRequest("/x?y=1", kTag), c.ok);
        // The capture was restarted after connecting, so this text belongs to the one request. It
        // is opened again straight away because the next case and TearDown both expect a running
        // capture.
        const std::string log = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();

        auto errors = client.ErrorCalls();
        if (c.errorResult < 0) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].result, c.errorResult);
            EXPECT_EQ(errors[0].url, "/x?y=1");
            EXPECT_EQ(errors[0].tag, kTag);
        }
        auto data = client.DataCalls();
        if (c.body) {
            ASSERT_EQ(data.size(), 1u);
            EXPECT_EQ(data[0].body, c.body);
        } else {
            EXPECT_TRUE(data.empty());
        }
        EXPECT_EQ(server.RequestCount(), c.requests);
        // Counting the bare prefix catches a retry with any number; the loop below then checks
        // that each expected number occurs once.
        EXPECT_EQ(CountLines(log, "Recv FileNotFound Retry_"), c.notFoundRetryLines);
        for (int i = 1; i <= c.notFoundRetryLines; ++i)
            EXPECT_EQ(CountLines(log, "Recv FileNotFound Retry_" + std::to_string(i) + "\n"), 1);
    }
}

TEST_F(WebClientTest, NeverConnectedClientFailsWithSix) {
    RecordingClient client;
    int result = -1;
    // Send reports failure through its result and a null pointer and does not call the error hook:
    // the one error counted below comes from SendRequest.
    EXPECT_EQ(client.Send("/a", result, nullptr), nullptr);
    EXPECT_EQ(result, 6);
    // A null request gives 0, not the 6 that a stale pointer gets.
    EXPECT_EQ(client.Recv(nullptr), 0);
    EXPECT_FALSE(client.SendRequest("/a", kTag));
    auto errors = client.ErrorCalls();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].result, 6);
    EXPECT_EQ(CountLines(TakeLog(), "][ERR][CWebClient::SendRequest:"), 1);
}

TEST_F(WebClientTest, TwoTimeoutsInOneSendGiveTwo) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({ScriptedReply::Hold()}));
    RecordingClient client;
    // Short enough to keep the test quick: the server stays silent, so both attempts have to run
    // out this time.
    client.SetReceiveTimeoutMs(200);
    ConnectTo(client, server);
    EXPECT_FALSE(client.SendRequest("/poll?wait_time=10", kTag));
    const std::string log = TakeLog();
    auto errors = client.ErrorCalls();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].result, 2);
    // The first time-out is followed by one more send, and the second ends the request with 2
    // instead of the general 6.
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(CountLines(log, "Send TIMO Retry_1\n"), 1);
    EXPECT_EQ(CountLines(log, "Send TIMO Retry_"), 1);
    EXPECT_EQ(CountLines(log, "Send Fail ErrCode(2)\n"), 1);
}

TEST_F(WebClientTest, PeerSilentMidBodyEndsAsFailure) {
    ScriptedReply stall = ScriptedReply::Status(200, Body(100));
    // Leaves the headers and 10 of the 100 body bytes. Together with hold the connection stays
    // open, so the client has to time out rather than see a close.
    stall.cutAfter = static_cast<long>(stall.raw.size()) - 90;
    stall.hold = true;
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({stall}));
    RecordingClient client;
    client.SetReceiveTimeoutMs(200);
    ConnectTo(client, server);
    EXPECT_FALSE(client.SendRequest("/img", nullptr));
    auto errors = client.ErrorCalls();
    ASSERT_EQ(errors.size(), 1u);
    // A time-out while reading the body is reported as 6, unlike one in the send step, which gives
    // 2; the cause appears only in the log line checked below.
    EXPECT_EQ(errors[0].result, 6);
    EXPECT_TRUE(client.DataCalls().empty());
    EXPECT_EQ(CountLines(TakeLog(), "Recv GetLastError(12002)"), 1);
}

TEST_F(WebClientTest, RecvAfterDisconnectFromAnotherThreadGivesZeroAndReleasesOnce) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({ScriptedReply::Status(200, "data")}));
    RecordingClient client;
    ConnectTo(client, server);
    int result = -1;
    WEBREQUEST* request = client.Send("/a", result, nullptr);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(result, 1);
    // The thread is joined in the same statement, so the disconnect has finished before Recv
    // starts and the result does not depend on timing.
    std::thread([&] { client.Disconnect(); }).join();
    EXPECT_EQ(client.Recv(request), 0);
    // The record is gone: a second Recv of the same pointer is refused without touching it.
    EXPECT_EQ(client.Recv(request), 6);
    EXPECT_TRUE(client.DataCalls().empty());

    // Reconnected, a request sent before a reconnect finds its handle closed.
    ConnectTo(client, server);
    request = client.Send("/b", result, nullptr);
    ASSERT_NE(request, nullptr);
    client.Disconnect();
    ConnectTo(client, server);
    // The new connection does not revive the old request: its record is still known, so Recv gives
    // 0 and releases it.
    EXPECT_EQ(client.Recv(request), 0);
    EXPECT_TRUE(client.SendRequest("/c", nullptr));
    // The single body is that of /c; the replies to /a and /b did not reach the hook.
    ASSERT_EQ(client.DataCalls().size(), 1u);
}

TEST_F(WebClientTest, RequestLeftOpenIsReleasedByTheDestructor) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({ScriptedReply::Status(200, "data")}));
    // Held by pointer so that the client can be destroyed in mid-test with two requests open and
    // the server still running.
    auto client = std::make_unique<RecordingClient>();
    ConnectTo(*client, server);
    int result = -1;
    ASSERT_NE(client->Send("/a", result, nullptr), nullptr);
    ASSERT_NE(client->Send("/b", result, nullptr), nullptr);
    client.reset();  // the sanitizer build reports a leak or a double release here
}

TEST_F(WebClientTest, NestedExchangeFromInsideTheDataHook) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start([](const std::string& line, int) {
        // The inner body is the larger one on purpose: 1500 bytes fit in 2048, 5000 need 5120, so
        // the shared buffer has to grow while the outer hook is still running.
        return ScriptedReply::Status(200, line.find("/outer") != std::string::npos ? Body(1500) : Body(5000));
    }));
    RecordingClient client;
    ConnectTo(client, server);
    bool nested = false;
    // The hook clears m_onData before calling it, so the inner reply does not start another
    // exchange.
    client.m_onData = [&](RecordingClient& c) { nested = c.SendRequest("/inner", nullptr); };
    EXPECT_TRUE(client.SendRequest("/outer", nullptr));
    EXPECT_TRUE(nested);
    auto calls = client.DataCalls();
    ASSERT_EQ(calls.size(), 2u);
    // The outer body comes first because the hook records it before it starts the inner request.
    EXPECT_EQ(calls[0].body, Body(1500));
    EXPECT_EQ(calls[1].body, Body(5000));
}

TEST_F(WebClientTest, SecondThreadRequestsWhileOneIsHeld) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start([](const std::string& line, int) {
        return line.find("/hold") != std::string::npos ? ScriptedReply::Hold()
                                                       : ScriptedReply::Status(200, "quick");
    }));
    RecordingClient client;
    ConnectTo(client, server);
    bool heldOk = true;
    std::thread held([&] { heldOk = client.SendRequest("/hold", nullptr); });
    // Without this wait the second request could go out before /hold and the two would not
    // overlap.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    // Succeeds while the other thread is still waiting for its reply, so waiting in the send step
    // must not block other requests on the same client.
    EXPECT_TRUE(client.SendRequest("/logout", nullptr));
    // The server does not answer /hold, so the disconnect is what lets the other thread return and
    // be joined.
    client.Disconnect();
    held.join();
    EXPECT_FALSE(heldOk);
    auto errors = client.ErrorCalls();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].result, 6);
    EXPECT_EQ(errors[0].url, "/hold");
}

TEST_F(WebClientTest, ConnectAcceptsHostNamesAndAddressesOnly) {
    struct Case {
        const char* host;
        bool ok;
    };
    // The refused texts contain characters that would change the meaning of a URL built from them,
    // such as a path, a user part or a fragment. A colon is accepted in an IPv6 address, with or
    // without brackets, but not as a port suffix: the port is a separate argument.
    const Case cases[] = {
        {"127.0.0.1", true},
        {"localhost", true},
        {"kyl-server.example.com", true},
        {"::1", true},
        {"[::1]", true},
        {"", false},
        {"evil.example/x?", false},
        {"user@127.0.0.1", false},
        {"a b", false},
        {"127.0.0.1:80", false},
        {"host#frag", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        CWebClient client;
        // True does not mean that a server answered: nothing needs to listen on 8080, since
        // connecting only checks and stores the target.
        EXPECT_EQ(client.Connect(c.host, 8080), c.ok);
        EXPECT_EQ(client.IsConnected(), c.ok);
        if (c.ok) {
            EXPECT_EQ(client.GetHostName(), c.host);
        }
    }
}

TEST_F(WebClientTest, RefusedConnectionFailsWithSix) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({ScriptedReply::Status(200, "v")}));
    // Starting a server and stopping it again yields a port that was free a moment ago and now
    // refuses connections. The number is read before the stop, while the server still has it.
    const uint16_t port = server.Port();
    server.Stop();
    RecordingClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));  // nothing is sent before the first request
    EXPECT_FALSE(client.SendRequest("/a", nullptr));
    ASSERT_EQ(client.ErrorCalls().size(), 1u);
    EXPECT_EQ(client.ErrorCalls()[0].result, 6);
}

TEST(MaskSecretsInUrl, HidesPasswordAndTokenValues) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A value is hidden up to the next & or #, and the name keeps its spelling while being matched
    // without regard to case. The name must match as a whole, so mytoken and tokens stay readable,
    // and it must follow the '?', so /token=1/path is untouched. An empty value gets no stars.
    const Case cases[] = {
        {"/KylWeb/WebService.srf?action=1&user=op&password=s3cret&x=1",
         "/KylWeb/WebService.srf?action=1&user=op&password=***&x=1"},
        {"/a?token=ABC-123", "/a?token=***"},
        {"/a?TOKEN=abc&Password=p#frag", "/a?TOKEN=***&Password=***#frag"},
        {"/a?token=&b=2", "/a?token=&b=2"},
        {"/a?mytoken=1&tokens=2", "/a?mytoken=1&tokens=2"},
        {"/token=1/path", "/token=1/path"},
        {"/a", "/a"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSecretsInUrl(c.in), c.out) << c.in;
}

}  // namespace
