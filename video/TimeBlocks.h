#pragma once
// A time value written into a video frame as a row of black and white blocks, so that a test
// can read back from decoded pixels (or a screenshot) when the frame was made. The row spans
// the frame's full width in its top band: 8 marker blocks (10110010) then 32 value blocks,
// most significant bit first, white for 1. Reading samples the middle of each block, so the
// frame may be scaled and JPEG-compressed.
#include <cstdint>
#include <optional>

namespace kylvideo {

constexpr int kTimeBlockCount = 40;
constexpr uint8_t kTimeBlockMarker = 0xB2;

// A frame of packed pixels: bytesPerPixel 3 (RGB) or 4 (BGRA/RGBA; the colour channels are
// only averaged, so their order does not matter).
struct PIXELS {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int bytesPerPixel = 3;
};

// The band's height for a frame height: a tenth of it, at least 8 pixels.
int TimeBandHeight(int frameHeight);
// Draws value into the top band of the frame.
void WriteTimeBlocks(PIXELS frame, uint32_t value);
// Reads the value back from the rectangle (x, y, width, height) of an image that holds the frame
// scaled to that rectangle; nullopt when the marker is not found.
std::optional<uint32_t> ReadTimeBlocks(const PIXELS& image, int x, int y, int width, int height);
// The value the simulator writes: CLOCK_REALTIME in milliseconds, modulo 2^32.
uint32_t WallClockMs32();
// The value a recording carries for a calendar time (taken as written, no time zone): its
// milliseconds since 1970-01-01 00:00:00, modulo 2^32.
uint32_t CalendarMs32(int year, int month, int day, int hour, int minute, int second, int milliseconds);

}  // namespace kylvideo
