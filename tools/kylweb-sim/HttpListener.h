#pragma once
// The HTTP library's server with the settings long polls need: no Nagle delay, no
// keep-alive request limit, a listen backlog that survives many clients reconnecting at
// once, and idle keep-alive connections that sleep in one poll until their next request.
#include <httplib.h>

#include <atomic>

namespace kylsim {

class CHttpListener : public httplib::Server {
public:
    CHttpListener();
    ~CHttpListener() override;
    // Binds to address:port (0: any free port) and raises the backlog; returns the port or -1.
    int Bind(const std::string& address, int port, int backlog);
    // Runs the accept loop until Close; returns at once when Close came first.
    void Serve();
    // Ends the accept loop whether or not it has begun, unlike the library's stop(), which
    // does nothing until the loop has marked itself running (a listener stopped right after
    // its thread was started would otherwise accept forever). The socket is shut down here
    // and closed only by the destructor, so its descriptor cannot be reused by another
    // socket while the loop may still be about to call accept on it. Safe to call again.
    void Close();
    // True once Serve has returned.
    bool Finished() const { return m_finished; }

private:
    // Serves one connection on a pool thread until it closes, idles past the keep-alive
    // time-out or the listener is closed. Replaces the library's loop, which wakes every
    // idle connection about a hundred times a second to look for its next request: with
    // hundreds of kept-alive image and poll connections that was most of the simulator's
    // CPU.
    bool process_and_close_socket(socket_t sock) override;

    std::atomic<socket_t> m_closedSock{INVALID_SOCKET};
    std::atomic<bool> m_finished{false};
    int m_wakeFd = -1;  // eventfd; readable once Close ran, so idle connections leave at once
};

}  // namespace kylsim
