// A snapshot from a broken or hostile server, with any plate rectangle: no crash, and the
// partial decode agrees with the full decode.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "images/PlateCrop.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int16_t Read16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Input: four 16-bit rectangle values (left, right, top, bottom), then the JPEG bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const PLATERECT rect{Read16(data), Read16(data + 2), Read16(data + 4), Read16(data + 6)};
    PLATEIMAGE part, full;
    PLATEPIXELS pp, fp;
    PlateCropStatus a = DecodePlateRegion(data + 8, size - 8, rect, PlateDecodeMode::partial, part, pp);
    PlateCropStatus b = DecodePlateRegion(data + 8, size - 8, rect, PlateDecodeMode::full, full, fp);
    if (a == PlateCropStatus::ok) {
        Check(part.width > 0 && part.height > 0);
        Check(part.pixels.size() == static_cast<size_t>(part.width) * part.height * part.components);
        std::vector<uint8_t> jpeg;
        Check(EncodePlateJpeg(part, jpeg) && jpeg.size() > 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
    }
    // A damaged stream may fail in one path and not the other (the partial path stops
    // reading early); when both succeed they must agree.
    if (a == PlateCropStatus::ok && b == PlateCropStatus::ok) Check(part.pixels == full.pixels);
    return 0;
}
