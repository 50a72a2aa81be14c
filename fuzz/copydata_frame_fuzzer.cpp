// Any bytes as what a peer writes to a copy-data endpoint, through a real loopback socket of
// a private channel folder. Checks: the handler sees a record only for a whole frame with the
// magic whose length is the one its tag calls for (and within the cap), with exactly the
// frame's message parameter, tag and bytes; the sender then reads the handler's result; a
// refused frame never reaches the handler and never hangs the endpoint.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CopyDataChannel.h"

namespace {

constexpr uint32_t kWnd = 0x00F0220F;
constexpr uint32_t kFixedTag = 0x4B594C41;  // a 308-byte record
constexpr uint32_t kAnySizeTag = 0x4C4D4258;
constexpr uint32_t kOtherTagSize = 16;

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int64_t SizeOf(uint32_t tag) {
    if (tag == kFixedTag) return 308;
    if (tag == kAnySizeTag) return -1;
    return kOtherTagSize;
}

struct SEEN {
    std::atomic<int> calls{0};
    kyl::COPYDATARECORD last;  // written by the endpoint's thread before it answers
};

SEEN& Seen() {
    static SEEN s;
    return s;
}

kyl::CCopyDataEndpoint& Endpoint() {
    static kyl::CCopyDataEndpoint* endpoint = [] {
        char dir[] = "/tmp/kyl-copydata-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        ::setenv("KYLMA_IPC_DIR", dir, 1);
        auto* e = new kyl::CCopyDataEndpoint;
        const bool opened = e->Open(
            kWnd,
            [](const kyl::COPYDATARECORD& r) -> int64_t {
                Seen().last = r;
                Seen().calls.fetch_add(1);
                return int64_t(0x5A00000000000000ull) + int64_t(r.data.size());
            },
            &SizeOf);
        if (!opened) std::abort();
        static std::string folder = dir;
        std::atexit([] {
            Endpoint().Close();  // removes the socket file
            ::rmdir(folder.c_str());
        });
        return e;
    }();
    return *endpoint;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;  // the endpoint may drop a bad frame before it is all written
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// What the endpoint answers before it closes; aborts when it never closes.
std::vector<uint8_t> ReadToEnd(int fd) {
    std::vector<uint8_t> got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) std::abort();  // the endpoint hung on this frame
        uint8_t buf[64];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return got;
        got.insert(got.end(), buf, buf + n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyl::CCopyDataEndpoint& endpoint = Endpoint();
    const int before = Seen().calls.load();

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = kyl::CopyDataEndpointPath(kWnd);
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    WriteAll(fd, data, size);
    ::shutdown(fd, SHUT_WR);  // the end of the input is the end of what the peer sends
    const std::vector<uint8_t> answer = ReadToEnd(fd);
    ::close(fd);

    bool whole = size >= 16 && Get32(data) == 0x4A;
    uint32_t length = 0;
    if (whole) {
        length = Get32(data + 12);
        const int64_t wanted = SizeOf(Get32(data + 8));
        whole = length <= kyl::CCopyDataEndpoint::kMaxRecordBytes &&
                (wanted < 0 || wanted == int64_t(length)) && size - 16 >= length;
    }
    const int calls = Seen().calls.load() - before;
    if (calls != (whole ? 1 : 0)) std::abort();
    if (!whole) return 0;
    const kyl::COPYDATARECORD& r = Seen().last;
    if (r.wParam != Get32(data + 4) || r.dwData != Get32(data + 8) || r.data.size() != length ||
        (length > 0 && std::memcmp(r.data.data(), data + 16, length) != 0) || r.peerPid != ::getpid())
        std::abort();
    if (answer.size() != 8) std::abort();
    uint64_t result = 0;
    for (int i = 0; i < 8; ++i) result |= uint64_t(answer[i]) << (8 * i);
    if (result != 0x5A00000000000000ull + length) std::abort();
    (void)endpoint;
    return 0;
}
