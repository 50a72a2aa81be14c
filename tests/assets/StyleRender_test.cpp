/*
 * Checks the path from SVG sources to finished image files. RenderCells draws the sources of an
 * ImageSpec side by side into one transparent strip, FinishImage turns a strip into the final
 * pixels by applying the mask, matte or background, and RenderStyle does the whole job for a
 * folder with a manifest and a skin. The fixture writes simple SVG shapes in pure colours, so
 * single pixels show which source landed in which cell. The FinishImage tests paint their strips
 * by hand to control the exact alpha values.
 */
#include "tools/stylerender/StyleRender.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

using kylstyle::FrameRef;
using kylstyle::ImageFormat;
using kylstyle::ImageSpec;
using kylstyle::LayerRef;

// ASSERT_TRUE returns from the enclosing function, which must therefore be void; a failure here
// marks the test as failed but does not stop the caller. The file is closed on return, before
// anything reads it.
void Write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A small style folder: a full red square, a dot that leaves the corners empty, a strip of
// three cells, and a sheet with two elements in different places.
class StyleRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("src");
        m_src = m_dir.filePath("src");
        const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
        Write(m_src + "/square.svg",
              head + "viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\" fill=\"#FF0000\"/></svg>");
        Write(m_src + "/dot.svg",
              head + "viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"3\" fill=\"#0000FF\"/></svg>");
        // The viewBox is three times as wide as it is high, so with a square cell this source
        // covers three cells.
        Write(m_src + "/strip.svg",
              head +
                  "viewBox=\"0 0 30 10\"><rect width=\"10\" height=\"10\" fill=\"#FF0000\"/>"
                  "<rect x=\"10\" width=\"10\" height=\"10\" fill=\"#00FF00\"/>"
                  "<rect x=\"20\" width=\"10\" height=\"10\" fill=\"#0000FF\"/></svg>");
        Write(m_src + "/sheet.svg",
              head +
                  "viewBox=\"0 0 10 10\"><g id=\"left\"><rect width=\"4\" height=\"10\" "
                  "fill=\"#00FF00\"/></g><g id=\"right\"><rect x=\"6\" width=\"4\" height=\"10\" "
                  "fill=\"#0000FF\"/></g></svg>");
        // The file exists but does not parse, which keeps the invalid-SVG error apart from the
        // missing-file one.
        Write(m_src + "/broken.svg", "<svg");
    }

    // Mask, matte and background stay unset. A test that goes on to FinishImage sets the ones it
    // needs; RenderCells works without them.
    ImageSpec Spec(int frames, std::vector<FrameRef> sources) const {
        ImageSpec spec;
        spec.file = "Out.bmp";
        spec.format = ImageFormat::Bmp24;
        spec.cell = QSize(10, 10);
        spec.frames = frames;
        spec.sources = std::move(sources);
        return spec;
    }
    static FrameRef Frame(std::vector<LayerRef> layers) { return FrameRef{std::move(layers)}; }
    static LayerRef Layer(const char* file, const char* id = "", bool dim = false) {
        return LayerRef{file, id, dim};
    }

    QTemporaryDir m_dir;
    QString m_src;
};

TEST_F(StyleRenderTest, SourcesFillCellsInOrder) {
    // A three-cell strip, an empty cell, then one square: five cells.
    const ImageSpec spec = Spec(5, {Frame({Layer("strip.svg")}), Frame({}), Frame({Layer("square.svg")})});
    QImage strip;
    QString error;
    ASSERT_TRUE(kylstyle::RenderCells(spec, m_src, strip, error)) << error.toStdString();
    ASSERT_EQ(strip.size(), QSize(50, 10));
    // Cell n is sampled at x = 10n + 5, its centre, away from edges that smoothing could blend.
    // qRgb has full alpha, so these comparisons also require opaque pixels.
    EXPECT_EQ(strip.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(strip.pixel(15, 5), qRgb(0, 255, 0));
    EXPECT_EQ(strip.pixel(25, 5), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(strip.pixel(35, 5)), 0);
    EXPECT_EQ(strip.pixel(45, 5), qRgb(255, 0, 0));
}

TEST_F(StyleRenderTest, LayersStackAndDimTurnsGrey) {
    const ImageSpec spec =
        Spec(2, {Frame({Layer("square.svg"), Layer("dot.svg")}), Frame({Layer("square.svg", "", true)})});
    QImage strip;
    QString error;
    ASSERT_TRUE(kylstyle::RenderCells(spec, m_src, strip, error)) << error.toStdString();
    EXPECT_EQ(strip.pixel(5, 5), qRgb(0, 0, 255));  // the dot over the square
    EXPECT_EQ(strip.pixel(0, 0), qRgb(255, 0, 0));
    // Equal channels prove that the colour is gone. qGray of pure red is 255 * 11 / 32 = 87, so
    // the dimmed value must be above 87.
    const QRgb dimmed = strip.pixel(15, 5);
    EXPECT_EQ(qRed(dimmed), qGreen(dimmed));
    EXPECT_EQ(qGreen(dimmed), qBlue(dimmed));
    EXPECT_GT(qRed(dimmed), qGray(qRgb(255, 0, 0)));  // lighter than the plain grey of red
}

TEST_F(StyleRenderTest, ElementKeepsItsPlaceInTheViewBox) {
    // The right element spans x 6 to 10 of the viewBox. If it were scaled up to fill the cell, the
    // pixel at x = 2 would be blue instead of empty.
    const ImageSpec spec = Spec(1, {Frame({Layer("sheet.svg", "right")})});
    QImage strip;
    QString error;
    ASSERT_TRUE(kylstyle::RenderCells(spec, m_src, strip, error)) << error.toStdString();
    EXPECT_EQ(qAlpha(strip.pixel(2, 5)), 0);
    EXPECT_EQ(strip.pixel(8, 5), qRgb(0, 0, 255));
}

TEST_F(StyleRenderTest, SourceFaults) {
    struct Case {
        const char* name;
        ImageSpec spec;
        const char* message;
    };
    // The strip covers 3 cells, so 4 frames are too many for it and 2 too few. Layers of one
    // source must cover the same number of cells, or they could not be stacked.
    const Case cases[] = {
        {"too few cells", Spec(4, {Frame({Layer("strip.svg")})}), "sources fill 3 cells, expected 4"},
        {"too many cells", Spec(2, {Frame({Layer("strip.svg")})}), "sources fill more than 2 cells"},
        {"layers of different widths", Spec(3, {Frame({Layer("strip.svg"), Layer("square.svg")})}),
         "square.svg covers 1 cells, the layer under it 3"},
        {"missing file", Spec(1, {Frame({Layer("nope.svg")})}), "missing source"},
        {"invalid svg", Spec(1, {Frame({Layer("broken.svg")})}), "not a valid SVG"},
        {"missing element", Spec(1, {Frame({Layer("sheet.svg", "middle")})}), "has no element \"middle\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage strip;
        QString error;
        EXPECT_FALSE(kylstyle::RenderCells(c.spec, m_src, strip, error));
        EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
    }
}

TEST_F(StyleRenderTest, MaskListHasHardEdgesBlendedWithTheMatte) {
    // No sources are needed, since FinishImage takes the strip as given, and its size need not
    // match the cell here.
    ImageSpec spec = Spec(1, {});
    spec.mask = QColor(255, 0, 255);
    spec.matte = QColor(255, 255, 255);
    QImage strip(3, 1, QImage::Format_ARGB32);
    strip.setPixel(0, 0, qRgba(0, 0, 0, 0));
    strip.setPixel(1, 0, qRgba(0, 0, 0, 127));  // under half: transparent
    strip.setPixel(2, 0, qRgba(0, 0, 0, 128));  // half and over: blended with white
    QImage image;
    QString error;
    ASSERT_TRUE(kylstyle::FinishImage(spec, strip, image, error)) << error.toStdString();
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 255));
    // Black at alpha 128 over white leaves 255 * 127 / 255 = 127 in each channel, and the result
    // is opaque.
    EXPECT_EQ(image.pixel(2, 0), qRgb(127, 127, 127));

    // Readers take the mask colour from the top-left pixel: it must be a transparent one.
    strip.setPixel(0, 0, qRgb(0, 0, 0));
    EXPECT_FALSE(kylstyle::FinishImage(spec, strip, image, error));
    EXPECT_TRUE(error.contains("top-left")) << error.toStdString();

    // An opaque pixel of the mask colour would vanish from the list.
    strip.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // The corner was made transparent again first, so this pixel is the one remaining reason to
    // fail.
    strip.setPixel(2, 0, qRgb(255, 0, 255));
    EXPECT_FALSE(kylstyle::FinishImage(spec, strip, image, error));
    EXPECT_TRUE(error.contains("(2,0) has the mask colour")) << error.toStdString();
}

TEST_F(StyleRenderTest, BackgroundFillsUnderTheCells) {
    ImageSpec spec = Spec(1, {});
    spec.background = QColor(0, 0, 255);
    QImage strip(2, 1, QImage::Format_ARGB32);
    strip.setPixel(0, 0, qRgba(0, 0, 0, 0));
    strip.setPixel(1, 0, qRgb(255, 0, 0));
    QImage image;
    QString error;
    ASSERT_TRUE(kylstyle::FinishImage(spec, strip, image, error));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 0));
}

TEST_F(StyleRenderTest, RendersAStyleFolderIntoFiles) {
    Write(m_dir.filePath("Skin.ini"), "[Color]\nDlg1_TitleBkgnd=ff0000\n");
    // The dot covers one cell and the strip three, which gives the 4 frames of Btn.bmp and its
    // width of 40.
    Write(m_dir.filePath("images.txt"),
          "[Btn.bmp]\nformat = bmp24\ncell = 10x10\nframes = 4\nbackground = @Dlg1_TitleBkgnd\n"
          "frame = dot.svg\nframe = strip.svg\n"
          "[Spin.gif]\nformat = gif\ncell = 10x10\nframes = 3\ndelay = 5\nbackground = #FFFFFF\n"
          "frame = strip.svg\n"
          "[Check.png]\nformat = png\ncell = 10x10\nframes = 1\nframe = dot.svg\n");
    // The test does not create this folder; RenderStyle has to, including the out level above it.
    const QString out = m_dir.filePath("out/Style1");
    std::vector<kylstyle::RenderedImage> rendered;
    QString error;
    QStringList inputs;
    ASSERT_TRUE(kylstyle::RenderStyle(m_dir.path(), out, rendered, error, &inputs)) << error.toStdString();
    EXPECT_EQ(rendered.size(), 3u);
    EXPECT_TRUE(inputs.contains(m_src + "/strip.svg"));

    const QImage btn(out + "/Btn.bmp");
    ASSERT_EQ(btn.size(), QSize(40, 10));
    EXPECT_EQ(btn.pixel(0, 0), qRgb(0, 0, 255));  // the skin's ff0000 is blue
    EXPECT_EQ(btn.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(btn.pixel(25, 5), qRgb(0, 255, 0));

    // A gif holds its cells as separate frames of 10x10, not as one strip 30 wide.
    QImageReader gif(out + "/Spin.gif");
    EXPECT_EQ(gif.imageCount(), 3);
    EXPECT_EQ(gif.size(), QSize(10, 10));
    QImage frame;
    ASSERT_TRUE(gif.read(&frame));
    // The manifest gives the delay in hundredths of a second and Qt reports milliseconds, so 5
    // becomes 50.
    EXPECT_EQ(gif.nextImageDelay(), 50);

    const QImage png(out + "/Check.png");
    EXPECT_TRUE(png.hasAlphaChannel());
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);

    // A fault names the manifest, the block's line and the file.
    Write(m_dir.filePath("images.txt"),
          "\n[Bad.png]\nformat = png\ncell = 10x10\nframes = 2\nframe = dot.svg\n");
    EXPECT_FALSE(kylstyle::RenderStyle(m_dir.path(), out, rendered, error));
    // Matching the end skips the path of the temporary folder, which differs from run to run.
    EXPECT_TRUE(error.endsWith("images.txt:2: [Bad.png] sources fill 1 cells, expected 2"))
        << error.toStdString();
}

}  // namespace
