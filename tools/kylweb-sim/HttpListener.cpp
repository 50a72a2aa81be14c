#include "tools/kylweb-sim/HttpListener.h"

#include <sys/socket.h>
#include <unistd.h>

namespace kylsim {

CHttpListener::CHttpListener() {
    set_tcp_nodelay(true);
    set_keep_alive_max_count(1000000000);
    set_keep_alive_timeout(5);
    set_read_timeout(30, 0);
    set_write_timeout(10, 0);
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
}

}  // namespace kylsim
