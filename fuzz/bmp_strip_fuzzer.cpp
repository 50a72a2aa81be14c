// Any bytes as a button strip file. Checks: nothing crashes or reads outside the input; an
// accepted strip has the sizes its pixels say, a frame width of a quarter of its width, and
// opaque pixels unless it says it has alpha; a refused one gives a reason and no pixels.
#include <cstdlib>

#include "uikit/BmpStrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyl::BMPSTRIP strip;
    std::string why;
    if (!kyl::ParseBmpStrip(data, size, strip, &why)) {
        if (why.empty() || !strip.pixels.empty()) std::abort();
        return 0;
    }
    if (strip.width < 4 || strip.height < 1 || strip.width > kyl::kBmpStripMaxSide ||
        strip.height > kyl::kBmpStripMaxSide) {
        std::abort();
    }
    if (strip.pixels.size() != static_cast<size_t>(strip.width) * static_cast<size_t>(strip.height))
        std::abort();
    if (strip.frameWidth != strip.width / 4) std::abort();
    if (!strip.hasAlpha) {
        for (uint32_t px : strip.pixels) {
            if ((px >> 24) != 0xFF) std::abort();
        }
    }
    return 0;
}
