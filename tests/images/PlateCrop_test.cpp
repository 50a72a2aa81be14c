/*
 * Checks cutting a number plate out of a JPEG snapshot when the rectangle is given in thousandths
 * of the picture's width and height. MakeScene draws the pixels and EncodeScene compresses them in
 * memory, so no picture files are needed. PlateRectToPixels is tested alone, DecodePlateRegion by
 * comparing its partial mode with its full mode, and CropPlateJpeg by its status, pixel rectangle
 * and output JPEG.
 */
#include "images/PlateCrop.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace {

// A street-like scene: gradients, noise, and a white plate with dark characters, so that
// colour edges fall inside and across the crop borders.
std::vector<uint8_t> MakeScene(int w, int h, int comps) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * comps);
    // The fixed seed repeats the same noise from run to run, so a failed comparison can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-20, 20);
    // At 1920x1080 the plate starts at 768,540 and measures 384x108, exactly the pixels that the
    // rectangle {400, 600, 500, 600} selects in the tests below.
    const int plateX = w * 400 / 1000, plateY = h * 500 / 1000;
    const int plateW = w / 5, plateH = h / 10;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int r = (x * 255) / w, g = (y * 255) / h, b = ((x ^ y) & 0xFF);
            const bool inPlate = x >= plateX && x < plateX + plateW && y >= plateY && y < plateY + plateH;
            if (inPlate) {
                // Dark bars are 7 pixels wide and repeat after 21: offsets 7 to 13, 28 to 34 and
                // so on. The first 5 and the last 4 rows of the plate stay light.
                const bool glyph =
                    ((x - plateX) / 7) % 3 == 1 && (y - plateY) > 4 && (y - plateY) < plateH - 4;
                r = g = b = glyph ? 20 : 235;
                b = glyph ? 120 : b;  // a coloured glyph tests chroma at sharp edges
            }
            const int n = noise(rng);
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * comps];
            if (comps == 1) {
                p[0] = static_cast<uint8_t>(std::clamp((r + g + b) / 3 + n, 0, 255));
            } else {
                // Green takes the noise with the opposite sign to red and blue, so the noise
                // disturbs colour as well as brightness. The clamp keeps the sums from wrapping
                // round in a byte.
                p[0] = static_cast<uint8_t>(std::clamp(r + n, 0, 255));
                p[1] = static_cast<uint8_t>(std::clamp(g - n, 0, 255));
                p[2] = static_cast<uint8_t>(std::clamp(b + n, 0, 255));
            }
        }
    }
    return px;
}

std::vector<uint8_t> EncodeScene(int w, int h, int subsamp, int flags = 0) {
    const int comps = subsamp == TJSAMP_GRAY ? 1 : 3;
    std::vector<uint8_t> px = MakeScene(w, h, comps);
    tjhandle tj = tjInitCompress();
    // Given a null buffer and zero length, TurboJPEG allocates the output itself, so it must be
    // released with tjFree, and only after the bytes are copied into the vector.
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    EXPECT_EQ(tjCompress2(tj, px.data(), w, 0, h, comps == 1 ? TJPF_GRAY : TJPF_RGB, &buf, &len, subsamp, 90,
                          flags),
              0);
    std::vector<uint8_t> out(buf, buf + len);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

const std::vector<uint8_t>& Snapshot1080() {
    // Encoded on the first call and then shared by the tests; a test that needs altered bytes has
    // to make its own copy.
    static const std::vector<uint8_t> jpeg = EncodeScene(1920, 1080, TJSAMP_420);
    return jpeg;
}

TEST(PlateCrop, PixelArithmetic) {
    struct Case {
        const char* name;
        PLATERECT rect;
        uint32_t w, h;
        PLATEPIXELS want;
    };
    // Results are truncated toward zero: -1 thousandth of 999 is -0.999 and gives 0, while of 1920
    // it is -1.92 and gives -1. The order of the arithmetic shows too: 290 / 1000 * 100 falls just
    // under 29 in double precision and gives 28, where multiplying first would give 29. Results
    // too large for 32 bits stop at the int32 limits.
    const Case cases[] = {
        {"1920x1080 plate", {400, 600, 500, 600}, 1920, 1080, {768, 1152, 540, 648}},
        {"one pixel wide", {333, 334, 0, 1000}, 1000, 1000, {333, 334, 0, 1000}},
        {"absent, small picture", {-1, -1, -1, -1}, 999, 999, {0, 0, 0, 0}},
        {"absent, large picture", {-1, -1, -1, -1}, 1920, 1080, {-1, -1, -1, -1}},
        {"divide before multiply", {290, 300, 0, 0}, 100, 100, {28, 30, 0, 0}},
        {"beyond the right edge", {0, 1200, 0, 1000}, 1000, 1000, {0, 1200, 0, 1000}},
        {"absurd values do not overflow",
         {INT32_MIN, INT32_MAX, 0, 0},
         65000,
         10,
         {INT32_MIN, INT32_MAX, 0, 0}},
    };
    for (const Case& c : cases) {
        PLATEPIXELS p = PlateRectToPixels(c.rect, c.w, c.h);
        EXPECT_EQ(p.leftPx, c.want.leftPx) << c.name;
        EXPECT_EQ(p.rightPx, c.want.rightPx) << c.name;
        EXPECT_EQ(p.topPx, c.want.topPx) << c.name;
        EXPECT_EQ(p.bottomPx, c.want.bottomPx) << c.name;
    }
}

// The partial decode must give exactly the pixels of a full decode, wherever the plate is.
TEST(PlateCrop, PartialDecodeIsPixelIdenticalToFullDecode) {
    struct Snap {
        const char* name;
        std::vector<uint8_t> jpeg;
    };
    // With subsampling, neighbouring pixels share colour samples, and a crop border can split such
    // a group. The size 641x359 also leaves incomplete blocks at the right and bottom edges.
    const Snap snaps[] = {
        {"1080p 4:2:0", Snapshot1080()},
        {"4:2:2", EncodeScene(640, 360, TJSAMP_422)},
        {"4:4:4", EncodeScene(640, 360, TJSAMP_444)},
        {"grey", EncodeScene(640, 360, TJSAMP_GRAY)},
        {"progressive 4:2:0", EncodeScene(640, 360, TJSAMP_420, TJFLAG_PROGRESSIVE)},
        {"odd size 4:2:0", EncodeScene(641, 359, TJSAMP_420)},
    };
    // The pixel size of a rectangle depends on the snapshot: {500, 502, 500, 503} is one pixel at
    // 640x360 but 3x3 at 1920x1080.
    const PLATERECT rects[] = {
        {400, 600, 500, 600},    // the plate
        {401, 599, 503, 597},    // borders off the block grid
        {0, 1000, 0, 1000},      // the whole picture
        {0, 3, 0, 5},            // top-left corner
        {997, 1000, 995, 1000},  // bottom-right corner
        {500, 502, 500, 503},    // a single pixel
        {123, 877, 211, 234},    // wide strip
        {500, 1200, -150, 300},  // partly outside: black beyond the edges
        {1100, 1200, 10, 20},    // wholly outside: all black
    };
    for (const Snap& s : snaps) {
        for (const PLATERECT& r : rects) {
            PLATEIMAGE part, full;
            PLATEPIXELS pp, fp;
            const std::string what = std::string(s.name) + " rect " + std::to_string(r.left) + "," +
                                     std::to_string(r.right) + "," + std::to_string(r.top) + "," +
                                     std::to_string(r.bottom);
            // Both decodes are asserted, not just expected, because comparing the images means
            // something only once both are filled.
            ASSERT_EQ(DecodePlateRegion(s.jpeg.data(), s.jpeg.size(), r, PlateDecodeMode::partial, part, pp),
                      PlateCropStatus::ok)
                << what;
            ASSERT_EQ(DecodePlateRegion(s.jpeg.data(), s.jpeg.size(), r, PlateDecodeMode::full, full, fp),
                      PlateCropStatus::ok)
                << what;
            EXPECT_EQ(part.width, full.width) << what;
            EXPECT_EQ(part.height, full.height) << what;
            EXPECT_EQ(part.components, full.components) << what;
            EXPECT_TRUE(part.pixels == full.pixels) << what;
        }
    }
}

TEST(PlateCrop, OutsideTheSnapshotIsBlack) {
    const std::vector<uint8_t>& jpeg = Snapshot1080();
    PLATEIMAGE img;
    PLATEPIXELS px;
    // 500..1200 thousandths of 1920: 960 pixels of picture, then 384 black columns.
    ASSERT_EQ(
        DecodePlateRegion(jpeg.data(), jpeg.size(), {500, 1200, 0, 100}, PlateDecodeMode::partial, img, px),
        PlateCropStatus::ok);
    // Thousandths 500 and 1200 of 1920 are columns 960 and 2304, so the crop is 1344 wide and the
    // picture ends 960 columns into it.
    ASSERT_EQ(img.width, 2304 - 960);
    size_t inside = 0, blackOutside = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 3];
            const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            if (x >= 960)
                blackOutside += black;
            else
                inside += !black;
        }
    // Outside, the count must match to the last pixel. Inside, red is at least 127 before noise
    // from source column 960 on, so nearly all pixels are non-black; the bound asks for more than
    // 900 of 960 per row on average.
    EXPECT_EQ(blackOutside, static_cast<size_t>(img.height) * 384);
    EXPECT_GT(inside, static_cast<size_t>(img.height) * 900);
}

std::vector<uint8_t> WithDimensions(std::vector<uint8_t> jpeg, uint16_t w, uint16_t h) {
    // Skips the two-byte start marker and looks for a baseline (C0) or progressive (C2) frame
    // header. Two length bytes and a precision byte follow the marker, which puts the height at
    // offset 5 and the width at 7, high byte first: 65000 becomes FD E8. The loop bound keeps the
    // last write inside the vector. The coded picture data is left as it was.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(h);
            jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(w);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(PlateCrop, Failures) {
    const std::vector<uint8_t> small = EncodeScene(1000, 100, TJSAMP_420);
    const std::vector<uint8_t> tiny = EncodeScene(999, 999, TJSAMP_420);
    const std::vector<uint8_t> notJpeg = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    // Forty bytes end before the frame header, so the dimensions cannot be read.
    const std::vector<uint8_t> cutHeader(small.begin(), small.begin() + 40);
    const std::vector<uint8_t> huge = WithDimensions(small, 65000, 65000);
    struct Case {
        const char* name;
        // Points at the vectors declared above, which therefore have to outlive the table.
        const std::vector<uint8_t>* jpeg;
        PLATERECT rect;
        PlateCropStatus want;
        PLATEPIXELS wantPx;
    };
    // createFail still reports the computed pixel rectangle, while loadFail leaves it at zeros.
    // The size limit is applied to pixels: -10 to 1000 thousandths of 100 rows is -1 to 100, which
    // makes 101 rows, one too many, whereas a crop exactly as wide as the snapshot passes. In the
    // 65000x65000 case the rectangle would convert to 0 to 65, so the expected zeros show that the
    // picture is refused before any conversion is reported.
    const Case cases[] = {
        {"absent rectangle", &tiny, {-1, -1, -1, -1}, PlateCropStatus::createFail, {0, 0, 0, 0}},
        {"zero width", &small, {500, 500, 0, 1000}, PlateCropStatus::createFail, {500, 500, 0, 100}},
        {"bottom above top", &small, {0, 100, 600, 500}, PlateCropStatus::createFail, {0, 100, 60, 50}},
        {"wider than the snapshot", &small, {0, 1100, 0, 10}, PlateCropStatus::createFail, {0, 1100, 0, 1}},
        {"taller than the snapshot",
         &small,
         {0, 10, -10, 1000},
         PlateCropStatus::createFail,
         {0, 10, -1, 100}},
        {"hostile rectangle",
         &small,
         {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
         PlateCropStatus::createFail,
         {INT32_MIN, INT32_MAX, -214748364, 214748364}},
        {"as wide as the snapshot", &small, {0, 1000, 0, 1000}, PlateCropStatus::ok, {0, 1000, 0, 100}},
        {"not a JPEG", &notJpeg, {0, 10, 0, 10}, PlateCropStatus::loadFail, {0, 0, 0, 0}},
        {"cut header", &cutHeader, {0, 10, 0, 10}, PlateCropStatus::loadFail, {0, 0, 0, 0}},
        {"absurd dimensions", &huge, {0, 1, 0, 1}, PlateCropStatus::loadFail, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PLATECROPRESULT r = CropPlateJpeg(c.jpeg->data(), c.jpeg->size(), c.rect);
        EXPECT_EQ(r.status, c.want) << c.name;
        EXPECT_EQ(r.px.leftPx, c.wantPx.leftPx) << c.name;
        EXPECT_EQ(r.px.rightPx, c.wantPx.rightPx) << c.name;
        EXPECT_EQ(r.px.topPx, c.wantPx.topPx) << c.name;
        EXPECT_EQ(r.px.bottomPx, c.wantPx.bottomPx) << c.name;
        if (c.want != PlateCropStatus::ok) {
            EXPECT_TRUE(r.jpeg.empty()) << c.name;
        }
    }
    EXPECT_EQ(CropPlateJpeg(nullptr, 0, {0, 10, 0, 10}).status, PlateCropStatus::loadFail);
}

TEST(PlateCrop, ResultIsAJpegOfTheCropSize) {
    const std::vector<uint8_t>& jpeg = Snapshot1080();
    PLATECROPRESULT r = CropPlateJpeg(jpeg.data(), jpeg.size(), {400, 600, 500, 600});
    ASSERT_EQ(r.status, PlateCropStatus::ok);
    // Guards the indexing below, which checks for the JPEG start marker FF D8.
    ASSERT_GE(r.jpeg.size(), 4u);
    EXPECT_EQ(r.jpeg[0], 0xFF);
    EXPECT_EQ(r.jpeg[1], 0xD8);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = -1, cs = -1;
    ASSERT_EQ(tjDecompressHeader3(tj, r.jpeg.data(), r.jpeg.size(), &w, &h, &sub, &cs), 0);
    tjDestroy(tj);
    EXPECT_EQ(w, 384);
    EXPECT_EQ(h, 108);
    EXPECT_EQ(sub, TJSAMP_420);
    // The full-decode path encodes the same pixels, so the same bytes.
    PLATECROPRESULT f = CropPlateJpeg(jpeg.data(), jpeg.size(), {400, 600, 500, 600}, PlateDecodeMode::full);
    EXPECT_TRUE(f.jpeg == r.jpeg);

    const std::vector<uint8_t> grey = EncodeScene(320, 200, TJSAMP_GRAY);
    // This selects 64x40 pixels of the 320x200 picture. A grey snapshot must come out as a grey
    // JPEG, not as colour.
    PLATECROPRESULT g = CropPlateJpeg(grey.data(), grey.size(), {100, 300, 100, 300});
    ASSERT_EQ(g.status, PlateCropStatus::ok);
    tj = tjInitDecompress();
    ASSERT_EQ(tjDecompressHeader3(tj, g.jpeg.data(), g.jpeg.size(), &w, &h, &sub, &cs), 0);
    tjDestroy(tj);
    EXPECT_EQ(sub, TJSAMP_GRAY);
}

// A snapshot cut short by a broken transfer still gives a plate (grey where data is
// missing), as long as its header is whole.
TEST(PlateCrop, TruncatedSnapshotStillCrops) {
    const std::vector<uint8_t>& jpeg = Snapshot1080();
    // A third of the bytes holds far more than the header, so the cut falls in the coded picture
    // data. Only the status is checked, not what the pixels look like.
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);
    EXPECT_EQ(CropPlateJpeg(cut.data(), cut.size(), {400, 600, 500, 600}).status, PlateCropStatus::ok);
}

}  // namespace
