/*
 * Draws simple block pictures and hands them out as JPEG bytes, each kept in memory once encoded.
 * A request passes a range check and becomes an integer key. Cached finds or adds the slot for
 * that key, and the first caller there renders the RGB pixels and compresses them. m_mutex guards
 * the maps and the counter but is not held during drawing or compression, so different pictures
 * can be encoded at the same time. The plate position comes from CLogGenerator::PlateRectOf, which
 * also supplies the numbers in the log record, so picture and log agree.
 */
#include "tools/kylweb-sim/ImageStore.h"

#include <turbojpeg.h>

#include <algorithm>

#include "tools/kylweb-sim/LogGenerator.h"

namespace kylsim {
namespace {

struct Rgb {
    unsigned char r, g, b;
};

// Edges are clipped to the picture first, which lets callers pass a shape that sticks out, such as
// a car body near the border. Right and bottom are exclusive.
void Fill(std::vector<unsigned char>& img, int w, int h, int l, int t, int r, int b, Rgb c) {
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, w);
    b = std::min(b, h);
    for (int y = t; y < b; ++y) {
        unsigned char* p =
            &img[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(l)) * 3];
        for (int x = l; x < r; ++x) {
            *p++ = c.r;
            *p++ = c.g;
            *p++ = c.b;
        }
    }
}

}  // namespace

CImageStore::CImageStore(int snapshotWidth, int snapshotHeight, int photoWidth, int photoHeight)
    : m_snapW(std::max(16, snapshotWidth)),
      m_snapH(std::max(16, snapshotHeight)),
      m_photoW(std::max(16, photoWidth)),
      m_photoH(std::max(16, photoHeight)) {}

// For variant 0 the right edge is 480 thousandths, so at a width of 640 it becomes 307.2 and is
// cut to 307.
PixelRect CImageStore::PlatePixels(int plateVariant, int width, int height) {
    PlateRect r = CLogGenerator::PlateRectOf(plateVariant);
    PixelRect p;
    p.left = static_cast<int>((r.left / 1000.0) * width);
    p.right = static_cast<int>((r.right / 1000.0) * width);
    p.top = static_cast<int>((r.top / 1000.0) * height);
    p.bottom = static_cast<int>((r.bottom / 1000.0) * height);
    return p;
}

std::vector<unsigned char> CImageStore::RenderSnapshotRgb(int plateVariant, int sceneVariant) const {
    const int w = m_snapW, h = m_snapH;
    std::vector<unsigned char> img(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    // Scenes 0 to 3 give grey levels 110, 122, 134 and 146.
    unsigned char grey = static_cast<unsigned char>(110 + 12 * (sceneVariant % 4));
    Fill(img, w, h, 0, 0, w, h, {grey, grey, grey});
    Fill(img, w, h, 0, h * 3 / 4, w, h, {70, 70, 75});  // road
    if (plateVariant < 0) {
        Fill(img, w, h, w / 5, h / 3, w * 2 / 5, h * 2 / 3, {60, 90, 140});  // a door
        return img;
    }
    PixelRect p = PlatePixels(plateVariant, w, h);
    int pw = p.right - p.left, ph = p.bottom - p.top;
    static const Rgb kCars[] = {{150, 20, 20}, {20, 60, 140}, {30, 30, 30}, {200, 200, 205}};
    // The body reaches half a plate width to each side, four plate heights up and one down. It
    // must be drawn before the plate, which would otherwise be covered.
    Fill(img, w, h, p.left - pw / 2, p.top - ph * 4, p.right + pw / 2, p.bottom + ph,
         kCars[plateVariant % 4]);
    Fill(img, w, h, p.left, p.top, p.right, p.bottom, {255, 255, 255});
    // Seven glyph blocks whose heights spell the variant, inside a margin of the plate.
    int margin = std::max(1, pw / 20);
    // A plate 115 pixels wide has a margin of 5 and glyph cells of (115 - 10) / 7 = 15 pixels.
    int gw = std::max(1, (pw - 2 * margin) / 7);
    for (int g = 0; g < 7; ++g) {
        int gl = p.left + margin + g * gw + gw / 6;
        int gr = p.left + margin + (g + 1) * gw - gw / 6;
        // Bit g % 3 of the variant sets the height, and a clear bit lowers the top by a fifth of
        // the plate. Variant 5 (binary 101) makes glyphs 1 and 4 short and the rest tall.
        int tall = ((plateVariant >> (g % 3)) & 1) ? 0 : ph / 5;
        Fill(img, w, h, gl, p.top + ph / 5 + tall, gr, p.bottom - ph / 5, {15, 15, 20});
    }
    return img;
}

// Backdrop and shirt come from separate base-4 digits of the variant, so 6 takes backdrop 2 and
// shirt 1, and 16 variants pass before a pair repeats.
std::vector<unsigned char> CImageStore::RenderPhotoRgb(int variant) const {
    const int w = m_photoW, h = m_photoH;
    std::vector<unsigned char> img(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    static const Rgb kBacks[] = {{200, 220, 240}, {230, 230, 200}, {220, 200, 220}, {200, 235, 210}};
    static const Rgb kShirts[] = {{40, 60, 120}, {120, 30, 30}, {40, 100, 50}, {80, 80, 80}};
    Fill(img, w, h, 0, 0, w, h, kBacks[variant % 4]);
    Fill(img, w, h, w / 8, h * 5 / 8, w * 7 / 8, h, kShirts[(variant / 4) % 4]);   // shoulders
    Fill(img, w, h, w * 3 / 10, h / 5, w * 7 / 10, h * 5 / 8, {225, 190, 160});    // face
    Fill(img, w, h, w * 3 / 10, h / 6, w * 7 / 10, h / 6 + h / 12, {60, 40, 20});  // hair
    return img;
}

// Returns null when compression fails. The pitch of 0 tells TurboJPEG that rows are packed without
// padding, as Fill writes them.
CImageStore::Bytes CImageStore::Encode(const std::vector<unsigned char>& rgb, int w, int h) {
    tjhandle tj = tjInitCompress();
    if (!tj) return nullptr;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, TJFLAG_FASTDCT) == 0)
        out = std::make_shared<const std::string>(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

CImageStore::Bytes CImageStore::Cached(std::map<int, std::shared_ptr<Slot>>& cache, int key,
                                       const std::function<Bytes()>& encode) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& entry = cache[key];
        if (!entry) entry = std::make_shared<Slot>();
        slot = entry;
    }
    struct EncodeFailed {};
    try {
        // Callers wanting the same picture wait here until the first has finished. The map lock is
        // already released, so taking m_mutex again inside cannot deadlock.
        std::call_once(slot->once, [&] {
            slot->bytes = encode();
            // Leaving by an exception leaves the flag unset, so a failed encode is tried again.
            if (!slot->bytes) throw EncodeFailed{};
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_encodes;
        });
    } catch (const EncodeFailed&) {
        return nullptr;
    }
    return slot->bytes;
}

CImageStore::Bytes CImageStore::Photo(int variant) {
    if (variant < 0 || variant >= CLogGenerator::kPhotoVariants) return nullptr;
    return Cached(m_photos, variant, [&] { return Encode(RenderPhotoRgb(variant), m_photoW, m_photoH); });
}

CImageStore::Bytes CImageStore::Snapshot(int plateVariant, int sceneVariant) {
    if (plateVariant < -1 || plateVariant >= CLogGenerator::kPlateVariants || sceneVariant < 0 ||
        sceneVariant >= kSceneVariants)
        return nullptr;
    // Shifting the plate by one makes room for -1: no plate in scene 0 is key 0, and plate 2 in
    // scene 3 is 3 * 4 + 3 = 15.
    return Cached(m_snapshots, (plateVariant + 1) * kSceneVariants + sceneVariant,
                  [&] { return Encode(RenderSnapshotRgb(plateVariant, sceneVariant), m_snapW, m_snapH); });
}

int CImageStore::EncodeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_encodes;
}

}  // namespace kylsim
