/*
 * Builds an uncompressed Windows bitmap in memory and stores it through a temporary file.
 * EncodeBmp allocates the whole file at its final size, fills the headers in by absolute offset
 * and then copies the pixel rows from the bottom up. WriteBmp takes an empty buffer from it as
 * failure and touches the disk only after encoding has succeeded.
 */
#include "tools/stylerender/BmpWriter.h"

#include <QFile>
#include <QSaveFile>

namespace kylstyle {
namespace {

// Stores the low byte first. It overwrites in place, so out must already reach offset + 1.
void PutU16(QByteArray& out, int offset, quint32 v) {
    out[offset] = char(v & 0xFF);
    out[offset + 1] = char((v >> 8) & 0xFF);
}

void PutU32(QByteArray& out, int offset, quint32 v) {
    PutU16(out, offset, v & 0xFFFF);
    PutU16(out, offset + 2, v >> 16);
}

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kPixelOffset = kFileHeaderSize + kInfoHeaderSize;
// 72 dots per inch, the value Windows tools write.
constexpr quint32 kPixelsPerMetre = 2835;

}  // namespace

QByteArray EncodeBmp(const QImage& image, int bitsPerPixel) {
    if (image.isNull() || (bitsPerPixel != 24 && bitsPerPixel != 32)) return {};
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int width = src.width();
    const int height = src.height();
    const int bytesPerPixel = bitsPerPixel / 8;
    // Rounds up to a multiple of 4: five 24-bit pixels take 15 bytes, and (15 + 3) & ~3 gives 16.
    const int rowBytes = (width * bytesPerPixel + 3) & ~3;
    const qint64 imageBytes = qint64(rowBytes) * height;
    // The product is formed in 64 bits, so it cannot wrap before this test. Past it, the total
    // file size fits a signed 32-bit number.
    if (imageBytes > 0x7FFFFFFF - kPixelOffset) return {};

    // The zero fill also supplies the row padding and the header fields that are not set below.
    QByteArray out(int(kPixelOffset + imageBytes), '\0');
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out, 2, quint32(out.size()));
    PutU32(out, 10, kPixelOffset);
    PutU32(out, 14, kInfoHeaderSize);
    PutU32(out, 18, quint32(width));
    // A positive height marks a bottom-up bitmap, the form every reader accepts.
    PutU32(out, 22, quint32(height));
    PutU16(out, 26, 1);
    PutU16(out, 28, quint32(bitsPerPixel));
    PutU32(out, 30, 0);  // BI_RGB
    PutU32(out, 34, quint32(imageBytes));
    PutU32(out, 38, kPixelsPerMetre);
    PutU32(out, 42, kPixelsPerMetre);

    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(height - 1 - y));
        char* row = out.data() + kPixelOffset + qint64(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            char* px = row + x * bytesPerPixel;
            px[0] = char(qBlue(p));
            px[1] = char(qGreen(p));
            px[2] = char(qRed(p));
            if (bytesPerPixel == 4) px[3] = char(qAlpha(p));
        }
    }
    return out;
}

bool WriteBmp(const QString& path, const QImage& image, int bitsPerPixel) {
    const QByteArray bytes = EncodeBmp(image, bitsPerPixel);
    if (bytes.isEmpty()) return false;
    // A reader running beside the build never sees half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Returning without commit makes QSaveFile drop its temporary file, so a file already at path
    // stays as it was.
    if (file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

}  // namespace kylstyle
