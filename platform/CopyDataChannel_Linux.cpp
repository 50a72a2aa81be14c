/*
 * Implements both ends of a local request and answer exchange over Unix stream sockets, with
 * sending and probing on one side and a listening thread on the other. A send packs header and
 * record into one buffer, writes it and reads back eight bytes, all against a single deadline. On
 * the receiving side, Open binds the socket and starts Run, which hands accepted connections one
 * by one to Serve; that checks the peer, then the header, then reads the record, calls the handler
 * and answers. Sockets are non-blocking, so waiting happens in poll. Close must join the thread
 * before it releases the descriptors the thread polls.
 */
#include "platform/CopyDataChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/DebugLog.h"
#include "platform/ThreadSignalStack.h"

namespace kyl {

namespace {

constexpr uint32_t kFrameMagic = 0x4A;  // WM_COPYDATA
// Four 32-bit fields: magic, wParam, dwData and the record's size, at offsets 0, 4, 8 and 12.
constexpr size_t kHeaderBytes = 16;

using Clock = std::chrono::steady_clock;

// Writes the lowest byte first whatever the machine's byte order, so 0x4A becomes 4A 00 00 00.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Never negative, because poll takes a negative time-out as "wait for ever". Fractions are cut
// off, so 0.6 ms left counts as 0; poll then still reports a descriptor that is ready already.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for fd to be ready for events until the deadline; false on time-out or error.
bool WaitFd(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, RemainingMs(deadline));
        // A hang-up counts as ready: a peer may have closed after writing, and recv must still
        // drain those bytes before it reports the end.
        if (r > 0) return (p.revents & (events | POLLHUP)) != 0 && !(p.revents & (POLLERR | POLLNVAL));
        if (r == 0) return false;
        // After a signal the loop polls again with the time left recomputed, so repeated signals
        // cannot stretch the deadline.
        if (errno != EINTR) return false;
    }
}

bool WriteAll(int fd, const uint8_t* data, size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!WaitFd(fd, POLLOUT, deadline)) return false;
        // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends
        // the process; here send fails with EPIPE instead. It may also take only part of the data,
        // hence the loop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!WaitFd(fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        // The stream ended before size bytes arrived, so the caller gets false and must not use
        // the partly filled buffer.
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing NUL: with Linux's 108-byte sun_path, 107 characters fit
    // and 108 are turned down rather than cut to another name.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A non-blocking connect to the endpoint; -1 when nobody listens there.
int ConnectEndpoint(uint32_t hwnd) {
    sockaddr_un addr;
    if (!MakeAddress(CopyDataEndpointPath(hwnd), addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A Unix socket connects at once or not at all (a full backlog gives EAGAIN).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

const char* CopyDataFrameText(CopyDataFrame verdict) {
    switch (verdict) {
        case CopyDataFrame::ok: return "ok";
        case CopyDataFrame::incomplete: return "a frame cut short";
        case CopyDataFrame::badMagic: return "not a copy-data frame";
        case CopyDataFrame::tooLarge: return "a record larger than any record";
        case CopyDataFrame::wrongSize: return "a record of the wrong size for its tag";
    }
    return "?";
}

CopyDataFrame CheckCopyDataHeader(const uint8_t* header, size_t size, const CCopyDataEndpoint::SizeOf& sizeOf,
                                  COPYDATARECORD& record, uint32_t& cbData) {
    // Zeroed first, so a caller that logs the size after an early verdict prints 0 and not a
    // leftover value.
    cbData = 0;
    if (!header || size < kHeaderBytes) return CopyDataFrame::incomplete;
    if (GetU32(header) != kFrameMagic) return CopyDataFrame::badMagic;
    record.wParam = GetU32(header + 4);
    record.dwData = GetU32(header + 8);
    cbData = GetU32(header + 12);
    // The cap is tested before the tag's own size, so a SizeOf that accepts anything still cannot
    // let a larger record through.
    if (cbData > CCopyDataEndpoint::kMaxRecordBytes) return CopyDataFrame::tooLarge;
    // No SizeOf at all acts like a negative answer: any size up to the cap passes. If the tag
    // calls for 12 bytes, a header claiming 16 gives wrongSize.
    const int64_t wanted = sizeOf ? sizeOf(record.dwData) : -1;
    if (wanted >= 0 && static_cast<int64_t>(cbData) != wanted) return CopyDataFrame::wrongSize;
    return CopyDataFrame::ok;
}

CopyDataFrame ParseCopyDataFrame(const uint8_t* data, size_t size, const CCopyDataEndpoint::SizeOf& sizeOf,
                                 COPYDATARECORD& record) {
    uint32_t cbData = 0;
    const CopyDataFrame verdict = CheckCopyDataHeader(data, size, sizeOf, record, cbData);
    if (verdict != CopyDataFrame::ok) return verdict;
    // The subtraction cannot wrap, since the header check has already proved at least 16 bytes.
    // With size 20 and cbData 8, only 4 bytes follow the header, so the frame is incomplete. Bytes
    // beyond cbData are ignored.
    if (size - kHeaderBytes < cbData) return CopyDataFrame::incomplete;
    record.data.assign(data + kHeaderBytes, data + kHeaderBytes + cbData);
    return CopyDataFrame::ok;
}

std::string CopyDataFolder() {
    std::string folder;
    if (const char* dir = std::getenv("KYLMA_IPC_DIR"); dir && *dir) {
        folder = dir;
    } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        folder = std::string(run) + "/kylma";
    } else {
        folder = "/tmp/kylma-" + std::to_string(::getuid());
    }
    // Each branch above leaves a non-empty string, which back() requires.
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string CopyDataEndpointPath(uint32_t hwnd) {
    char name[16];
    // Zero padding keeps the name at 12 characters, so 0x1A2B gives "wnd-00001a2b"; with its NUL
    // it fits the 16-byte buffer.
    std::snprintf(name, sizeof name, "wnd-%08x", hwnd);
    return CopyDataFolder() + name;
}

CopyDataSend SendCopyData(uint32_t hwnd, uint32_t wParam, uint32_t dwData, const void* data, uint32_t size,
                          int64_t* result, int timeoutMs) {
    if (hwnd == 0 || size > CCopyDataEndpoint::kMaxRecordBytes || (size > 0 && !data))
        return CopyDataSend::failed;
    // One deadline covers both the write and the wait for the answer, so a slow write leaves less
    // time for the reply.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = ConnectEndpoint(hwnd);
    if (fd < 0) return CopyDataSend::noEndpoint;

    std::vector<uint8_t> frame(kHeaderBytes + size);
    PutU32(frame.data(), kFrameMagic);
    PutU32(frame.data() + 4, wParam);
    PutU32(frame.data() + 8, dwData);
    PutU32(frame.data() + 12, size);
    if (size > 0) std::memcpy(frame.data() + kHeaderBytes, data, size);

    CopyDataSend outcome = CopyDataSend::failed;
    uint8_t answer[8];
    if (!WriteAll(fd, frame.data(), frame.size(), deadline)) {
        // The helpers return only false, so the clock tells the causes apart: no time left means
        // timeout, while a peer that hung up early means failed.
        outcome = RemainingMs(deadline) == 0 ? CopyDataSend::timeout : CopyDataSend::failed;
    } else if (!ReadAll(fd, answer, sizeof answer, deadline)) {
        outcome = RemainingMs(deadline) == 0 ? CopyDataSend::timeout : CopyDataSend::failed;
    } else {
        if (result) {
            uint64_t v = 0;
            // The answer arrives lowest byte first, so the loop starts at the highest. Gathering
            // it unsigned lets eight FF bytes come out as -1.
            for (int i = 7; i >= 0; --i) v = v << 8 | answer[i];
            *result = static_cast<int64_t>(v);
        }
        // ok means that an answer came, not that the handler accepted the record: a record of the
        // wrong size for its tag is answered 0 as well.
        outcome = CopyDataSend::ok;
    }
    ::close(fd);
    return outcome;
}

bool IsCopyDataWindow(uint32_t hwnd) {
    if (hwnd == 0) return false;
    // Connecting is the whole test and no frame is sent. The receiving thread sees the stream end
    // before a header and adds one to its refused count.
    const int fd = ConnectEndpoint(hwnd);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

CCopyDataEndpoint::~CCopyDataEndpoint() { Close(); }

bool CCopyDataEndpoint::Open(uint32_t hwnd, Handler handler, SizeOf sizeOf) {
    // Reopening drops the previous endpoint first, even if the checks below then fail.
    Close();
    if (hwnd == 0 || !handler) return false;
    const std::string folder = CopyDataFolder();
    // Only this user may reach the endpoints; an existing folder of another mode is left as
    // it is, the peer check below still holds.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        KYL_ERR("CopyData folder %s: %s", folder.c_str(), std::strerror(errno));
        return false;
    }
    const std::string path = CopyDataEndpointPath(hwnd);
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());  // a window handle repeats from run to run; the old file is stale
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::pipe2(m_wakeFd, O_CLOEXEC) != 0) {
        KYL_ERR("CopyData endpoint %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    ::chmod(path.c_str(), 0600);
    m_handler = std::move(handler);
    m_sizeOf = std::move(sizeOf);
    m_path = path;
    // Handler, path and descriptor are set before the thread starts, because Run uses them without
    // a lock; they also let Close clean up if the thread cannot be created.
    m_listenFd = fd;
    try {
        m_thread = std::thread(&CCopyDataEndpoint::Run, this);
    } catch (const std::system_error&) {
        Close();
        return false;
    }
    return true;
}

// The order matters: wake the thread, join it, then close what it was polling, since a closed
// descriptor number can be reused at once. The join waits for a connection being served, handler
// included. It must not be called from the handler, which would be joining its own thread.
void CCopyDataEndpoint::Close() {
    if (m_thread.joinable()) {
        const char stop = 1;
        if (::write(m_wakeFd[1], &stop, 1) < 0) {
            // The pipe cannot be full: one byte ends the thread's poll.
        }
        m_thread.join();
    }
    for (int& fd : m_wakeFd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(m_path.c_str());
    }
    m_path.clear();
}

void CCopyDataEndpoint::Run() {
    pthread_setname_np(pthread_self(), "CopyData");
    InstallThreadSignalStack();
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop is checked before new connections, so those still queued are not served.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The sender may have gone between poll and accept; the listening socket is non-blocking,
        // so this returns to poll instead of hanging.
        if (fd < 0) continue;
        Serve(fd);
        ::close(fd);
    }
}

void CCopyDataEndpoint::Serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the peer cannot state another uid in its frame.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ++m_refused;
        KYL_ERR("CopyData refused a peer of another user (uid %u)", static_cast<unsigned>(cred.uid));
        return;
    }
    // One sender at a time: a peer that stalls is dropped after the read time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    uint8_t header[kHeaderBytes];
    if (!ReadAll(fd, header, sizeof header, deadline)) {
        ++m_refused;
        return;
    }
    COPYDATARECORD record;
    record.peerPid = cred.pid;
    uint32_t size = 0;
    const CopyDataFrame verdict = CheckCopyDataHeader(header, sizeof header, m_sizeOf, record, size);
    int64_t result = 0;
    if (verdict != CopyDataFrame::ok) {
        ++m_refused;
        KYL_ERR("CopyData refused a frame from pid %d: %s (%u bytes for tag %08X)",
                static_cast<int>(cred.pid), CopyDataFrameText(verdict), size, record.dwData);
        // Neither the bad frame nor a claimed size past the cap is read: the connection just
        // ends, and the endpoint takes the next one.
        if (verdict != CopyDataFrame::wrongSize) return;
        // A record of the wrong size is read and thrown away so that its sender gets the answer 0.
        // The buffer stays within 64 KiB, because a larger claim has already returned above.
        std::vector<uint8_t> skip(size);
        if (!ReadAll(fd, skip.data(), size, deadline)) return;
    } else {
        record.data.resize(size);
        if (size > 0 && !ReadAll(fd, record.data.data(), size, deadline)) {
            ++m_refused;
            return;
        }
        // An exception leaving the thread's function would end the process, so a failing handler
        // costs only this record, answered 0.
        try {
            result = m_handler(record);
        } catch (...) {
            KYL_ERR("CopyData handler failed for tag %08X", record.dwData);
            result = 0;
        }
    }
    uint8_t answer[8];
    for (int i = 0; i < 8; ++i) answer[i] = static_cast<uint8_t>(static_cast<uint64_t>(result) >> (8 * i));
    // The answer gets a fresh deadline, as reading and the handler may have used up the first. A
    // failed write is ignored: the record has been dealt with by then.
    WriteAll(fd, answer, sizeof answer, Clock::now() + std::chrono::milliseconds(kReadTimeoutMs));
}

}  // namespace kyl
