#pragma once
// Cuts the number plate out of an LPR snapshot: JPEG bytes and a rectangle in thousandths
// of the picture in, a small JPEG out. Pure functions, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

// Plate rectangle as the LPR log gives it: thousandths of the snapshot's width (left,
// right) and height (top, bottom), from the top-left corner; -1 when the log had none.
struct PLATERECT {
    int32_t left = -1;
    int32_t right = -1;
    int32_t top = -1;
    int32_t bottom = -1;
};

// Pixel positions of a plate rectangle: trunc((value / 1000.0) * size) each, no clamping.
struct PLATEPIXELS {
    int32_t leftPx = 0;
    int32_t rightPx = 0;
    int32_t topPx = 0;
    int32_t bottomPx = 0;
};

enum class PlateCropStatus {
    none,
    ok,
    loadFail,    // not a JPEG we decode, corrupt, or absurd dimensions
    createFail,  // empty, negative, or larger than the snapshot itself
    encodeFail
};

enum class PlateDecodeMode {
    none,
    partial,  // decode only the rows and columns around the plate
    full      // decode the whole snapshot, then copy (reference path)
};

// Decoded pixels, rows top-down without padding: RGB (3 components) or grey (1).
struct PLATEIMAGE {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    std::vector<uint8_t> pixels;
};

struct PLATECROPRESULT {
    PlateCropStatus status = PlateCropStatus::none;
    PLATEPIXELS px;             // valid once the snapshot's header was read
    std::vector<uint8_t> jpeg;  // one complete JPEG file when status is ok
};

// Pixels around the plate that are decoded but not kept, so the edge effects of a cropped
// decode (chroma upsampling, block boundaries) never reach the kept pixels.
constexpr uint32_t kPlateCropMarginPx = 16;
// Larger snapshots are refused before any pixel memory is allocated.
constexpr uint64_t kMaxSnapshotPixels = 40ull * 1000 * 1000;
constexpr int kPlateJpegQuality = 75;

PLATEPIXELS PlateRectToPixels(const PLATERECT& rect, uint32_t width, uint32_t height);

// The plate's pixels; parts of the rectangle outside the snapshot stay black.
PlateCropStatus DecodePlateRegion(const uint8_t* data, size_t size, const PLATERECT& rect,
                                  PlateDecodeMode mode, PLATEIMAGE& out, PLATEPIXELS& px);
// Baseline JPEG at kPlateJpegQuality, 4:2:0 for colour.
bool EncodePlateJpeg(const PLATEIMAGE& image, std::vector<uint8_t>& jpeg);
PLATECROPRESULT CropPlateJpeg(const uint8_t* data, size_t size, const PLATERECT& rect,
                              PlateDecodeMode mode = PlateDecodeMode::partial);
