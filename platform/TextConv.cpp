/*
 * Converts text between UTF-8 and UTF-16 one code point at a time and packs it into fixed-size
 * record fields. Each converter loops over a decoder that moves the index by at least one unit, so
 * the loop ends on any input, and passes the code point to an appender. The decoders turn
 * malformed input into U+FFFD, so the appenders receive only valid code points from them. The wide
 * field functions use these conversions; the narrow copy takes the bytes as they are and does not
 * repair them.
 */
#include "platform/TextConv.h"

#include <cstring>

namespace kyl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;


void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // U+1F600 leaves 0xF600 here, which splits into 0x3D and 0x200 and gives the pair D83D
        // DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// Decodes one code point at s[i], advancing i. A malformed sequence yields U+FFFD and
// consumes only its maximal valid prefix (at least one byte), the Unicode-recommended
// practice, so one bad byte never swallows the character after it.
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i) {
    unsigned char b0 = s[i++];
    if (b0 < 0x80) return b0;
    int len;
    char32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;  // overlong
        else if (b0 == 0xED)
            hi = 0x9F;  // UTF-16 surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;  // overlong
        else if (b0 == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        // Bytes 80 to C1 and F5 to FF cannot begin a sequence; C0 and C1 would only encode
        // overlong forms.
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        if (i >= n) return kReplacement;
        unsigned char b = s[i];
        // Leaves i on the offending byte, which is then decoded afresh: E0 80 80 yields three
        // U+FFFD, because 80 is below the A0 that E0 requires.
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (b & 0x3F);
        ++i;
    }
    return c;
}

// Decodes one code point at s[i], advancing i; a lone surrogate yields U+FFFD.
char32_t DecodeUtf16(const char16_t* s, size_t n, size_t& i) {
    char16_t u = s[i++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i] - 0xDC00);
        ++i;
        return c;
    }
    // Only the lone unit has been consumed, so D83D 0041 yields U+FFFD and then "A".
    return kReplacement;
}

}  // namespace

// Takes c unchecked: the caller must pass a value up to U+10FFFF that is no surrogate. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) AppendUtf16(out, DecodeUtf8(p, s.size(), i));
    return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
    std::string out;
    // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
    // pair needs four for its two units.
    out.reserve(s.size() * 3);
    for (size_t i = 0; i < s.size();) AppendUtf8(out, DecodeUtf16(s.data(), s.size(), i));
    return out;
}

void CopyTextField(char* dst, size_t dstSize, const std::string& s) {
    if (!dst || dstSize == 0) return;
    size_t n = s.size() < dstSize - 1 ? s.size() : dstSize - 1;
    if (n < s.size()) {
        // Step back over continuation bytes to the lead byte of the sequence that the cut
        // falls in; drop that sequence if it does not fit whole.
        size_t lead = n;
        while (lead > 0 && n - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
        unsigned char b = static_cast<unsigned char>(s[lead]);
        size_t seqLen = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // With dstSize 4 and the bytes 61 62 E2 82 AC, n starts at 3 and lead steps back to 2; the
        // three-byte sequence would end at 5, so n becomes 2. When lead equals n, the cut already
        // falls between characters.
        if (lead < n && b >= 0xC0 && lead + seqLen > n) n = lead;
    }
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

void CopyWideTextField(uint8_t* dst, size_t dstBytes, const std::string& s) {
    if (!dst || dstBytes == 0) return;
    // Clearing the whole field first supplies the terminator, the unused tail and an odd last
    // byte.
    std::memset(dst, 0, dstBytes);
    size_t units = dstBytes / 2;
    if (units == 0) return;
    std::u16string w = Utf8ToUtf16(s);
    size_t n = w.size() < units - 1 ? w.size() : units - 1;
    // A high surrogate in the last kept unit would lose its partner. In 6 bytes, "a" followed by
    // U+1F600 has room for two units, so only "a" is stored.
    if (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    for (size_t i = 0; i < n; ++i) {
        // Writing byte by byte keeps the low byte first whatever the byte order of the machine.
        dst[2 * i] = static_cast<uint8_t>(w[i] & 0xFF);
        dst[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    }
}

std::string ReadWideTextField(const uint8_t* src, size_t srcBytes) {
    std::u16string w;
    if (!src) return {};
    for (size_t i = 0; i + 1 < srcBytes; i += 2) {
        char16_t u = static_cast<char16_t>(src[i] | (src[i + 1] << 8));
        if (u == 0) break;
        w += u;
    }
    return Utf16ToUtf8(w);
}

// The caller must ensure i < s.size(), as the first byte is read unchecked.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The value is assembled first and judged here: E0 80 AF gives 0x2F, below 0x800, and is
    // refused. Two-byte forms need no test because C0 and C1 were excluded as lead bytes.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

}  // namespace kyl
