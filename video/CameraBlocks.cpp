/*
 * Draws a recorder id and a camera number into a frame as one row of 40 black or white blocks, and
 * reads them back from a possibly scaled copy. Writer and reader both take the row's height and
 * place from TimeBandHeight, so the two must change together. The marker in the first blocks tells
 * the reader whether there is a mark at all.
 */
#include "video/CameraBlocks.h"

namespace kylvideo {

namespace {

constexpr int kBlocks = 40;

// Block 8 gives bit 31 of the value and block 39 gives bit 0.
bool BitAt(uint32_t value, int block) {
    if (block < 8) return (kCameraBlockMarker >> (7 - block)) & 1;
    return (value >> (31 - (block - 8))) & 1;
}

}  // namespace

void WriteCameraBlocks(PIXELS f, CAMERAMARK mark) {
    if (!f.data || f.width < kBlocks || f.height <= 0) return;
    const int band = TimeBandHeight(f.height);
    const uint32_t value = (uint32_t(mark.recorder & 0xFFFF) << 16) | uint32_t(mark.camera & 0xFFFF);
    for (int y = band; y < 2 * band && y < f.height; ++y) {
        uint8_t* row = f.data + static_cast<size_t>(y) * f.stride;
        for (int x = 0; x < f.width; ++x) {
            // Integer scaling shares out widths that 40 does not divide: at 100 pixels a block is
            // 2 or 3 wide.
            const uint8_t v = BitAt(value, x * kBlocks / f.width) ? 255 : 0;
            uint8_t* px = row + static_cast<size_t>(x) * f.bytesPerPixel;
            px[0] = px[1] = px[2] = v;
            if (f.bytesPerPixel == 4) px[3] = 255;
        }
    }
}

std::optional<CAMERAMARK> ReadCameraBlocks(const PIXELS& img, int x0, int y0, int width, int height) {
    if (!img.data || width < kBlocks || height <= 0) return std::nullopt;
    if (x0 < 0 || y0 < 0 || x0 + width > img.width || y0 + height > img.height) return std::nullopt;
    const int band = TimeBandHeight(height);
    // The middle row of the second band, farthest from its blurred edges.
    const int y = y0 + band + band / 2;
    if (y >= y0 + height) return std::nullopt;
    uint64_t bits = 0;
    for (int block = 0; block < kBlocks; ++block) {
        // The middle of the block, averaged over a few pixels against compression noise.
        const int cx = x0 + (2 * block + 1) * width / (2 * kBlocks);
        int sum = 0, n = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = cx + dx;
            if (px < x0 || px >= x0 + width) continue;
            const uint8_t* p =
                img.data + static_cast<size_t>(y) * img.stride + static_cast<size_t>(px) * img.bytesPerPixel;
            sum += (p[0] + p[1] + p[2]) / 3;
            ++n;
        }
        bits = (bits << 1) | ((n && sum / n >= 128) ? 1u : 0u);
    }
    // After 40 shifts the marker sits in bits 32 to 39.
    if (static_cast<uint8_t>(bits >> 32) != kCameraBlockMarker) return std::nullopt;
    return CAMERAMARK{int((bits >> 16) & 0xFFFF), int(bits & 0xFFFF)};
}

}  // namespace kylvideo
