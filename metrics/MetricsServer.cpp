/*
 * Serves GET /metrics over HTTP from one thread that handles the listener and its clients with
 * poll and non-blocking sockets. Start binds, makes the eventfd and starts the thread; Stop sets
 * m_stop, wakes poll through the eventfd and joins. In Run a client moves one way: its request is
 * read, the answer is written, then the socket is drained until the peer closes or the deadline
 * passes. The client list is local to Run and needs no lock. The render callback runs on this
 * thread too, so the other clients wait while it works.
 */
#include "metrics/MetricsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// After the answer is written the peer gets this long to close; its unread bytes would
// otherwise make the close a reset that can destroy the answer on its way.
constexpr int kLingerMs = 1000;

std::string Answer(int status, const char* reason, const char* contentType, const std::string& body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                      "\r\nContent-Type: " + contentType +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + body;
}

// The end of the header block, or npos while it has not arrived.
size_t HeaderEnd(const std::string& in) {
    // The result is the offset just past the blank line: "GET / HTTP/1.1" followed by two CRLFs
    // gives 14 + 4 = 18. Bare line feeds are accepted as well.
    const size_t crlf = in.find("\r\n\r\n");
    if (crlf != std::string::npos) return crlf + 4;
    const size_t lf = in.find("\n\n");
    return lf != std::string::npos ? lf + 2 : std::string::npos;
}

}  // namespace

// One accepted connection. An fd of -1 marks a closed entry that Run removes later. written counts
// into out, so out must not change once sending has begun.
struct CMetricsServer::CLIENT {
    int fd = -1;
    Clock::time_point deadline;
    std::string in;
    std::string out;
    size_t written = 0;
    bool answering = false;  // the answer is built; writing it
    bool draining = false;   // answered and shut for writing; waiting for the peer's close
};

CMetricsServer::CMetricsServer(RENDER render, int clientTimeoutMs)
    : m_render(std::move(render)),
      m_clientTimeoutMs(clientTimeoutMs > 0 ? clientTimeoutMs : kDefaultClientTimeoutMs) {}

// The thread uses this object and its callback, so it has to be joined before they go.
CMetricsServer::~CMetricsServer() { Stop(); }

bool CMetricsServer::Start(const METRICSLISTEN& listen, std::string& error) {
    // Assigning a new thread over one still joinable would terminate the program.
    if (m_thread.joinable()) {
        error = "the metrics server is already running";
        return false;
    }
    const int family = listen.ipv6 ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Switches on SO_REUSEADDR, without which a restart can fail to bind while old connections sit
    // in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len = 0;
    // The address must be in the numeric form ParseMetricsListen lets through. An IPv6 socket is
    // limited to IPv6, so it takes no IPv4 connections.
    if (listen.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(listen.port);
        inet_pton(AF_INET6, listen.address.c_str(), &a->sin6_addr);
        len = sizeof *a;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(listen.port);
        inet_pton(AF_INET, listen.address.c_str(), &a->sin_addr);
        len = sizeof *a;
    }
    const std::string where =
        (listen.ipv6 ? "[" + listen.address + "]" : listen.address) + ":" + std::to_string(listen.port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0) {
        // The message is built before the close, which may change errno.
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    // For port 0 the kernel picks a free port, so the number is read back from the socket.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen) == 0)
        m_port = ntohs(listen.ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        ::close(fd);
        m_port = 0;
        return false;
    }
    m_listenFd = fd;
    // Run reads the descriptors and this flag, so they are set before the thread starts. Clearing
    // the flag also lets a stopped server start again.
    m_stop = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        error = std::string("cannot start the metrics thread: ") + e.what();
        ::close(m_listenFd);
        ::close(m_wakeFd);
        m_listenFd = m_wakeFd = -1;
        m_port = 0;
        return false;
    }
    return true;
}

void CMetricsServer::Stop() {
    // Without a running thread there is nothing to do, so the destructor may follow an explicit
    // Stop.
    if (!m_thread.joinable()) return;
    // Set before the wake: the other way round, the thread could empty the eventfd, still see
    // false and go back to waiting.
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    // The join comes before the closes because Run polls both descriptors until it ends, and a
    // closed number could be reused by another open.
    m_thread.join();
    ::close(m_wakeFd);
    ::close(m_listenFd);
    m_wakeFd = m_listenFd = -1;
    m_port = 0;
}

void CMetricsServer::Respond(CLIENT& c) {
    // Only the request line matters: method, target, version.
    const size_t lineEnd = c.in.find('\n');
    std::string line = c.in.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For "GET /metrics?x=1 HTTP/1.1" sp1 is 3 and sp2 is 16, so the target is the 12 characters
    // from 4, cut to /metrics at the question mark.
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || line.compare(sp2 + 1, 7, "HTTP/1.") != 0) {
        c.out = Answer(400, "Bad Request", "text/plain; charset=utf-8", "bad request\n");
    } else {
        const std::string method = line.substr(0, sp1);
        std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        target = target.substr(0, target.find('?'));
        if (method == "GET" && target == "/metrics") {
            c.out = Answer(200, "OK", kContentType, m_render ? m_render() : std::string());
            ++m_scrapes;
        } else {
            c.out =
                Answer(404, "Not Found", "text/plain; charset=utf-8", "only GET /metrics is served here\n");
        }
    }
    c.answering = true;
}

void CMetricsServer::Run() {
    pthread_setname_np(pthread_self(), "KylMetrics_Http");
    std::vector<CLIENT> clients;
    std::vector<pollfd> fds;
    auto closeClient = [](CLIENT& c) {
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
    };
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        // Without clients poll waits with no limit, until the eventfd or a new connection ends it.
        // Otherwise the nearest deadline sets the wait.
        int waitMs = -1;
        for (const CLIENT& c : clients) {
            // The cast drops the fraction, so 1 is added: with 2.7 ms left poll waits 3. Waiting 2
            // would wake it just short of the deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1;
            const int ms = left < 0 ? 0 : static_cast<int>(left);
            if (waitMs < 0 || ms < waitMs) waitMs = ms;
        }
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        // Clients follow the two fixed entries in list order, so client i is at fds[i + 2] below.
        // POLLOUT is asked for only while an answer is being written; an idle socket is usually
        // writable and would keep waking poll.
        for (const CLIENT& c : clients)
            fds.push_back({c.fd, static_cast<short>(c.answering && !c.draining ? POLLOUT : POLLIN), 0});
        if (::poll(fds.data(), fds.size(), waitMs) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (m_stop) break;
        if (fds[0].revents & POLLIN) {
            uint64_t v = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &v, sizeof v);
        }
        // Read again because poll may have waited long since now was taken.
        const Clock::time_point after = Clock::now();
        for (size_t i = 0; i < clients.size(); ++i) {
            CLIENT& c = clients[i];
            const short ev = fds[i + 2].revents;
            // Checked before the events, so a client that keeps sending a byte at a time is still
            // cut off.
            if (after >= c.deadline) {
                closeClient(c);  // slow: the request or the reading of the answer took too long
                continue;
            }
            if (!ev) continue;
            if (c.draining) {
                char sink[1024];
                const ssize_t n = ::recv(c.fd, sink, sizeof sink, 0);
                // 0 is the peer's close. EAGAIN and EINTR only mean there is nothing to read this
                // time.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closeClient(c);
                continue;
            }
            if (!c.answering) {
                char buf[2048];
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    closeClient(c);
                    continue;
                }
                if (n > 0) c.in.append(buf, static_cast<size_t>(n));
                // The limit is on the header block: a complete one within it is answered even when
                // more bytes came along behind it.
                if (HeaderEnd(c.in) != std::string::npos && HeaderEnd(c.in) <= kMaxRequestBytes) {
                    Respond(c);
                } else if (c.in.size() > kMaxRequestBytes) {
                    c.out = Answer(431, "Request Header Fields Too Large", "text/plain; charset=utf-8",
                                   "request too large\n");
                    c.answering = true;
                }
                if (!c.answering) continue;
            }
            // A fresh answer is tried at once, without another round of poll. The kernel may take
            // only part, and written marks where to go on. MSG_NOSIGNAL turns a vanished peer into
            // an error instead of SIGPIPE.
            const ssize_t n = ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                closeClient(c);
                continue;
            }
            if (n > 0) c.written += static_cast<size_t>(n);
            if (c.written == c.out.size()) {
                ::shutdown(c.fd, SHUT_WR);
                c.draining = true;
                // Swapping with an empty string gives the memory back, which clear() need not do.
                std::string().swap(c.out);
                std::string().swap(c.in);
                // The linger can only shorten the deadline, never extend the time the client was
                // given at accept.
                const Clock::time_point linger = after + std::chrono::milliseconds(kLingerMs);
                if (linger < c.deadline) c.deadline = linger;
            }
        }
        // Erased only after the loop, which relies on positions matching fds. New clients are
        // added later still, as they have no entry in this round's fds.
        std::erase_if(clients, [](const CLIENT& c) { return c.fd < 0; });
        if (fds[1].revents & POLLIN) {
            for (;;) {
                // Takes all waiting connections; once the queue is empty the non-blocking accept
                // fails and ends the loop.
                const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                if (clients.size() >= kMaxClients) {
                    ::close(fd);  // over the limit: the scraper tries again at its next interval
                    continue;
                }
                CLIENT c;
                c.fd = fd;
                // One deadline covers reading the request and writing the answer together.
                c.deadline = Clock::now() + std::chrono::milliseconds(m_clientTimeoutMs);
                clients.push_back(std::move(c));
            }
        }
    }
    for (CLIENT& c : clients) closeClient(c);
}
