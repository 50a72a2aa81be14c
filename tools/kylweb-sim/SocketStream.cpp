#include "tools/kylweb-sim/SocketStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kylsim {
namespace {

// poll() for one event, restarted after signals; > 0 when the event came.
int PollFor(socket_t sock, short events, int timeoutMs) {
    pollfd p{sock, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n;
}

void Describe(const sockaddr_storage& ss, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (ss.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

}  // namespace

CSocketStream::CSocketStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
    : m_sock(sock), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs) {}

bool CSocketStream::is_readable() const {
    return HasBuffered() || PollFor(m_sock, POLLIN, m_readTimeoutMs) > 0;
}

bool CSocketStream::is_writable() const {
    if (PollFor(m_sock, POLLOUT, m_writeTimeoutMs) <= 0) return false;
    // A peer that has closed its side is readable with nothing to read: writing to it
    // would only fail later, so the reply is given up now, as the library does.
    if (PollFor(m_sock, POLLIN, 0) == 0) return true;
    char byte;
    return ::recv(m_sock, &byte, 1, MSG_PEEK) > 0;
}

ssize_t CSocketStream::read(char* ptr, size_t size) {
    if (!HasBuffered()) {
        if (!is_readable()) return -1;
        ssize_t n;
        do {
            n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return n;
        m_readPos = 0;
        m_readEnd = static_cast<size_t>(n);
    }
    size_t take = std::min(size, m_readEnd - m_readPos);
    std::memcpy(ptr, m_buffer.data() + m_readPos, take);
    m_readPos += take;
    return static_cast<ssize_t>(take);
}

ssize_t CSocketStream::write(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
        // MSG_NOSIGNAL: a client that went away must not take the process down with SIGPIPE.
        n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void CSocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&ss), &len) == 0) Describe(ss, ip, port);
}

void CSocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&ss), &len) == 0) Describe(ss, ip, port);
}

}  // namespace kylsim
