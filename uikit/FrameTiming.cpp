/*
 * Turns raw delays into one usable delay per frame and steps a frame index round in a loop.
 */
#include "uikit/FrameTiming.h"

#include <algorithm>

namespace kyl {

// Delays {0, -1, 50} for four frames give {20, 100, 50, 100}.
std::vector<int> NormaliseFrameDelays(const std::vector<int>& delaysMs, size_t frameCount) {
    std::vector<int> out(frameCount, kDefaultFrameDelayMs);
    for (size_t i = 0; i < frameCount && i < delaysMs.size(); ++i) {
        if (delaysMs[i] >= 0) out[i] = std::max(delaysMs[i], kMinFrameDelayMs);
    }
    return out;
}

size_t NextFrameIndex(size_t current, size_t frameCount) {
    return frameCount == 0 || current + 1 >= frameCount ? 0 : current + 1;
}

}  // namespace kyl
