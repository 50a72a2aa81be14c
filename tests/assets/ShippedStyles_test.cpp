// Every shipped style folder gives the program what it reads: each Skin.ini key in a form
// the readers parse, and each image in the layout its reader expects.
#include "tools/stylerender/StyleManifest.h"
#include "tools/stylerender/StyleRender.h"

#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <string>

namespace {

// A folder counts as a style only if it holds images.txt, the others are dropped. The tests walk
// this list, so a new style is tested as soon as its folder is there.
QStringList StyleFolders() {
    QStringList styles = QDir(KYL_ASSETS_DIR).entryList({"Style*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    styles.removeIf(
        [](const QString& s) { return !QFileInfo::exists(QString(KYL_ASSETS_DIR "/%1/images.txt").arg(s)); });
    return styles;
}

// The same list in the form ValuesIn() takes, to make one set of RenderedStyle tests per style.
std::vector<QString> StyleNames() {
    const QStringList styles = StyleFolders();
    return std::vector<QString>(styles.begin(), styles.end());
}

// Reads one key from the style's own Skin.ini. A missing key gives an empty string, which the
// callers' checks then see.
std::string Value(const QString& style, const char* section, const char* key) {
    const std::string skin = QString(KYL_ASSETS_DIR "/%1/Skin.ini").arg(style).toStdString();
    return kyl::GetProfileString(section, key, "", skin);
}

// Guards the loops over StyleFolders(): with an empty list they would pass without testing
// anything.
TEST(ShippedStyles, Style1IsThere) { EXPECT_TRUE(StyleFolders().contains("Style1")); }

TEST(ShippedStyles, SkinHasEveryKeyInItsFormat) {
    const char* singles[] = {"Dlg1_TitleBkgnd",    "Dlg1_Bkgnd",
                             "Dlg_Text",           "Dlg1_Border",
                             "Dlg1_ViewZone1",     "Dlg1_ViewZone2",
                             "Dlg1_ViewZoneLine1", "Dlg1_ViewZoneLine2",
                             "Dlg1_ViewZoneTitle", "Dlg1_ViewZoneTitleText",
                             "Dlg1_LogZone",       "Dlg1_LogZoneEdgeLine",
                             "Dlg2_Bkgnd",         "Dlg2_TitleBkgnd",
                             "Dlg2_Border"};
    // The number is how many comma-separated colours the key must hold.
    const std::pair<const char*, int> groups[] = {
        {"ToolTip", 3}, {"CMenu", 5}, {"GroupTree", 6}, {"FuncForm", 3}};
    for (const QString& style : StyleFolders()) {
        SCOPED_TRACE(style.toStdString());
        for (const char* key : singles) {
            const QString v = QString::fromStdString(Value(style, "Color", key));
            // One hexadecimal number, not a group.
            EXPECT_TRUE(kylstyle::ColourFromSkinValue(v).has_value()) << key << "=" << v.toStdString();
            EXPECT_FALSE(v.contains(',')) << key;
        }
        for (const auto& [key, count] : groups) {
            const QStringList values = QString::fromStdString(Value(style, "Color", key)).split(',');
            // Splitting an empty string still gives one empty part, so a missing key counts as 1
            // and fails here, as each group needs at least 3.
            EXPECT_EQ(values.size(), count) << key;
            for (const QString& v : values) {
                const auto colour = kylstyle::ColourFromSkinValue(v);
                EXPECT_TRUE(colour.has_value()) << key << ": " << v.toStdString();
                // The tree panel's frame replaces a 0 value by its default.
                if (colour && std::string(key) == "FuncForm") {
                    // Only red, green and blue are compared, so black fails whatever its alpha.
                    EXPECT_NE(colour->rgb(), QColor(0, 0, 0).rgb());
                }
            }
        }
        // Zero passes here; TreeImageListsMatchTheirSizes asks for more than zero where it divides
        // by the size.
        for (const char* key : {"TreeOpenClose", "ImgList1", "ImgState", "AlarmList"}) {
            const std::string v = Value(style, "Size", key);
            EXPECT_FALSE(v.empty()) << key;
            EXPECT_GE(std::atoi(v.c_str()), 0) << key;
        }
    }
}

// Renders the style afresh into a temporary folder for each test, so the checks see what the
// renderer makes of the current sources. QTemporaryDir removes the folder with the fixture.
class RenderedStyle : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on a
        // finished rendering.
        ASSERT_TRUE(m_out.isValid());
        QString error;
        ASSERT_TRUE(
            kylstyle::RenderStyle(QString(KYL_ASSETS_DIR "/") + GetParam(), m_out.path(), m_rendered, error))
            << error.toStdString();
    }
    QString Path(const char* file) const { return m_out.filePath(file); }
    int Size(const char* key) const { return std::atoi(Value(GetParam(), "Size", key).c_str()); }
    // Finds what the style asked for under this file name, or gives nullptr. The pointer leads
    // into m_rendered and is good only while that vector stays unchanged.
    const kylstyle::ImageSpec* Spec(const char* file) const {
        for (const auto& r : m_rendered) {
            if (r.spec.file == file) return &r.spec;
        }
        return nullptr;
    }

    QTemporaryDir m_out;
    std::vector<kylstyle::RenderedImage> m_rendered;
};

// The folder name ends the test name, and GoogleTest takes only letters, digits and underscores
// there, so a style folder must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Shipped, RenderedStyle, ::testing::ValuesIn(StyleNames()),
                         [](const auto& info) { return info.param.toStdString(); });

TEST_P(RenderedStyle, ButtonStripsHaveFourFrames) {
    // Readers take the frame width as the bitmap width / 4 and need more than 58 bytes.
    for (const char* file :
         {"btn_header_close.bmp", "btn_header_max.bmp", "btn_header_restore.bmp", "btn_header_small.bmp",
          "TreeBtnOpen.bmp", "TreeBtnClose.bmp", "btn_set_close.bmp"}) {
        SCOPED_TRACE(file);
        QImageReader reader(Path(file), "bmp");
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull());
        // A remainder would make the frame width round down, and the later frames would be cut out
        // of place: 50 / 4 gives 12 and leaves 2 pixels over.
        EXPECT_EQ(img.width() % 4, 0);
        EXPECT_GT(QFileInfo(Path(file)).size(), 58);
        // The four frames differ: a state that looks like another tells the operator nothing.
        const int w = img.width() / 4;
        // Compares each of the six pairs once. A failure prints both frame numbers together, so 02
        // means frames 0 and 2.
        for (int a = 0; a < 4; ++a) {
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(img.copy(a * w, 0, w, img.height()), img.copy(b * w, 0, w, img.height())) << a << b;
        }
    }
    // Maximise and restore swap in one button, the two tree toggles in another.
    EXPECT_EQ(QImage(Path("btn_header_max.bmp")).size(), QImage(Path("btn_header_restore.bmp")).size());
    EXPECT_EQ(QImage(Path("TreeBtnOpen.bmp")).size(), QImage(Path("TreeBtnClose.bmp")).size());
}

// Each list is one row of square-stepped cells whose width comes from Skin.ini. With a size of 16,
// the 26 cells of TreeImgList.bmp need a width of at least 416 pixels.
TEST_P(RenderedStyle, TreeImageListsMatchTheirSizes) {
    struct List {
        const char* file;
        const char* sizeKey;
        int minCells;  // highest index the program draws + 1
    };
    for (const List& list :
         {List{"TreeImgList.bmp", "ImgList1", 26}, List{"TreeOpenClose.bmp", "TreeOpenClose", 2},
          List{"AlarmList.bmp", "AlarmList", 16}}) {
        SCOPED_TRACE(list.file);
        const QImage img(Path(list.file));
        ASSERT_FALSE(img.isNull());
        const int cell = Size(list.sizeKey);
        // Must hold before the size is used as a divisor below.
        ASSERT_GT(cell, 0);
        EXPECT_EQ(img.width() % cell, 0);
        EXPECT_GE(img.width() / cell, list.minCells);
        const kylstyle::ImageSpec* spec = Spec(list.file);
        ASSERT_NE(spec, nullptr);
        // Checked as fatal because the mask is dereferenced from here on.
        ASSERT_TRUE(spec->mask.has_value());
        // The top-left pixel must be background in the mask colour. The search below rests on the
        // same colour, as it takes any other pixel for drawing.
        EXPECT_EQ(img.pixel(0, 0), spec->mask->rgb());
        // Every cell the program draws holds something.
        for (int i = 0; i < list.minCells; ++i) {
            // Cell i covers x from i * cell up to, but not including, (i + 1) * cell. Both loops
            // stop at the first pixel that is not the mask colour.
            bool drawn = false;
            for (int y = 0; y < img.height() && !drawn; ++y) {
                for (int x = i * cell; x < (i + 1) * cell && !drawn; ++x)
                    drawn = img.pixel(x, y) != spec->mask->rgb();
            }
            EXPECT_TRUE(drawn) << "cell " << i;
        }
    }
    // Door badges sit below the door's name in a 37-pixel row.
    EXPECT_LE(QImage(Path("AlarmList.bmp")).height(), 16);
    EXPECT_LE(QImage(Path("TreeImgList.bmp")).height(), 32);
}

// A missing or unreadable file loads as a null image, so that is checked first; a null image has
// height 0 and would pass the height limits.
TEST_P(RenderedStyle, TitleMenuAndLoaderImages) {
    for (const char* file : {"LiveTitle.bmp", "PlaybackTitle.bmp"}) {
        const QImage img(Path(file));
        ASSERT_FALSE(img.isNull()) << file;
        EXPECT_LE(img.height(), 20) << file;  // the view title bars are 20 pixels high
    }
    for (const char* file : {"MenuCheck.png", "MenuLArrow.png", "MenuRArrow.png"}) {
        const QImage img(Path(file));
        ASSERT_FALSE(img.isNull()) << file;
        // The menu images must carry transparency of their own; unlike the lists above, they are
        // not checked against a mask colour.
        EXPECT_TRUE(img.hasAlphaChannel()) << file;
        EXPECT_LE(img.height(), 20) << file;
    }
    QImageReader gif(Path("Loader.gif"));
    // A single frame would stand still, so the loader needs at least two.
    EXPECT_GT(gif.imageCount(), 1);
    EXPECT_FALSE(gif.size().isEmpty());
    // Reads to the end, because the delay is stored per frame and each one must be above zero.
    QImage frame;
    while (gif.read(&frame)) EXPECT_GT(gif.nextImageDelay(), 0);
}

}  // namespace
