#pragma once
// One accepted connection as the HTTP library's request processing reads and writes it,
// kept for the connection's whole life so bytes a client sent ahead (a pipelined request)
// stay in its buffer between requests.
#include <httplib.h>

#include <array>
#include <cstddef>
#include <string>

namespace kylsim {

class CSocketStream : public httplib::Stream {
public:
    CSocketStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs);

    // True when bytes of the next request are already buffered.
    bool HasBuffered() const { return m_readPos < m_readEnd; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_sock; }

private:
    socket_t m_sock;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    std::array<char, 4096> m_buffer{};
    size_t m_readPos = 0;
    size_t m_readEnd = 0;
};

}  // namespace kylsim
