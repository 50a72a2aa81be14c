#pragma once
// Windows bitmap files as the skin readers expect them: BITMAPFILEHEADER + 40-byte
// BITMAPINFOHEADER, bottom-up rows, no compression, no colour table.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace kylstyle {

// 24 bits: blue, green, red per pixel, every row padded to a multiple of 4 bytes; alpha is
// dropped. 32 bits: blue, green, red, alpha (not premultiplied). Empty result for an empty
// image or another bit count.
QByteArray EncodeBmp(const QImage& image, int bitsPerPixel);

// Writes EncodeBmp's bytes; false when the image cannot be encoded or the file written.
bool WriteBmp(const QString& path, const QImage& image, int bitsPerPixel);

}  // namespace kylstyle
