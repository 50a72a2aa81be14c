/*
 * Checks how a style manifest is read: colour text, blocks of keys, frame sources and the errors
 * for bad input. The fixture writes a small skin file into a temporary folder, and ResolveColour
 * and ParseManifest get its path to look up names that start with @. Both signal failure by their
 * return value and an error string, so the tests compare either the parsed fields or the error's
 * wording.
 */
#include "tools/stylerender/StyleManifest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using kylstyle::ImageFormat;
using kylstyle::ImageSpec;

class StyleManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_skin = m_dir.filePath("Skin.ini");
        // f is local, so its destructor flushes and closes the file when SetUp returns, and the
        // test bodies read complete text.
        QFile f(m_skin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The spaces around 1e1e1e must be trimmed. Broken holds no hex number and Empty has no
        // value, so looking them up must fail just as a missing key does.
        f.write(
            "[Color]\n"
            "; a comment line\n"
            "Dlg1_Bkgnd=c06020\n"
            "GroupTree=ffffff, 1e1e1e ,ff0000\n"
            "Broken=zz\n"
            "Empty=\n");
    }
    QTemporaryDir m_dir;
    QString m_skin;
};

TEST_F(StyleManifestTest, ColoursFromTextAndFromTheSkin) {
    struct Case {
        const char* text;
        QColor expected;  // invalid: an error is expected
    };
    // A suffix .N picks an entry of a comma-separated value, counted from 1: GroupTree.3 is
    // ff0000, whose high byte is blue, hence QColor(0x00, 0x00, 0xFF). Without a suffix the first
    // entry is taken, while 0 and 4 lie outside the three entries and are errors.
    const Case cases[] = {
        {"#2060C0", QColor(0x20, 0x60, 0xC0)},
        // Skin values are 0x00BBGGRR: c06020 is the blue-ish #2060C0.
        {"@Dlg1_Bkgnd", QColor(0x20, 0x60, 0xC0)},
        {"@dlg1_bkgnd", QColor(0x20, 0x60, 0xC0)},  // keys match as the profile reader matches them
        {"@GroupTree.1", QColor(0xFF, 0xFF, 0xFF)},
        {"@GroupTree.2", QColor(0x1E, 0x1E, 0x1E)},
        {"@GroupTree.3", QColor(0x00, 0x00, 0xFF)},
        {"@GroupTree", QColor(0xFF, 0xFF, 0xFF)},
        {"@GroupTree.4", QColor()},
        {"@GroupTree.0", QColor()},
        {"@Missing", QColor()},
        {"@Empty", QColor()},
        {"@Broken", QColor()},
        {"#2060C", QColor()},
        {"blue", QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto colour = kylstyle::ResolveColour(c.text, m_skin, error);
        if (c.expected.isValid()) {
            ASSERT_TRUE(colour.has_value()) << error.toStdString();
            EXPECT_EQ(colour->rgb(), c.expected.rgb());
        } else {
            EXPECT_FALSE(colour.has_value());
            EXPECT_FALSE(error.isEmpty());
        }
    }
    EXPECT_EQ(kylstyle::ColourFromSkinValue("ff0000")->rgb(), QColor(0, 0, 0xFF).rgb());
}

TEST_F(StyleManifestTest, ParsesBlocksFramesAndLayers) {
    // A # opens a comment at the start of a line, but not inside #FF00FF or sheet.svg#second.
    const QString text =
        "# comment\n"
        "[List.bmp]\n"
        "format = bmp24\n"
        "cell = 24x16\n"
        "frames = 5\n"
        "mask = #FF00FF\n"
        "matte = @GroupTree.2   ; blended edges\n"
        "frame = host.svg:dim+badge.svg   ; 0\n"
        "frame = -\n"
        "frame = sheet.svg#second\n"
        "\n"
        "[Loader.gif]\n"
        "format = gif\n"
        "cell = 8x8\n"
        "frames = 2\n"
        "background = @Dlg1_Bkgnd\n"
        "delay = 7\n"
        "loop = 3\n"
        "frame = spin.svg\n";
    std::vector<ImageSpec> images;
    QString error;
    ASSERT_TRUE(kylstyle::ParseManifest(text, m_skin, images, error)) << error.toStdString();
    ASSERT_EQ(images.size(), 2u);

    const ImageSpec& list = images[0];
    EXPECT_EQ(list.file, "List.bmp");
    EXPECT_EQ(list.line, 2);
    EXPECT_EQ(list.format, ImageFormat::Bmp24);
    EXPECT_EQ(list.cell, QSize(24, 16));
    // Five frames with three sources is accepted here, because one source may cover several cells.
    // RenderCells compares the totals later.
    EXPECT_EQ(list.frames, 5);
    EXPECT_EQ(list.mask->rgb(), QColor(0xFF, 0, 0xFF).rgb());
    EXPECT_EQ(list.matte->rgb(), QColor(0x1E, 0x1E, 0x1E).rgb());
    ASSERT_EQ(list.sources.size(), 3u);
    // A + splits a source into layers, bottom one first, and :dim affects just the layer it
    // follows.
    ASSERT_EQ(list.sources[0].layers.size(), 2u);
    EXPECT_EQ(list.sources[0].layers[0].file, "host.svg");
    EXPECT_TRUE(list.sources[0].layers[0].dim);
    EXPECT_EQ(list.sources[0].layers[1].file, "badge.svg");
    EXPECT_FALSE(list.sources[0].layers[1].dim);
    // The - source has no layers but stays in the list, so it still takes up a cell.
    EXPECT_TRUE(list.sources[1].layers.empty());
    EXPECT_EQ(list.sources[2].layers[0].file, "sheet.svg");
    EXPECT_EQ(list.sources[2].layers[0].elementId, "second");

    const ImageSpec& gif = images[1];
    EXPECT_EQ(gif.format, ImageFormat::Gif);
    EXPECT_EQ(gif.delayCs, 7);
    EXPECT_EQ(gif.loopCount, 3);
    EXPECT_EQ(gif.background->rgb(), QColor(0x20, 0x60, 0xC0).rgb());
}

TEST_F(StyleManifestTest, FaultsNameTheirLine) {
    const QString good = "[A.png]\nformat = png\ncell = 4x4\nframes = 1\nframe = a.svg\n";
    struct Case {
        const char* name;
        QString text;
        const char* message;
    };
    const Case cases[] = {
        {"unknown key", good + "colour = #000000\n", "line 6: unknown key colour"},
        {"bad cell", "[A.png]\nformat = png\ncell = 0x4\n", "line 3: bad cell size 0x4"},
        {"bad format", "[A.png]\nformat = jpeg\n", "line 2: unknown format jpeg"},
        {"no format", "[A.png]\ncell = 4x4\nframes = 1\nframe = a.svg\n", "line 1: no format"},
        {"no sources", "[A.png]\nformat = png\ncell = 4x4\nframes = 1\n", "line 1: no frame sources"},
        {"source outside the style", good + "frame = ../b.svg\n", "line 6: bad source \"../b.svg\""},
        {"source in a sub-folder", good + "frame = x/b.svg\n", "line 6: bad source \"x/b.svg\""},
        {"not an svg", good + "frame = b.png\n", "line 6: bad source \"b.png\""},
        {"empty element id", good + "frame = b.svg#\n", "line 6: bad source \"b.svg#\""},
        {"file twice, other case", good + "[a.png]\n", "line 6: file listed twice: a.png"},
        {"file name with a path", "[../A.png]\n", "line 1: bad file name \"../A.png\""},
        {"key before a block", "format = png\n", "line 1: key before the first [file] block"},
        {"mask on a png", good + "mask = #FF00FF\n", "line 1: a mask is for bmp24 only"},
        {"gif without background", "[L.gif]\nformat = gif\ncell = 4x4\nframes = 1\nframe = a.svg\n",
         "line 1: a gif needs a background"},
        {"bmp24 without mask or background",
         "[L.bmp]\nformat = bmp24\ncell = 4x4\nframes = 1\nframe = a.svg\n",
         "line 1: a bmp24 needs a mask or a background"},
        {"missing skin colour", good + "background = @Nope\n", "line 6: colour Nope not in"},
        {"negative loop", good + "loop = -1\n", "line 6: bad loop count -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ImageSpec> images;
        QString error;
        EXPECT_FALSE(kylstyle::ParseManifest(c.text, m_skin, images, error));
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
    }
}

}  // namespace
