#pragma once
// JPEG images the image script serves: card holder photos and snapshots, drawn from
// plain blocks so their content is known exactly (a white plate with dark glyph blocks
// at the plate rectangle of its log, on a grey scene). Encoded once per variant and
// shared by every server. Thread-safe.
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

    using Bytes = std::shared_ptr<const std::string>;
    Bytes Photo(int variant);
    // plateVariant -1: a scene without a plate.
    Bytes Snapshot(int plateVariant, int sceneVariant);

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

    int m_snapW, m_snapH, m_photoW, m_photoH;
    std::mutex m_mutex;
    std::map<int, Bytes> m_photos;     // guarded by m_mutex
    std::map<int, Bytes> m_snapshots;  // guarded by m_mutex; key plateVariant * 16 + scene
};

}  // namespace kylsim
