/*
 * Turns the hexadecimal text of a skin file into colour values, singly or as comma-separated
 * groups, and reads its sizes. The readers fetch the raw text and hand it to the parsers, so file
 * access and parsing stay apart. Both parsers share one scanner, which moves a position through
 * the text and leaves it just after the last digit it used.
 */
#include "uikit/SkinColors.h"

#include <algorithm>
#include <cctype>

#include "platform/Profile.h"

namespace kyl {

namespace {

constexpr unsigned kColorTextMax = 64;  // 63 characters and the terminator

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One "%x" conversion at pos: leading blanks, an optional "0x", at least one digit. Values wider
// than 32 bits keep their low 32 bits.
bool ScanHex(const std::string& text, size_t& pos, COLORREF32& value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    size_t p = pos;
    // The prefix is skipped only when a digit follows it; for "0x" alone the scan reads the 0 and
    // stops at the x.
    if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        p + 2 < text.size() && HexDigit(text[p + 2]) >= 0) {
        p += 2;
    }
    if (p >= text.size() || HexDigit(text[p]) < 0) return false;
    uint64_t v = 0;
    while (p < text.size() && HexDigit(text[p]) >= 0) {
        v = (v << 4) | static_cast<uint64_t>(HexDigit(text[p]));
        // Nine digits such as 123456789 end as 0x23456789, the low eight.
        v &= 0xFFFFFFFFFFull;  // keep the low bits without overflow
        ++p;
    }
    value = static_cast<COLORREF32>(v & 0xFFFFFFFFu);
    pos = p;
    return true;
}

}  // namespace

COLORREF32 ParseSkinColor(const std::string& text, COLORREF32 systemColor) {
    if (text.empty()) return systemColor;
    size_t pos = 0;
    COLORREF32 value = 0;
    // Text after the digits is ignored, and blanks alone give 0, not systemColor.
    return ScanHex(text, pos, value) ? value : 0;
}

size_t ParseSkinColorGroup(const std::string& text, COLORREF32* values, size_t count) {
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            // The comma must follow the digits directly: "FF ,1E" yields one value, "FF, 1E"
            // yields two.
            if (pos >= text.size() || text[pos] != ',') return i;
            ++pos;
        }
        COLORREF32 v = 0;
        if (!ScanHex(text, pos, v)) return i;
        values[i] = v;
    }
    return count;
}

std::string ReadSkinColorText(const std::string& skinFile, const std::string& key) {
    char buf[kColorTextMax] = {};
    GetPrivateProfileString("Color", key.c_str(), "", buf, kColorTextMax, skinFile.c_str());
    return buf;
}

COLORREF32 ReadSkinColor(const std::string& skinFile, const std::string& key, COLORREF32 systemColor) {
    return ParseSkinColor(ReadSkinColorText(skinFile, key), systemColor);
}

int ReadSkinSize(const std::string& skinFile, const std::string& key) {
    return GetPrivateProfileInt("Size", key.c_str(), 0, skinFile.c_str());
}

int TitleFontWeight(int weight) { return std::clamp(weight | 700, 1, 1000); }

}  // namespace kyl
