/*
 * Checks the GIF encoder by decoding its output with Qt and comparing frames, delays and loop
 * count with what went in. Decode() collects the decoded side and ExpectSame() compares pixels,
 * which works for images of up to 256 colours. Richer images are allowed a limited error per
 * channel, and bad frame lists must give an empty result.
 */
#include "tools/stylerender/GifWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <random>

namespace {

struct Decoded {
    std::vector<QImage> frames;
    std::vector<int> delaysMs;
    int loopCount = 0;
    QSize size;
};

Decoded Decode(const QByteArray& gif) {
    QBuffer buffer;
    buffer.setData(gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    Decoded d;
    d.size = reader.size();
    d.loopCount = reader.loopCount();
    QImage frame;
    // Ends at the last frame or at the first one that cannot be decoded, so a damaged file shows
    // as too few frames. The tests check the count before they index.
    while (reader.read(&frame)) {
        d.frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
        // Asked after the read, when the delay belongs to the frame just decoded.
        d.delaysMs.push_back(reader.nextImageDelay());
    }
    return d;
}

QImage Solid(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Exact round trip of every pixel; palettes up to 256 colours are kept exactly.
void ExpectSame(const QImage& a, const QImage& b) {
    // A failed ASSERT leaves only this helper; the calling test goes on. Unequal sizes thus stop
    // the pixel loop but not the test.
    ASSERT_EQ(a.size(), b.size());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(a.pixel(x, y) | 0xFF000000u, b.pixel(x, y) | 0xFF000000u) << x << "," << y;
    }
}

TEST(GifWriter, FramesDelaysAndLoopReadBackWithQt) {
    QImage second = Solid(7, 5, qRgb(10, 200, 30));
    second.setPixel(3, 2, qRgb(255, 255, 255));
    const std::vector<kylstyle::GifFrame> frames = {
        {Solid(7, 5, qRgb(200, 10, 10)), 10}, {second, 20}, {Solid(7, 5, qRgb(0, 0, 255)), 10}};
    const Decoded d = Decode(kylstyle::EncodeGif(frames, 0));
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(d.size, QSize(7, 5));
    // Frame delays go in as hundredths of a second and come out in milliseconds: 10 becomes 100.
    EXPECT_EQ(d.delaysMs, (std::vector<int>{100, 200, 100}));
    EXPECT_EQ(d.loopCount, -1);  // Qt's "for ever"
    for (size_t i = 0; i < frames.size(); ++i) ExpectSame(d.frames[i], frames[i].image);
}

TEST(GifWriter, SingleFrameHasNoLoopExtension) {
    const QByteArray gif = kylstyle::EncodeGif({{Solid(3, 3, qRgb(1, 2, 3)), 5}}, 0);
    EXPECT_FALSE(gif.contains("NETSCAPE2.0"));
    const Decoded d = Decode(gif);
    ASSERT_EQ(d.frames.size(), 1u);
    ExpectSame(d.frames[0], Solid(3, 3, qRgb(1, 2, 3)));
}

// Noise with 2, 16 and 256 colours: the code width grows through every size and the table
// fills and is cleared many times, which is where LZW encoders go wrong.
TEST(GifWriter, NoiseRoundTripsExactly) {
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int colours : {2, 16, 256}) {
        SCOPED_TRACE(colours);
        std::vector<QRgb> palette;
        // Red is i itself, so the colours all differ and even the largest palette has exactly 256.
        for (int i = 0; i < colours; ++i) palette.push_back(qRgb(i, (i * 7) % 256, 255 - i));
        QImage img(211, 97, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                // Runs as well as noise, so long dictionary strings appear too.
                const int v = (x / 9 + y) % 3 == 0 ? int(rng() % unsigned(colours)) : (x / 5) % colours;
                img.setPixel(x, y, palette[size_t(v)]);
            }
        }
        // The mirrored frame has the same colours in another order, so a second frame that
        // repeated the first would show.
        const Decoded d = Decode(kylstyle::EncodeGif({{img, 4}, {img.mirrored(true, false), 4}}, 2));
        ASSERT_EQ(d.frames.size(), 2u);
        ExpectSame(d.frames[0], img);
        ExpectSame(d.frames[1], img.mirrored(true, false));
        EXPECT_EQ(d.loopCount, 2);
    }
}

TEST(GifWriter, MoreThan256ColoursAreReducedToNearColours) {
    QImage img(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        // Red and green alone tell the pixels apart, so there are 64 * 64 = 4096 colours to bring
        // down to 256.
        for (int x = 0; x < 64; ++x) img.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
    }
    EXPECT_EQ(kylstyle::BuildPalette({img}).size(), 256u);
    const Decoded d = Decode(kylstyle::EncodeGif({{img, 1}}, 0));
    ASSERT_EQ(d.frames.size(), 1u);
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb a = img.pixel(x, y);
            const QRgb b = d.frames[0].pixel(x, y);
            // Keeps the largest error of any one channel, not an average, so a single bad pixel is
            // enough to fail.
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    // A channel value of 100 may come back as anything from 76 to 124.
    EXPECT_LE(worst, 24);
}

TEST(GifWriter, RefusesFramesOfDifferentSizes) {
    // No frames at all is refused in the same way as frames that do not match: with an empty
    // result.
    EXPECT_TRUE(kylstyle::EncodeGif({}, 0).isEmpty());
    EXPECT_TRUE(kylstyle::EncodeGif({{Solid(2, 2, 0), 1}, {Solid(3, 2, 0), 1}}, 0).isEmpty());
}

}  // namespace
