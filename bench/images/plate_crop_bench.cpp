// Time per plate on a 1920x1080 snapshot: partial decode around the plate against a full
// decode and copy, both including the encode of the crop. Both paths are checked to give
// the same pixels before anything is timed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "images/PlateCrop.h"

namespace {

// A camera-like frame: gradients, noise and a plate at 400..600 x 500..600 thousandths.
std::vector<uint8_t> MakeSnapshot() {
    // The frame is filled row by row as packed RGB, three bytes a pixel with no row padding, then
    // encoded once as a JPEG held in memory.
    const int w = 1920, h = 1080;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    // The fixed seed gives the same noise on every run of one build, so the JPEG and its decode
    // cost do not vary between runs.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            // The plate in pixels: 400 and 600 thousandths of 1920 are 768 and 1152, 500 and 600
            // thousandths of 1080 are 540 and 648. The rectangle given to the crop must change
            // with these numbers.
            const bool plate = x >= 768 && x < 1152 && y >= 540 && y < 648;
            // Dark bars 9 pixels wide repeat every 27: x = 777 to 785 gives (x - 768) / 9 = 1 and
            // is the first bar.
            const bool glyph = plate && ((x - 768) / 9) % 3 == 1 && y > 550 && y < 638;
            int r = plate ? (glyph ? 20 : 235) : (x * 255) / w;
            int g = plate ? (glyph ? 20 : 235) : (y * 255) / h;
            int b = plate ? (glyph ? 40 : 235) : ((x / 4) ^ (y / 4)) & 0xFF;
            const int n = noise(rng);
            p[0] = static_cast<uint8_t>(std::clamp(r + n, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(g + n, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(b - n, 0, 255));
        }
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    // Pitch 0 means tightly packed rows. With buf null TurboJPEG allocates the output itself, so
    // it is copied into the vector and released with tjFree.
    if (tjCompress2(tj, px.data(), w, 0, h, TJPF_RGB, &buf, &len, TJSAMP_420, 85, 0) != 0) std::abort();
    std::vector<uint8_t> jpeg(buf, buf + len);
    tjFree(buf);
    tjDestroy(tj);
    return jpeg;
}

const std::vector<uint8_t>& Snapshot() {
    static const std::vector<uint8_t> jpeg = [] {
        std::vector<uint8_t> j = MakeSnapshot();
        PLATEIMAGE a, b;
        PLATEPIXELS pa, pb;
        const PLATERECT r{400, 600, 500, 600};
        // The pixels are compared only when both decodes returned ok; a failed decode takes the
        // same exit as a difference.
        if (DecodePlateRegion(j.data(), j.size(), r, PlateDecodeMode::partial, a, pa) !=
                PlateCropStatus::ok ||
            DecodePlateRegion(j.data(), j.size(), r, PlateDecodeMode::full, b, pb) != PlateCropStatus::ok ||
            a.pixels != b.pixels) {
            std::fprintf(stderr, "partial and full decode differ\n");
            std::abort();
        }
        return j;
    }();
    return jpeg;
}

void Crop(benchmark::State& state, PlateDecodeMode mode) {
    // Fetched before the timed loop, so building and checking the snapshot, done on the first call
    // only, stays out of the measured time.
    const std::vector<uint8_t>& jpeg = Snapshot();
    for (auto _ : state) {
        PLATECROPRESULT r = CropPlateJpeg(jpeg.data(), jpeg.size(), {400, 600, 500, 600}, mode);
        if (r.status != PlateCropStatus::ok) state.SkipWithError("crop failed");
        // Keeps the compiler from dropping the crop as an unused result.
        benchmark::DoNotOptimize(r.jpeg.data());
    }
    state.counters["snapshot_bytes"] = static_cast<double>(jpeg.size());
}

void BM_PlateCrop_Partial(benchmark::State& state) { Crop(state, PlateDecodeMode::partial); }
void BM_PlateCrop_Full(benchmark::State& state) { Crop(state, PlateDecodeMode::full); }

}  // namespace

BENCHMARK(BM_PlateCrop_Partial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateCrop_Full)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
