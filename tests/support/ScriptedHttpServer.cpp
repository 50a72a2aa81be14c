/*
 * Serves HTTP on the loopback address with one accept thread and one thread per connection. Start
 * opens the listening socket and launches AcceptLoop, which hands each accepted descriptor to a
 * thread running Serve. Serve cuts the byte stream into request heads, records the request line,
 * asks the handler for a reply and gives it to SendReply, whose result decides whether the
 * connection goes on. One mutex guards the stop flag, request list, descriptors and counters; one
 * condition variable wakes waiting tests and delayed replies. Stop joins the accept thread before
 * the connection threads, so no new one appears meanwhile.
 */
#include "tests/support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstring>

namespace {

const char* ReasonPhrase(int code) {
    switch (code) {
        case 100: return "Continue";
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

}  // namespace

ScriptedReply ScriptedReply::Status(int code, const std::string& body) {
    ScriptedReply r;
    r.raw = "HTTP/1.1 " + std::to_string(code) + " " + ReasonPhrase(code) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
            body;
    return r;
}

ScriptedReply ScriptedReply::Raw(std::string bytes) {
    ScriptedReply r;
    r.raw = std::move(bytes);
    return r;
}

ScriptedReply ScriptedReply::Hold() {
    ScriptedReply r;
    // With raw left empty, SendReply sends nothing and goes straight to its waiting loop, so the
    // client sees its request taken but never answered.
    r.hold = true;
    return r;
}

ScriptedHttpServer::ScriptedHttpServer() = default;

ScriptedHttpServer::~ScriptedHttpServer() { Stop(); }

bool ScriptedHttpServer::Start(std::vector<ScriptedReply> script) {
    // An empty script has no last reply to repeat, and size() - 1 below would wrap around.
    if (script.empty()) return false;
    return Start([script = std::move(script)](const std::string&, int index) {
        size_t i = static_cast<size_t>(index);
        // The index counts requests over all connections together. With two replies, requests 0, 1
        // and 2 get replies 0, 1 and 1, even when each came on a new connection.
        return script[i < script.size() ? i : script.size() - 1];
    });
}

bool ScriptedHttpServer::Start(Handler handler) {
    m_handler = std::move(handler);
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return false;
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 64) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread(&ScriptedHttpServer::AcceptLoop, this);
    return true;
}

void ScriptedHttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_listenFd < 0) return;
        m_stopping = true;
        // Serve unlists and closes a descriptor under this same mutex, so each one listed here is
        // still open. The shutdown also ends a send that is blocked on a slow peer.
        for (int fd : m_connFds) ::shutdown(fd, SHUT_RDWR);
    }
    m_cond.notify_all();
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        // The threads are moved out under the lock but joined without it: Serve needs the mutex
        // for its clean-up, so joining while holding it would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_connThreads);
    }
    for (auto& t : threads) t.join();
    ::close(m_listenFd);
    m_listenFd = -1;
}

std::vector<std::string> ScriptedHttpServer::RequestLines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestLines;
}

size_t ScriptedHttpServer::RequestCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestLines.size();
}

int ScriptedHttpServer::ConnectionCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acceptedConnections;
}

bool ScriptedHttpServer::WaitForRequests(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_requestLines.size() >= n; });
}

bool ScriptedHttpServer::WaitForNoOpenConnections(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count is also 0 before the first connection is accepted, so wait for a request first
    // when the test means "closed again".
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_openConnections == 0; });
}

void ScriptedHttpServer::AcceptLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
        }
        pollfd p{m_listenFd, POLLIN, 0};
        // Nothing interrupts this poll, so its 20 ms limit is what lets the loop notice m_stopping
        // soon.
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stop may have set the flag since the check above. Its shutdown pass is then over and
        // would miss this descriptor, so it is closed here and gets no thread.
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_connFds.push_back(fd);
        ++m_openConnections;
        ++m_acceptedConnections;
        m_connThreads.emplace_back(&ScriptedHttpServer::Serve, this, fd);
    }
}

// True means only that recv will not block: it may still report the peer's close. A negative
// timeoutMs waits without limit.
bool ScriptedHttpServer::WaitReadableOrStop(int fd, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return false;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r > 0) return true;
        if (r < 0) return false;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    }
}

bool ScriptedHttpServer::SendReply(int fd, const ScriptedReply& reply) {
    if (reply.delayMs > 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_cond.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return m_stopping; }))
            return false;
    }
    if (reply.reset) {
        // Lingering for zero seconds makes the later close in Serve send a reset instead of an
        // orderly end.
        linger lg{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        return false;
    }
    size_t n = reply.raw.size();
    // For a raw of 50 bytes, cutAfter 10 sends 10 and cutAfter 80 sends all 50; both end the
    // connection, through the return at the end.
    if (reply.cutAfter >= 0 && static_cast<size_t>(reply.cutAfter) < n)
        n = static_cast<size_t>(reply.cutAfter);
    size_t off = 0;
    while (off < n) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
        // test process.
        ssize_t w = ::send(fd, reply.raw.data() + off, n - off, MSG_NOSIGNAL);
        if (w <= 0) return false;
        off += static_cast<size_t>(w);
    }
    if (reply.hold) {
        // Until the peer goes away (recv gives 0 or an error) or the server stops.
        for (;;) {
            if (!WaitReadableOrStop(fd, -1)) return false;
            char tmp[512];
            if (::recv(fd, tmp, sizeof tmp, 0) <= 0) return false;
        }
    }
    return reply.cutAfter < 0 && !reply.close;
}

void ScriptedHttpServer::Serve(int fd) {
    std::string buf;
    for (;;) {
        size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            if (!WaitReadableOrStop(fd, -1)) goto done;
            char tmp[4096];
            ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0) goto done;
            buf.append(tmp, static_cast<size_t>(n));
        }
        {
            std::string line = buf.substr(0, buf.find("\r\n"));
            buf.erase(0, end + 4);
            int index;
            {
                // Taking the index and storing the line under one lock keeps index equal to the
                // line's place in RequestLines, even with several connections.
                std::lock_guard<std::mutex> lock(m_mutex);
                index = static_cast<int>(m_requestLines.size());
                m_requestLines.push_back(line);
            }
            m_cond.notify_all();
            // The handler runs without the mutex, so it may call RequestCount, but it can run on
            // several connection threads at once.
            if (!SendReply(fd, m_handler(line, index))) goto done;
        }
    }
done : {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_connFds.begin(); it != m_connFds.end(); ++it) {
        if (*it == fd) {
            m_connFds.erase(it);
            break;
        }
    }
    ::close(fd);
    --m_openConnections;
}
    m_cond.notify_all();
}
