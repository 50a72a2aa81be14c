#pragma once
// JPEG images the image script serves: card holder photos and snapshots, drawn from
// plain blocks so their content is known exactly (a white plate with dark glyph blocks
// at the plate rectangle of its log, on a grey scene). Each distinct picture is encoded
// once, on first request, and the same bytes are served from then on by every server.
// The variants are few and fixed (kPlateVariants plates plus none, times kSceneVariants
// scenes; kPhotoVariants photos), which bounds the cache. Thread-safe.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kylsim {

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

class CImageStore {
public:
    CImageStore(int snapshotWidth, int snapshotHeight, int photoWidth, int photoHeight);

    static constexpr int kSceneVariants = 4;

    using Bytes = std::shared_ptr<const std::string>;
    // Null for a variant outside the fixed ranges.
    Bytes Photo(int variant);
    // plateVariant -1: a scene without a plate.
    Bytes Snapshot(int plateVariant, int sceneVariant);
    // How many pictures have been encoded so far (each distinct one once).
    int EncodeCount() const;

    // The pixels the plate covers: the rectangle in thousandths scaled and truncated the
    // way a client crops it.
    static PixelRect PlatePixels(int plateVariant, int width, int height);
    // The raw RGB picture behind Snapshot, for comparisons.
    std::vector<unsigned char> RenderSnapshotRgb(int plateVariant, int sceneVariant) const;
    int SnapshotWidth() const { return m_snapW; }
    int SnapshotHeight() const { return m_snapH; }

private:
    std::vector<unsigned char> RenderPhotoRgb(int variant) const;
    static Bytes Encode(const std::vector<unsigned char>& rgb, int w, int h);

    // One cached picture. The first request encodes it under the slot's own flag, so a
    // request for another picture never waits for this encode.
    struct Slot {
        std::once_flag once;
        Bytes bytes;  // written once inside `once`, read only after it
    };
    Bytes Cached(std::map<int, std::shared_ptr<Slot>>& cache, int key, const std::function<Bytes()>& encode);

    int m_snapW, m_snapH, m_photoW, m_photoH;
    mutable std::mutex m_mutex;
    std::map<int, std::shared_ptr<Slot>> m_photos;     // guarded by m_mutex; key: variant
    std::map<int, std::shared_ptr<Slot>> m_snapshots;  // guarded by m_mutex; key: see Snapshot
    int m_encodes = 0;                                 // guarded by m_mutex
};

}  // namespace kylsim
