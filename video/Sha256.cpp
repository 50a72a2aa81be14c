/*
 * Hashes a byte stream piece by piece. Update hands whole 64-byte blocks to Block, which folds
 * them into m_state, and keeps the remainder in m_buffer for the next call. Final pads through
 * Update as well and reads the digest out of m_state, so Reset must come before another message.
 * OfFile takes the same path with a file read in 64 KiB pieces.
 */
#include "video/Sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kylvideo {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

CSha256::CSha256() { Reset(); }

void CSha256::Reset() {
    m_state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    m_buffered = 0;
    m_totalBytes = 0;
}

void CSha256::Block(const uint8_t* p) {
    uint32_t w[64];
    // Words are read most significant byte first whatever the host's byte order: 61 62 63 80
    // becomes 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
               p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 =
            h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: going from h down to a, each variable takes its neighbour's old value
        // before that is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Added to the former state, not put in its place, so the result depends on every block before
    // this one.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

void CSha256::Update(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_totalBytes += size;
    if (m_buffered) {
        // With 60 bytes held and 10 arriving, 4 complete the block and the other 6 are held at the
        // end.
        const size_t take = std::min(size, m_buffer.size() - m_buffered);
        std::memcpy(m_buffer.data() + m_buffered, p, take);
        m_buffered += take;
        p += take;
        size -= take;
        if (m_buffered < m_buffer.size()) return;
        Block(m_buffer.data());
        m_buffered = 0;
    }
    for (; size >= 64; p += 64, size -= 64) Block(p);
    if (size) std::memcpy(m_buffer.data(), p, size);
    // Between calls 0 to 63 bytes are held, never a full block.
    m_buffered = size;
}

std::array<uint8_t, 32> CSha256::Final() {
    // Taken before the padding, because Update counts the padding bytes too.
    const uint64_t bits = m_totalBytes * 8;
    const uint8_t one = 0x80;
    Update(&one, 1);
    // Zeros run until 8 bytes of a block are left for the length. After a 60-byte message the 0x80
    // is byte 61, three zeros complete that block and 56 more open the next.
    const uint8_t zero = 0;
    while (m_buffered != 56) Update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
    // These 8 bytes fill the block, so Update runs Block and m_state is final.
    Update(length, 8);
    std::array<uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[size_t(4 * i + j)] = uint8_t(m_state[size_t(i)] >> (24 - 8 * j));
    return out;
}

std::string CSha256::Hex(const std::array<uint8_t, 32>& digest) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool CSha256::OfFile(const std::string& path, std::string& hexOut, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    CSha256 sha;
    std::vector<uint8_t> buf(1 << 16);
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) sha.Update(buf.data(), n);
    const bool failed = std::ferror(f) != 0;
    // Kept now, since fclose may change errno.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        if (error) *error = std::strerror(err);
        return false;
    }
    hexOut = Hex(sha.Final());
    return true;
}

}  // namespace kylvideo
