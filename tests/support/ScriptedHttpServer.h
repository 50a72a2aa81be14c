#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port 0) for tests: it answers each request from a
// script, can delay, hold, cut or reset a reply, and records the request lines it received.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedReply {
    std::string raw;     // bytes sent as the reply (status line, headers, body)
    int delayMs = 0;     // wait before answering
    bool hold = false;   // after sending raw (up to cutAfter), wait until the peer closes or the server stops
    long cutAfter = -1;  // close after this many bytes of raw (-1: send all)
    bool reset = false;  // abort the connection (RST) instead of answering
    bool close = false;  // close the connection after the reply

    // A complete reply with Content-Length.
    static ScriptedReply Status(int code, const std::string& body = {});
    static ScriptedReply Raw(std::string bytes);
    static ScriptedReply Hold();
};

class ScriptedHttpServer {
public:
    using Handler = std::function<ScriptedReply(const std::string& requestLine, int index)>;

    ScriptedHttpServer();
    ~ScriptedHttpServer();

    // Replies in order; the last one repeats for further requests.
    bool Start(std::vector<ScriptedReply> script);
    bool Start(Handler handler);
    void Stop();

    uint16_t Port() const { return m_port; }
    std::vector<std::string> RequestLines();
    size_t RequestCount();
    int ConnectionCount();
    // Waits until n requests have arrived; false after timeoutMs.
    bool WaitForRequests(size_t n, int timeoutMs);
    // Waits until every connection the server accepted has been closed by the peer or cut.
    bool WaitForNoOpenConnections(int timeoutMs);

private:
    void AcceptLoop();
    void Serve(int fd);
    bool SendReply(int fd, const ScriptedReply& reply);  // false when the connection must end
    bool WaitReadableOrStop(int fd, int timeoutMs);      // false when stopped or peer gone

    Handler m_handler;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;

    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_stopping = false;                  // guarded by m_mutex
    std::vector<std::string> m_requestLines;  // guarded by m_mutex
    std::vector<int> m_connFds;               // guarded by m_mutex
    std::vector<std::thread> m_connThreads;   // guarded by m_mutex
    int m_openConnections = 0;                // guarded by m_mutex
    int m_acceptedConnections = 0;            // guarded by m_mutex
};
