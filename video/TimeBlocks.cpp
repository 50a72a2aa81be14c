/*
 * Turns a 32-bit time into black and white blocks and back. WriteTimeBlocks and ReadTimeBlocks
 * must agree on the band height and the bit order, so a change to one needs the other.
 * WallClockMs32 and CalendarMs32 make such values, which wrap about every 49.7 days.
 */
#include "video/TimeBlocks.h"

#include <time.h>

namespace kylvideo {

namespace {

// Blocks 0 to 7 give the marker; block 8 gives bit 31 of the value and block 39 gives bit 0.
bool BitAt(uint32_t value, int block) {
    if (block < 8) return (kTimeBlockMarker >> (7 - block)) & 1;
    return (value >> (31 - (block - 8))) & 1;
}

}  // namespace

// 480 rows give 48, 60 give 8, and 5 give 5, so the band never exceeds the frame.
int TimeBandHeight(int frameHeight) {
    const int h = frameHeight / 10;
    return h < 8 ? (frameHeight < 8 ? frameHeight : 8) : h;
}

void WriteTimeBlocks(PIXELS f, uint32_t value) {
    if (!f.data || f.width < kTimeBlockCount || f.height <= 0) return;
    const int band = TimeBandHeight(f.height);
    for (int y = 0; y < band; ++y) {
        uint8_t* row = f.data + static_cast<size_t>(y) * f.stride;
        for (int x = 0; x < f.width; ++x) {
            // Multiplying first spreads the remainder: at width 100 the blocks are 3 and 2 pixels
            // wide in turn.
            const int block = x * kTimeBlockCount / f.width;
            const uint8_t v = BitAt(value, block) ? 255 : 0;
            uint8_t* px = row + static_cast<size_t>(x) * f.bytesPerPixel;
            px[0] = px[1] = px[2] = v;
            if (f.bytesPerPixel == 4) px[3] = 255;
        }
    }
}

std::optional<uint32_t> ReadTimeBlocks(const PIXELS& img, int x0, int y0, int width, int height) {
    if (!img.data || width < kTimeBlockCount || height <= 0) return std::nullopt;
    if (x0 < 0 || y0 < 0 || x0 + width > img.width || y0 + height > img.height) return std::nullopt;
    const int y = y0 + TimeBandHeight(height) / 2;
    uint64_t bits = 0;
    for (int block = 0; block < kTimeBlockCount; ++block) {
        // The middle of the block, averaged over a few pixels against compression noise.
        const int cx = x0 + (2 * block + 1) * width / (2 * kTimeBlockCount);
        int sum = 0, n = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = cx + dx;
            // At the rectangle's edges fewer samples count, so n may be below 3.
            if (px < x0 || px >= x0 + width) continue;
            const uint8_t* p = img.data + static_cast<size_t>(y) * img.stride + static_cast<size_t>(px) * img.bytesPerPixel;
            sum += (p[0] + p[1] + p[2]) / 3;
            ++n;
        }
        bits = (bits << 1) | ((n && sum / n >= 128) ? 1u : 0u);
    }
    // After 40 shifts the marker lies in bits 32 to 39; one misread marker block rejects the whole
    // reading.
    if (static_cast<uint8_t>(bits >> 32) != kTimeBlockMarker) return std::nullopt;
    return static_cast<uint32_t>(bits & 0xFFFFFFFFu);
}

uint32_t WallClockMs32() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

uint32_t CalendarMs32(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm takes the fields as UTC, so the machine's time zone has no effect.
    const int64_t seconds = static_cast<int64_t>(timegm(&t));
    // Times before 1970 are negative and wrap: -1 ms becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds * 1000 + milliseconds));
}

}  // namespace kylvideo
