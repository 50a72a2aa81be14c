#pragma once
// Frame delays of an animated picture, made safe to run on a window-thread timer.
#include <cstddef>
#include <vector>

namespace kyl {

// A frame with no delay entry shows this long.
constexpr int kDefaultFrameDelayMs = 100;
// Shorter delays (0 included) are raised to this, so an animation never spins the window thread.
constexpr int kMinFrameDelayMs = 20;

// One delay per frame: entries past the end of delaysMs and negative entries (unknown) take
// kDefaultFrameDelayMs, entries below kMinFrameDelayMs are raised to it.
std::vector<int> NormaliseFrameDelays(const std::vector<int>& delaysMs, size_t frameCount);

// Index of the frame after current, back to 0 after the last one.
size_t NextFrameIndex(size_t current, size_t frameCount);

}  // namespace kyl
