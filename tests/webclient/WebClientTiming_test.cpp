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

}  // namespace
