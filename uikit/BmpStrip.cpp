/*
 * Converts between uncompressed BMP files and rows of 32-bit ARGB pixels, top row first.
 * LoadBmpStripFile gathers a file's bytes and passes them to ParseBmpStrip, which finishes its
 * header and size checks before it allocates or reads pixels. A strip is four frames of equal
 * width side by side. MakeBmpFile goes the other way and builds a file's bytes from such pixels.
 */
#include "uikit/BmpStrip.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kyl {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderMin = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// Putting the value together from bytes makes it independent of the host's byte order and
// alignment.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Returns false so that a caller can give the reason and leave in one statement; why may be null.
bool Fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

bool ParseBmpStrip(const uint8_t* data, size_t size, BMPSTRIP& out, std::string* why) {
    // Cleared first and filled only after the last check, so a failed parse leaves an empty strip.
    out = BMPSTRIP{};
    if (data == nullptr || size < kBmpStripMinFileSize) return Fail(why, "file too short");
    if (data[0] != 'B' || data[1] != 'M') return Fail(why, "no BM signature");
    const uint32_t pixelOffset = U32(data + 10);
    const uint8_t* info = data + kFileHeaderSize;
    const uint32_t infoSize = U32(info);
    // Once this passes, the file holds at least 14 + 40 bytes, so the fixed header fields below
    // can be read.
    if (infoSize < kInfoHeaderMin || infoSize > size - kFileHeaderSize)
        return Fail(why, "bad info header size");
    const int32_t width = static_cast<int32_t>(U32(info + 4));
    const int32_t rawHeight = static_cast<int32_t>(U32(info + 8));
    const uint16_t bitCount = U16(info + 14);
    const uint32_t compression = U32(info + 16);
    // Four frames need at least one pixel column each.
    if (width < 4 || width > kBmpStripMaxSide) return Fail(why, "bad width");
    // The range also keeps the negation of a top-down height below from overflowing.
    if (rawHeight == 0 || rawHeight < -kBmpStripMaxSide || rawHeight > kBmpStripMaxSide) {
        return Fail(why, "bad height");
    }
    if (bitCount != 24 && bitCount != 32) return Fail(why, "only 24- and 32-bit strips are read");
    if (compression == kBiBitfields) {
        // Only the layout a plain 32-bit file has; masks follow a 40-byte header.
        const size_t maskAt = kFileHeaderSize + kInfoHeaderMin;
        if (bitCount != 32 || size < maskAt + 12) return Fail(why, "bad bit fields");
        if (U32(data + maskAt) != 0x00FF0000 || U32(data + maskAt + 4) != 0x0000FF00 ||
            U32(data + maskAt + 8) != 0x000000FF) {
            return Fail(why, "unsupported bit field masks");
        }
    } else if (compression != kBiRgb) {
        return Fail(why, "compressed bitmaps are not read");
    }
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 30 bytes, and (240 +
    // 31) / 32 * 4 gives 32.
    const size_t stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    // This must come before the next test, where size - pixelOffset would wrap around if the
    // offset lay past the end.
    if (pixelOffset < kFileHeaderSize + infoSize || pixelOffset > size) return Fail(why, "bad pixel offset");
    if (stride * static_cast<size_t>(height) > size - pixelOffset)
        return Fail(why, "pixel rows run past the file");

    out.width = width;
    out.height = height;
    // Division drops the remainder: a width of 66 gives frames of 16, and the last two columns
    // belong to none.
    out.frameWidth = width / 4;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const size_t bytesPerPixel = bitCount / 8;
    bool anyAlpha = false;
    bool anyTranslucent = false;
    for (int y = 0; y < height; ++y) {
        // A positive height means the file stores the bottom row first, so the rows are turned
        // over here.
        const int fileRow = topDown ? y : height - 1 - y;
        const uint8_t* row = data + pixelOffset + stride * static_cast<size_t>(fileRow);
        uint32_t* dst = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
            // 24-bit pixels have no fourth byte and count as opaque. The colour bytes are stored
            // blue, green, red.
            const uint32_t a = bytesPerPixel == 4 ? p[3] : 0xFF;
            if (bytesPerPixel == 4 && a != 0) anyAlpha = true;
            if (a != 0xFF) anyTranslucent = true;
            dst[x] =
                (a << 24) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
    }
    if (bytesPerPixel == 4 && !anyAlpha) {
        // The classic 32-bit file leaves the fourth byte 0: those are opaque pixels.
        for (uint32_t& px : out.pixels) px |= 0xFF000000u;
    }
    // A 32-bit file whose fourth bytes are all 0 or all 255 is opaque, so only a strip with real
    // transparency is flagged.
    out.hasAlpha = bytesPerPixel == 4 && anyAlpha && anyTranslucent;
    return true;
}

bool LoadBmpStripFile(const std::string& path, BMPSTRIP& out, std::string* why) {
    out = BMPSTRIP{};
    // The pointer closes the file on each of the returns below.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return Fail(why, "cannot open file");
    std::string bytes;
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        bytes.append(buf, n);
        // Checked while reading, so an oversized file is dropped at most one buffer past the
        // limit.
        if (bytes.size() > kBmpStripMaxFileSize) return Fail(why, "file too large");
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    if (std::ferror(f.get())) return Fail(why, "read error");
    return ParseBmpStrip(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, why);
}

std::string MakeBmpFile(int width, int height, int bitsPerPixel, bool topDown,
                        const std::vector<uint32_t>& pixels) {
    // Depths other than 32 are written as 24 bits.
    const size_t bpp = bitsPerPixel == 32 ? 4 : 3;
    const size_t stride = ((static_cast<size_t>(width) * bpp * 8 + 31) / 32) * 4;
    const uint32_t offset = 14 + 40;
    std::string s;
    s += "BM";
    Put32(s, static_cast<uint32_t>(offset + stride * static_cast<size_t>(height)));
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(width));
    // A negative height marks the rows as stored top-down, which ParseBmpStrip reads back from the
    // sign.
    Put32(s, static_cast<uint32_t>(topDown ? -height : height));
    Put16(s, 1);
    Put16(s, static_cast<uint16_t>(bpp * 8));
    Put32(s, 0);
    Put32(s, static_cast<uint32_t>(stride * static_cast<size_t>(height)));
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, 0);
    Put32(s, 0);
    for (int i = 0; i < height; ++i) {
        const int y = topDown ? i : height - 1 - i;
        std::string row;
        for (int x = 0; x < width; ++x) {
            const size_t idx = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            // Pixels missing from a short vector are written as 0.
            const uint32_t px = idx < pixels.size() ? pixels[idx] : 0;
            row.push_back(static_cast<char>(px & 0xFF));
            row.push_back(static_cast<char>((px >> 8) & 0xFF));
            row.push_back(static_cast<char>((px >> 16) & 0xFF));
            if (bpp == 4) row.push_back(static_cast<char>((px >> 24) & 0xFF));
        }
        // Fills the row with zero bytes up to the stride.
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

}  // namespace kyl
