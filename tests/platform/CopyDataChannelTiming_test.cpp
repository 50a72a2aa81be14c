// A receiver that does not answer holds a sender no longer than the send time-out, and one
// peer that stalls in the middle of its frame does not keep the endpoint from the next.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/CopyDataChannel.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(CopyDataChannelTiming, HungReceiverAndStalledSenderAreBounded) {
    char tmpl[] = "/tmp/kyl-ipc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("KYLMA_IPC_DIR", tmpl, 1);
    setenv("KYLMA_DEBUG", "0", 1);

    kyl::CCopyDataEndpoint ep;
    ASSERT_TRUE(ep.Open(
        0x99,
        [](const kyl::COPYDATARECORD& r) -> int64_t {
            if (r.dwData == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            return 5;
        },
        nullptr));

    // The handler takes 2.5 s; the sender gives up after its 1 s.
    auto start = Clock::now();
    EXPECT_EQ(kyl::SendCopyData(0x99, 0, 1, "x", 1), kyl::CopyDataSend::timeout);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1800));

    // A peer that connects and sends half a header: the endpoint drops it after its read
    // time-out and answers the next sender.
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));  // the slow handler is done
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = kyl::CopyDataEndpointPath(0x99);
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, "\x4A\0\0\0", 4, MSG_NOSIGNAL), 4);
    int64_t result = 0;
    start = Clock::now();
    EXPECT_EQ(kyl::SendCopyData(0x99, 0, 2, "y", 1, &result, 3000), kyl::CopyDataSend::ok);
    EXPECT_EQ(result, 5);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    ::close(fd);
    ep.Close();
    std::filesystem::remove_all(tmpl);
}

}  // namespace
