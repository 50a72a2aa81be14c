#include "HttpListener.h"

#include <sys/socket.h>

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

}  // namespace kylsim
