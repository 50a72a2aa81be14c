#pragma once
// Button strips: a 24- or 32-bit bitmap file of four frames side by side (normal, pressed,
// hover or focused, disabled). The files come from the style folder, so they are outside input:
// every header field is checked and the pixel rows must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyl {

struct BMPSTRIP {
    int width = 0;                 // whole strip
    int height = 0;                // rows, always positive (top-down files too)
    int frameWidth = 0;            // width / 4
    bool hasAlpha = false;         // 32-bit file whose fourth bytes are neither all 0 nor all 0xFF
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first; alpha 0xFF unless hasAlpha
};

// Files shorter than this are refused as the button loader always has (58 bytes is too short).
constexpr size_t kBmpStripMinFileSize = 59;
// Larger strips are refused rather than allocated.
constexpr int kBmpStripMaxSide = 8192;
constexpr size_t kBmpStripMaxFileSize = 64u * 1024u * 1024u;

// Decodes a whole file's bytes. False with a reason when the bytes are not a strip this loader
// reads: no "BM" signature, header too small, width under 4 or height 0, bit count other than 24
// or 32, compression other than none (or bit fields with the standard masks), pixel offset inside
// the headers, or rows that would run past the end of the file.
bool ParseBmpStrip(const uint8_t* data, size_t size, BMPSTRIP& out, std::string* why = nullptr);

// Reads and decodes a file; false when it cannot be opened, is larger than
// kBmpStripMaxFileSize, or does not decode.
bool LoadBmpStripFile(const std::string& path, BMPSTRIP& out, std::string* why = nullptr);

// A bitmap file of the given 0xAARRGGBB pixels (top row first): 24 or 32 bits per pixel,
// bottom-up or top-down rows. For tests and for tools that write style folders.
std::string MakeBmpFile(int width, int height, int bitsPerPixel, bool topDown,
                        const std::vector<uint32_t>& pixels);

}  // namespace kyl
