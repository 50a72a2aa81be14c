#pragma once
// The HTTP library's server with the settings long polls need: no Nagle delay, no
// keep-alive request limit, and a listen backlog that survives many clients
// reconnecting at once.
#include <httplib.h>

namespace kylsim {

class CHttpListener : public httplib::Server {
 public:
  CHttpListener();
  // Binds to address:port (0: any free port) and raises the backlog; returns the port or -1.
  int Bind(const std::string& address, int port, int backlog);
};

}  // namespace kylsim
