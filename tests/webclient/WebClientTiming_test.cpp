#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/ScriptedHttpServer.h"
#include "tests/webclient/TransportTestClient.h"

namespace {

using Clock = std::chrono::steady_clock;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Closing the program disconnects every host; a held long poll must not delay that by its hold.
TEST(WebClientTiming, DisconnectEndsAHeldRequestAtOnce) {
    ::testing::internal::CaptureStderr();
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start([](const std::string& line, int) {
        return line.find("wait_time") != std::string::npos ? ScriptedReply::Hold()
                                                           : ScriptedReply::Status(200, "ok");
    }));
    RecordingClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    bool ok = true;
    std::thread poller([&] { ok = client.SendRequest("/KylWeb/WebService.srf?wait_time=10", nullptr); });
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the poll is inside its wait

    const auto start = Clock::now();
    client.Disconnect();
    poller.join();
    const auto elapsed = Clock::now() - start;

    EXPECT_LT(elapsed, std::chrono::milliseconds(500));  // the progress-callback way takes up to 1 s
    EXPECT_FALSE(ok);
    ASSERT_EQ(client.ErrorCalls().size(), 1u);
    EXPECT_EQ(client.ErrorCalls()[0].result, 6);
    EXPECT_TRUE(server.WaitForNoOpenConnections(2000));  // the socket really closed

    // The client works again after reconnecting.
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    EXPECT_TRUE(client.SendRequest("/next", nullptr));
    ::testing::internal::GetCapturedStderr();
}

// A server that sends its headers and half a body and then nothing: the reader holds the
// connection lock for the whole body, and the stop must still not wait for its time-out.
TEST(WebClientTiming, DisconnectEndsARequestStalledInItsBody) {
    ::testing::internal::CaptureStderr();
    ScriptedHttpServer server;
    ScriptedReply stalled =
        ScriptedReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"success\":1,");
    stalled.hold = true;
    ASSERT_TRUE(server.Start({stalled}));
    RecordingClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    bool ok = true;
    std::thread reader([&] { ok = client.SendRequest("/KylWeb/WebService.srf?wait_time=10", nullptr); });
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader is inside the body

    for (const char* how : {"CancelRequests", "Disconnect"}) {
        SCOPED_TRACE(how);
        const auto start = Clock::now();
        if (std::string(how) == "CancelRequests")
            client.CancelRequests();
        else
            client.Disconnect();
        if (reader.joinable()) reader.join();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_FALSE(ok);
        ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
        ok = true;
        reader = std::thread([&] { ok = client.SendRequest("/again", nullptr); });
        ASSERT_TRUE(server.WaitForRequests(2 + (std::string(how) == "Disconnect"), 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    client.Disconnect();
    reader.join();
    ::testing::internal::GetCapturedStderr();
}

// The limits a log-out uses: its own short time-out, one send, no retry.
TEST(WebClientTiming, RequestLimitsShortenTheTimeoutAndDropTheRetry) {
    ::testing::internal::CaptureStderr();
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({ScriptedReply::Hold()}));
    RecordingClient client;
    client.SetReceiveTimeoutMs(60000);
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    WEBREQUESTLIMITS limits;
    limits.receiveTimeoutMs = 300;
    limits.retryTimeout = false;
    const auto start = Clock::now();
    EXPECT_FALSE(client.SendRequest("/logout", nullptr, limits));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
    EXPECT_EQ(server.RequestCount(), 1u) << "a time-out with retryTimeout off is not sent again";
    ASSERT_EQ(client.ErrorCalls().size(), 1u);
    EXPECT_EQ(client.ErrorCalls()[0].result, CWebClient::kResultTimeout);
    client.Disconnect();
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
