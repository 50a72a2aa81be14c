#pragma once
// Tests of the metrics: a raw HTTP exchange with a server on loopback, a scrape, promtool's
// check of an exposition text, and the sum of one metric's samples.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace metricstest {

// A connected socket to 127.0.0.1:port, or -1.
inline int Connect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes, or until timeoutMs has passed.
inline std::string ReadAll(int fd, int timeoutMs) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[16384];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Sends the request bytes, returns the whole answer (empty when none came).
inline std::string Exchange(uint16_t port, const std::string& request, int timeoutMs = 10000) {
    const int fd = Connect(port);
    if (fd < 0) return {};
    size_t done = 0;
    while (done < request.size()) {
        const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    std::string answer = ReadAll(fd, timeoutMs);
    ::close(fd);
    return answer;
}

inline int StatusOf(const std::string& answer) {
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
    return std::atoi(answer.c_str() + 9);
}

inline std::string BodyOf(const std::string& answer) {
    const size_t p = answer.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : answer.substr(p + 4);
}

inline std::string Scrape(uint16_t port) {
    return Exchange(port, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/plain\r\n\r\n");
}

inline bool HavePromtool() { return std::system("command -v promtool >/dev/null 2>&1") == 0; }

// promtool's exit status on the text (0: it parses and lints clean); its output in report.
inline int PromtoolCheck(const std::string& text, std::string& report) {
    char tmpl[] = "/tmp/kyl-metrics-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) return -1;
    ::close(fd);
    {
        std::ofstream out(tmpl, std::ios::binary);
        out << text;
    }
    const std::string cmd = std::string("promtool check metrics < ") + tmpl + " 2>&1";
    report.clear();
    int status = -1;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) report += buf;
        const int rc = ::pclose(p);
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    ::unlink(tmpl);
    return status;
}

// The sum of every sample of this metric (name followed by '{' or ' '); -1 when none.
inline double SumSamples(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    double sum = 0;
    bool any = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.compare(0, name.size(), name) != 0) continue;
        if (line.size() <= name.size() || (line[name.size()] != '{' && line[name.size()] != ' ')) continue;
        const size_t space = line.rfind(' ');
        sum += std::strtod(line.c_str() + space + 1, nullptr);
        any = true;
    }
    return any ? sum : -1;
}

}  // namespace metricstest
