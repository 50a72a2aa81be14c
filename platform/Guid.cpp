/*
 * Creates random GUIDs and converts them to and from their 36-character text. NewGuid fills 16
 * bytes from the kernel and then overwrites the few bits that mark the layout. Printing and
 * parsing use the same field order, so text from GuidToString reads back to an equal value.
 */
#include "platform/Guid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <random>

namespace kyl {

namespace {

bool FillRandom(void* buf, size_t len) {
    auto* p = static_cast<unsigned char*>(buf);
    size_t got = 0;
    while (got < len) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so continue
        // after what has arrived.
        ssize_t n = ::getrandom(p + got, len - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos]; false on any non-hex character.
bool ReadHex(const std::string& text, size_t pos, int digits, uint32_t& out) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int h = HexValue(text[pos + static_cast<size_t>(i)]);
        if (h < 0) return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 0x1F.
        v = (v << 4) | static_cast<uint32_t>(h);
    }
    out = v;
    return true;
}

}  // namespace

GUID NewGuid() {
    unsigned char bytes[16];
    if (!FillRandom(bytes, sizeof bytes)) {
        // getrandom only fails on kernels older than 3.17; random_device still reads the kernel pool.
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    }
    GUID g;
    g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
              static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    // The top four bits become the version, 4: bytes AB CD give 0xABCD, then 0x0BCD, then 0x4BCD.
    g.Data3 = static_cast<uint16_t>(((bytes[6] << 8 | bytes[7]) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    // The top two bits become binary 10, so 0xFF turns into 0xBF and this byte's first hex digit
    // is 8, 9, A or B.
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

std::string GuidToString(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

bool GuidFromString(const std::string& text, GUID& g) {
    // This length check keeps every fixed position below inside the text, as ReadHex does no
    // bounds check.
    if (text.size() != 36) return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    GUID r;
    uint32_t v = 0;
    if (!ReadHex(text, 0, 8, r.Data1)) return false;
    if (!ReadHex(text, 9, 4, v)) return false;
    r.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 14, 4, v)) return false;
    r.Data3 = static_cast<uint16_t>(v);
    // Start of each byte's two digits; the step from 21 to 24 passes the dash at 23.
    static constexpr size_t kData4Pos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kData4Pos[i], 2, v)) return false;
        r.Data4[i] = static_cast<uint8_t>(v);
    }
    g = r;
    return true;
}

bool IsNullGuid(const GUID& g) { return g == GUID{}; }

}  // namespace kyl
