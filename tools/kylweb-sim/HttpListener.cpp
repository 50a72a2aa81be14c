#include "tools/kylweb-sim/HttpListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "tools/kylweb-sim/SocketStream.h"

namespace kylsim {
namespace {

constexpr time_t kKeepAliveSeconds = 5;
constexpr time_t kReadTimeoutSeconds = 30;
constexpr time_t kWriteTimeoutSeconds = 10;

}  // namespace

CHttpListener::CHttpListener() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    set_tcp_nodelay(true);
    set_keep_alive_max_count(1000000000);
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_read_timeout(kReadTimeoutSeconds, 0);
    set_write_timeout(kWriteTimeoutSeconds, 0);
    set_payload_max_length(64 * 1024);
    // The library's default sets SO_REUSEPORT, which lets a second simulator bind the same
    // port and silently share its connections; a taken port must fail instead.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

CHttpListener::~CHttpListener() {
    // The library's destructor leaves the listening socket open.
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
    sock = m_closedSock.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

int CHttpListener::Bind(const std::string& address, int port, int backlog) {
    int bound = port;
    if (port == 0) {
        bound = bind_to_any_port(address);
        if (bound <= 0) return -1;
    } else if (!bind_to_port(address, port)) {
        return -1;
    }
    // The library listens with a backlog of 5; listening again on the bound socket only
    // raises the queue length.
    socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, backlog);
    return bound;
}

void CHttpListener::Serve() {
    // The loop runs while the socket is valid: after Close it ends at once, and an accept
    // already under way fails on the shut-down socket.
    listen_after_bind();
    // When accept failed for another reason the library has closed the socket but left its
    // number behind; forget it so the destructor does not close a reused descriptor.
    svr_sock_.exchange(INVALID_SOCKET);
    m_finished = true;
}

void CHttpListener::Close() {
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    // Shutting a listening socket down wakes a blocked accept and fails every later one.
    ::shutdown(sock, SHUT_RDWR);
    m_closedSock = sock;
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool CHttpListener::process_and_close_socket(socket_t sock) {
    CSocketStream stream(sock, static_cast<int>(kReadTimeoutSeconds * 1000),
                         static_cast<int>(kWriteTimeoutSeconds * 1000));
    bool ok = false;
    while (svr_sock_ != INVALID_SOCKET) {
        if (!stream.HasBuffered()) {
            // Sleep until the next request arrives, the peer closes or shuts the connection
            // down (which makes it readable), the keep-alive time-out passes, or Close.
            pollfd fds[2] = {{sock, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            int n;
            do {
                n = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, static_cast<int>(kKeepAliveSeconds * 1000));
            } while (n < 0 && errno == EINTR);
            if (n <= 0 || fds[1].revents != 0) break;
        }
        bool closed = false;
        ok = process_request(stream, false, closed, nullptr);
        if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace kylsim
