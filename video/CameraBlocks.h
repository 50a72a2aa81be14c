#pragma once
// Which camera a frame comes from, written into it as a second row of black and white blocks
// directly below the time row (TimeBlocks.h) and of the same height, so a test can read from
// decoded pixels or a screenshot which recorder camera plays. Layout as the time row's: 8
// marker blocks (01101100, unlike the time's) then 32 value blocks, most significant bit first,
// white for 1: the recorder's id in the upper 16 bits, the camera's 0-based number in the lower.
#include <cstdint>
#include <optional>

#include "video/TimeBlocks.h"

namespace kylvideo {

constexpr uint8_t kCameraBlockMarker = 0x6C;

struct CAMERAMARK {
    int recorder = 0;  // the recorder's dvr_id; 0 when not known
    int camera = 0;    // its 0-based position in the recorder's camera list
    bool operator==(const CAMERAMARK&) const = default;
};

// Draws the mark into the band below the time band; both fields are cut to 16 bits.
void WriteCameraBlocks(PIXELS frame, CAMERAMARK mark);
// Reads the mark back from the rectangle (x, y, width, height) of an image that holds the frame
// scaled to that rectangle; nullopt when the marker is not found.
std::optional<CAMERAMARK> ReadCameraBlocks(const PIXELS& image, int x, int y, int width, int height);

}  // namespace kylvideo
