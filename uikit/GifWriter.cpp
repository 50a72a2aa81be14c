/*
 * Builds a GIF in a string: header, colour table and loop block, then for each frame an optional
 * delay block, an image descriptor and the packed pixels. PackPixels produces the code stream,
 * which MakeGifFile cuts into length-prefixed blocks.
 */
#include "uikit/GifWriter.h"

namespace kyl {

namespace {

// Low byte first, as GIF requires: 300 is written as 0x2C 0x01. Bits above the sixteenth are lost.
void Put16(std::string& s, int v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Codes of 3 bits, a clear code before every second pixel, so the table never grows and the
// code width never changes: larger than real LZW output, and simple.
std::string PackPixels(const std::vector<uint8_t>& pixels) {
    // Both follow from the minimum code size of 2 that MakeGifFile writes: clear is 1 << 2, end is
    // one more, and codes are 3 bits wide. Change them together.
    constexpr unsigned kClear = 4, kEnd = 5;
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](unsigned code) {
        // Codes fill each byte from its lowest bit. A single pixel of 1 gives codes 4, 1, 5, which
        // come out as 0x4C 0x01.
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            out.push_back(static_cast<char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % 2 == 0) put(kClear);
        // The mask keeps a pixel from being read as the clear or end code.
        put(pixels[i] & 3u);
    }
    put(kEnd);
    if (bits > 0) out.push_back(static_cast<char>(acc & 0xFF));
    return out;
}

}  // namespace

std::string MakeGifFile(int width, int height, const std::array<uint32_t, 4>& palette,
                        const std::vector<std::vector<uint8_t>>& frames, const std::vector<int>& delaysCs) {
    std::string s = "GIF89a";
    Put16(s, width);
    Put16(s, height);
    s.push_back(static_cast<char>(0xF1));  // global table of 4 colours
    s.push_back(0);
    s.push_back(0);
    for (uint32_t c : palette) {
        s.push_back(static_cast<char>((c >> 16) & 0xFF));
        s.push_back(static_cast<char>((c >> 8) & 0xFF));
        s.push_back(static_cast<char>(c & 0xFF));
    }
    s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (size_t f = 0; f < frames.size(); ++f) {
        if (f < delaysCs.size()) {
            s += std::string("\x21\xF9\x04\x00", 4);
            Put16(s, delaysCs[f]);
            s.push_back(0);
            s.push_back(0);
        }
        s.push_back(0x2C);
        Put16(s, 0);
        Put16(s, 0);
        Put16(s, width);
        Put16(s, height);
        s.push_back(0);
        s.push_back(2);  // minimum code size
        const std::string data = PackPixels(frames[f]);
        for (size_t i = 0; i < data.size(); i += 255) {
            // A length byte holds at most 255, so 600 bytes become blocks of 255, 255 and 90; the
            // zero after the loop ends the frame's data.
            const std::string block = data.substr(i, 255);
            s.push_back(static_cast<char>(block.size()));
            s += block;
        }
        s.push_back(0);
    }
    s.push_back(0x3B);
    return s;
}

}  // namespace kyl
