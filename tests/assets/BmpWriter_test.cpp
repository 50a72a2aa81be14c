/*
 * Checks the BMP encoder in two ways: byte by byte against the file layout, and by decoding its
 * output with Qt. One parameterised test runs a patterned image through several sizes at 24 and 32
 * bits. A second test covers input that must be refused and a file that cannot be written.
 */
#include "tools/stylerender/BmpWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <cstdint>

namespace {

// Reads a little-endian number. The uint8_t casts matter where char is signed: a byte 0x80 would
// otherwise spread ones over the higher bytes.
quint32 U32(const QByteArray& b, int at) {
    return quint32(uint8_t(b[at])) | quint32(uint8_t(b[at + 1])) << 8 | quint32(uint8_t(b[at + 2])) << 16 |
           quint32(uint8_t(b[at + 3])) << 24;
}

// Every pixel different, with alpha varying too, so a swapped channel, a flipped row or a
// wrong stride shows.
QImage Pattern(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        // % binds before the minus, so alpha is 255 - (x * 9 % 200) and stays between 56 and 255;
        // x = 1 gives 246.
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 37 % 256, y * 53 % 256, (x * 11 + y * 7) % 256, 255 - x * 9 % 200));
    }
    return img;
}

// Gives a null image when Qt cannot decode the bytes, which the size check in the caller catches.
QImage ReadBack(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "bmp");
    return reader.read();
}

struct BmpCase {
    int width;
    int height;
    int bits;
};

class BmpWriterTest : public ::testing::TestWithParam<BmpCase> {};

// Widths 1 to 5 give every row padding of 24-bit rows (3, 2, 1, 0 bytes).
INSTANTIATE_TEST_SUITE_P(Sizes, BmpWriterTest,
                         ::testing::Values(BmpCase{1, 1, 24}, BmpCase{2, 3, 24}, BmpCase{3, 2, 24},
                                           BmpCase{4, 4, 24}, BmpCase{5, 3, 24}, BmpCase{96, 24, 24},
                                           BmpCase{1, 1, 32}, BmpCase{3, 5, 32}, BmpCase{12, 60, 32}),
                         [](const auto& info) {
                             // Makes names such as 5x3_24bit; GoogleTest accepts only letters,
                             // digits and underscores here.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) + "_" +
                                    std::to_string(info.param.bits) + "bit";
                         });

TEST_P(BmpWriterTest, HeadersAndPixelsReadBackWithQt) {
    const BmpCase c = GetParam();
    const QImage src = Pattern(c.width, c.height);
    const QByteArray bmp = kylstyle::EncodeBmp(src, c.bits);
    // Rows are rounded up to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, (15 + 3) /
    // 4 * 4 = 16, so one byte is padding.
    const int rowBytes = (c.width * c.bits / 8 + 3) / 4 * 4;

    // Fatal on purpose, since the lines below index the bytes up to this size.
    ASSERT_EQ(bmp.size(), 54 + rowBytes * c.height);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(U32(bmp, 2), quint32(bmp.size()));
    EXPECT_EQ(U32(bmp, 10), 54u);  // pixels right after the two headers
    EXPECT_EQ(U32(bmp, 14), 40u);
    EXPECT_EQ(int(U32(bmp, 18)), c.width);
    EXPECT_EQ(int(U32(bmp, 22)), c.height);  // positive: bottom-up
    // The bit count is only 16 bits wide; the mask cuts off the start of the compression field,
    // which is read at 30.
    EXPECT_EQ(U32(bmp, 28) & 0xFFFF, quint32(c.bits));
    EXPECT_EQ(U32(bmp, 30), 0u);
    EXPECT_EQ(int(U32(bmp, 34)), rowBytes * c.height);

    // The first stored pixel is the bottom-left one, blue first.
    const QRgb bottomLeft = src.pixel(0, c.height - 1);
    EXPECT_EQ(uint8_t(bmp[54]), qBlue(bottomLeft));
    EXPECT_EQ(uint8_t(bmp[55]), qGreen(bottomLeft));
    EXPECT_EQ(uint8_t(bmp[56]), qRed(bottomLeft));
    if (c.bits == 32) {
        EXPECT_EQ(uint8_t(bmp[57]), qAlpha(bottomLeft));
    }
    for (int y = 0; y < c.height; ++y) {
        for (int pad = c.width * c.bits / 8; pad < rowBytes; ++pad)
            EXPECT_EQ(bmp[54 + y * rowBytes + pad], '\0');
    }

    const QImage back = ReadBack(bmp);
    ASSERT_EQ(back.size(), src.size());
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // Alpha is left out, since 24-bit files do not hold it.
            ASSERT_EQ(back.pixel(x, y) & 0xFFFFFF, src.pixel(x, y) & 0xFFFFFF) << x << "," << y;
        }
    }
}

TEST(BmpWriter, RefusesWhatItCannotWrite) {
    EXPECT_TRUE(kylstyle::EncodeBmp(QImage(), 24).isEmpty());
    EXPECT_TRUE(kylstyle::EncodeBmp(Pattern(2, 2), 8).isEmpty());
    EXPECT_FALSE(kylstyle::WriteBmp("/nonexistent-folder/x.bmp", Pattern(2, 2), 24));
}

}  // namespace
