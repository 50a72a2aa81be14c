#pragma once
// The control port: a small JSON API on loopback through which tests and benchmarks in
// other processes inject logs and status words, set dirty, switch faults and read the
// counters of the simulator (see README.md for the routes).
#include <memory>
#include <thread>

namespace kylsim {

class CSimulator;
class CHttpListener;
class CFaultTimeline;

class CControlServer {
public:
    explicit CControlServer(CSimulator& sim);
    ~CControlServer();
    bool Start(int port);  // always on 127.0.0.1; port 0: any free port
    void Stop();
    int Port() const { return m_port; }

private:
    void Routes();
    CSimulator& m_sim;
    std::unique_ptr<CHttpListener> m_http;
    std::thread m_thread;
    int m_port = -1;
    std::unique_ptr<CFaultTimeline> m_timeline;  // played through the /timeline routes
};

}  // namespace kylsim
