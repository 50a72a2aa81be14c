// The copy-data channel between windows and peer processes: records and results both ways,
// the size a tag calls for, stale endpoints and windows that are gone.
#include "platform/CopyDataChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

constexpr uint32_t kTagKyla = 0x4B594C41;  // caller records: 308 bytes
constexpr uint32_t kTagFree = 0x00000007;  // any size

class CopyDataChannel : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kyl-ipc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        setenv("KYLMA_IPC_DIR", (m_dir + "/ipc").c_str(), 1);
        setenv("KYLMA_DEBUG", "0", 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    bool OpenRecorder(kyl::CCopyDataEndpoint& ep, uint32_t hwnd, int64_t answer) {
        return ep.Open(
            hwnd,
            [this, answer](const kyl::COPYDATARECORD& r) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_records.push_back(r);
                return answer;
            },
            [](uint32_t tag) -> int64_t { return tag == kTagKyla ? 308 : -1; });
    }
    std::vector<kyl::COPYDATARECORD> Records() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records;
    }

    std::string m_dir;
    std::mutex m_lock;
    std::vector<kyl::COPYDATARECORD> m_records;  // guarded by m_lock
};

TEST_F(CopyDataChannel, RecordAndResultTravelWhole) {
    kyl::CCopyDataEndpoint ep;
    ASSERT_TRUE(OpenRecorder(ep, 0x1A2B3C, 0x1122334455667788LL));
    EXPECT_EQ(kyl::CopyDataEndpointPath(0x1A2B3C), m_dir + "/ipc/wnd-001a2b3c");
    struct stat st {};
    ASSERT_EQ(::stat((m_dir + "/ipc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::vector<uint8_t> record(308);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i);
    int64_t result = 0;
    EXPECT_EQ(kyl::SendCopyData(0x1A2B3C, 0xCAFE, kTagKyla, record.data(), 308, &result),
              kyl::CopyDataSend::ok);
    EXPECT_EQ(result, 0x1122334455667788LL);
    const auto got = Records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 0xCAFEu);
    EXPECT_EQ(got[0].dwData, kTagKyla);
    EXPECT_EQ(got[0].data, record);
    EXPECT_EQ(got[0].peerPid, getpid());

    // A tag without a fixed size takes any size, an empty record included.
    EXPECT_EQ(kyl::SendCopyData(0x1A2B3C, 1, kTagFree, "abc", 3, &result), kyl::CopyDataSend::ok);
    EXPECT_EQ(kyl::SendCopyData(0x1A2B3C, 1, kTagFree, nullptr, 0, &result), kyl::CopyDataSend::ok);
    EXPECT_EQ(Records().size(), 3u);
    EXPECT_EQ(ep.RefusedCount(), 0u);
}

// A record of the wrong size never reaches the handler; the endpoint answers 0 and stays up.
TEST_F(CopyDataChannel, WrongSizeIsRefusedAndTheEndpointStaysUp) {
    kyl::CCopyDataEndpoint ep;
    ASSERT_TRUE(OpenRecorder(ep, 0x42, 7));
    std::vector<uint8_t> shortRecord(300), record(308);
    int64_t result = -1;
    EXPECT_EQ(kyl::SendCopyData(0x42, 1, kTagKyla, shortRecord.data(), 300, &result), kyl::CopyDataSend::ok);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(ep.RefusedCount(), 1u);
    EXPECT_EQ(kyl::SendCopyData(0x42, 1, kTagKyla, record.data(), 308, &result), kyl::CopyDataSend::ok);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(Records().size(), 1u);
    // Larger than any record: refused before it is sent.
    std::vector<uint8_t> huge(kyl::CCopyDataEndpoint::kMaxRecordBytes + 1);
    EXPECT_EQ(kyl::SendCopyData(0x42, 1, kTagFree, huge.data(), static_cast<uint32_t>(huge.size())),
              kyl::CopyDataSend::failed);
}

// A peer that claims a record of nearly 4 GiB: the endpoint reads the 16 header bytes only,
// ends that connection at once without allocating the claim, and serves the next sender.
TEST_F(CopyDataChannel, AHugeClaimedRecordIsRefusedUnreadAndTheEndpointKeepsServing) {
    kyl::CCopyDataEndpoint ep;
    ASSERT_TRUE(OpenRecorder(ep, 0x43, 9));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = kyl::CopyDataEndpointPath(0x43);
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const uint32_t header[4] = {0x4A, 1, kTagFree, 0xFFFFFFF0u};
    ASSERT_EQ(::send(fd, header, sizeof header, MSG_NOSIGNAL), ssize_t(sizeof header));
    // Closed by the endpoint, not answered: the read sees the end, well within its time-out.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char answer[8];
    EXPECT_EQ(::recv(fd, answer, sizeof answer, 0), 0);
    ::close(fd);
    EXPECT_EQ(ep.RefusedCount(), 1u);
    EXPECT_TRUE(Records().empty());
    int64_t result = 0;
    EXPECT_EQ(kyl::SendCopyData(0x43, 1, kTagFree, "ok", 2, &result), kyl::CopyDataSend::ok);
    EXPECT_EQ(result, 9);
    EXPECT_EQ(Records().size(), 1u);
}

// The frame check from bytes alone, as the endpoint applies it before reading a record.
TEST(CopyDataFrame, HeaderVerdictsComeBeforeAnyRecordIsRead) {
    auto frame = [](uint32_t magic, uint32_t tag, uint32_t cbData, size_t bytes) {
        std::vector<uint8_t> f(16 + bytes, 0xAB);
        const uint32_t h[4] = {magic, 0x1234, tag, cbData};
        std::memcpy(f.data(), h, sizeof h);
        return f;
    };
    const kyl::CCopyDataEndpoint::SizeOf sizeOf = [](uint32_t tag) -> int64_t { return tag == kTagKyla ? 308 : -1; };
    struct CASE {
        const char* name;
        std::vector<uint8_t> bytes;
        kyl::CopyDataFrame verdict;
    } cases[] = {
        {"a whole record", frame(0x4A, kTagKyla, 308, 308), kyl::CopyDataFrame::ok},
        {"any size for a free tag", frame(0x4A, kTagFree, 5, 5), kyl::CopyDataFrame::ok},
        {"a claim of nearly 4 GiB", frame(0x4A, kTagFree, 0xFFFFFFF0u, 0), kyl::CopyDataFrame::tooLarge},
        {"just past the cap", frame(0x4A, kTagFree, kyl::CCopyDataEndpoint::kMaxRecordBytes + 1, 0),
         kyl::CopyDataFrame::tooLarge},
        {"the wrong size for its tag", frame(0x4A, kTagKyla, 300, 300), kyl::CopyDataFrame::wrongSize},
        {"another magic", frame(0x4B, kTagFree, 0, 0), kyl::CopyDataFrame::badMagic},
        {"a header cut short", std::vector<uint8_t>(15, 0), kyl::CopyDataFrame::incomplete},
        {"a record cut short", frame(0x4A, kTagKyla, 308, 307), kyl::CopyDataFrame::incomplete},
    };
    for (const CASE& c : cases) {
        kyl::COPYDATARECORD r;
        EXPECT_EQ(kyl::ParseCopyDataFrame(c.bytes.data(), c.bytes.size(), sizeOf, r), c.verdict) << c.name;
        if (c.verdict == kyl::CopyDataFrame::ok) {
            EXPECT_EQ(r.wParam, 0x1234u) << c.name;
            EXPECT_EQ(r.data.size(), c.bytes.size() - 16) << c.name;
        } else {
            EXPECT_TRUE(r.data.empty()) << c.name;
        }
    }
}

// IsWindow is "the endpoint accepts": a socket file left by a dead process is not a window,
// and opening that handle again replaces the file.
TEST_F(CopyDataChannel, StaleEndpointsAndClosedWindowsAreNoWindows) {
    EXPECT_FALSE(kyl::IsCopyDataWindow(0x77));
    EXPECT_EQ(kyl::SendCopyData(0x77, 0, kTagFree, "x", 1), kyl::CopyDataSend::noEndpoint);
    EXPECT_FALSE(kyl::IsCopyDataWindow(0));

    ::mkdir((m_dir + "/ipc").c_str(), 0700);
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = kyl::CopyDataEndpointPath(0x77);
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);  // the file stays, nobody listens
    }
    EXPECT_FALSE(kyl::IsCopyDataWindow(0x77));

    kyl::CCopyDataEndpoint ep;
    ASSERT_TRUE(OpenRecorder(ep, 0x77, 1));
    EXPECT_TRUE(kyl::IsCopyDataWindow(0x77));
    ep.Close();
    EXPECT_FALSE(kyl::IsCopyDataWindow(0x77));
    EXPECT_FALSE(std::filesystem::exists(kyl::CopyDataEndpointPath(0x77)));
}

}  // namespace
