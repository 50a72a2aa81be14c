#pragma once
// Animated GIF89a files: one global palette, full-size frames with their delays and the
// NETSCAPE2.0 loop extension. Frames are written opaque (alpha is ignored).
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace kylstyle {

struct GifFrame {
    QImage image;
    int delayCs = 0;  // hundredths of a second, as the format and the loader count them
};

// The colours of the frames when there are at most maxColours of them (in order of first
// appearance), else a median-cut reduction to maxColours.
std::vector<QRgb> BuildPalette(const std::vector<QImage>& frames, int maxColours = 256);

// GIF's variable-width LZW code stream (clear code first, end code last), not yet cut into
// sub-blocks. Every index must be below 2^minCodeSize; minCodeSize is 2 to 8.
QByteArray LzwEncode(const std::vector<std::uint8_t>& indices, int minCodeSize);

// All frames must have the size of the first. loopCount 0 repeats for ever. Empty result
// when there is no frame or the sizes differ.
QByteArray EncodeGif(const std::vector<GifFrame>& frames, int loopCount);

bool WriteGif(const QString& path, const std::vector<GifFrame>& frames, int loopCount);

}  // namespace kylstyle
