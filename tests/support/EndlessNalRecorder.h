#pragma once
// A scripted RTSP recorder on loopback for hostile-stream tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace kyltest {

// A recorder that answers RTSP just far enough for a viewer to play, then sends one H.264 NAL
// unit in fragments (FU-A) that never ends, as fast as the viewer takes them
// (or at the pace asked for).
class CEndlessNalRecorder {
public:
    // pieceDelayMs: a pause before each piece, for a recorder that sends slowly.
    explicit CEndlessNalRecorder(int pieceDelayMs = 0) : m_pieceDelayMs(pieceDelayMs) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t n = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CEndlessNalRecorder() {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_thread.joinable()) m_thread.join();
    }
    int Port() const { return m_port; }
    uint64_t BytesSent() const { return m_sent.load(); }

private:
    void Serve() {
        const int c = ::accept(m_listen, nullptr, nullptr);
        if (c < 0) return;
        timeval tv{0, 200000};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string in;
        char buf[4096];
        bool playing = false;
        while (!m_stop && !playing) {
            const ssize_t got = ::recv(c, buf, sizeof buf, 0);
            if (got == 0) break;
            if (got > 0) in.append(buf, size_t(got));
            size_t end;
            while ((end = in.find("\r\n\r\n")) != std::string::npos) {
                const std::string req = in.substr(0, end);
                in.erase(0, end + 4);
                std::smatch m;
                std::regex_search(req, m, std::regex(R"(CSeq:\s*(\d+))"));
                const std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + m[1].str() + "\r\n";
                std::string reply;
                if (req.rfind("OPTIONS", 0) == 0) {
                    reply = head + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
                } else if (req.rfind("DESCRIBE", 0) == 0) {
                    const std::string sdp =
                        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";
                    reply = head + "Content-Base: rtsp://127.0.0.1:" + std::to_string(m_port) +
                            "/live/0/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                            std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
                } else if (req.rfind("SETUP", 0) == 0) {
                    reply =
                        head + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 12345678\r\n\r\n";
                } else if (req.rfind("PLAY", 0) == 0) {
                    reply = head + "Session: 12345678\r\n\r\n";
                    playing = true;
                } else {
                    reply = head + "\r\n";
                }
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        // One IDR slice, begun and never ended: 1400-byte FU-A pieces with the same time stamp.
        std::vector<uint8_t> rtp(4 + 12 + 2 + 1400, 0xAB);
        uint16_t seq = 0;
        while (!m_stop && playing) {
            if (m_pieceDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_pieceDelayMs));
            const uint16_t len = uint16_t(rtp.size() - 4);
            rtp[0] = '$';
            rtp[1] = 0;
            rtp[2] = uint8_t(len >> 8);
            rtp[3] = uint8_t(len);
            rtp[4] = 0x80;
            rtp[5] = 96;  // no marker: the picture goes on
            rtp[6] = uint8_t(seq >> 8);
            rtp[7] = uint8_t(seq);
            std::memset(&rtp[8], 0, 4);                                      // time stamp
            rtp[12] = 0x12, rtp[13] = 0x34, rtp[14] = 0x56, rtp[15] = 0x78;  // SSRC
            rtp[16] = 0x7C;                                                  // FU-A, NRI 3
            rtp[17] = seq == 0 ? 0x85 : 0x05;  // start once, then middles; type 5
            ++seq;
            const ssize_t n = ::send(c, rtp.data(), rtp.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            m_sent += uint64_t(n);
        }
        ::close(c);
    }

    int m_pieceDelayMs = 0;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

}  // namespace kyltest
