#pragma once
// A small animated GIF for tests and for tools that write style folders: up to 4 colours, every
// frame the full picture, delays in hundredths of a second, looping.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kyl {

// palette: 0xRRGGBB; frames: one colour index (0-3) per pixel, top row first; delays: one per
// frame (a missing entry writes no delay block for that frame).
std::string MakeGifFile(int width, int height, const std::array<uint32_t, 4>& palette,
                        const std::vector<std::vector<uint8_t>>& frames, const std::vector<int>& delaysCs);

}  // namespace kyl
