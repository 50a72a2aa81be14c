// Skin colour lookup and colour groups: Windows colour values in hexadecimal text, the system
// window colour for empty values, defaults kept for missing group values.
#include <QApplication>
#include <QPalette>
#include <QTest>

#include "tests/uikit/UikitTestStyle.h"
#include "uikit/Skin.h"
#include "uikit/SkinColors.h"

using namespace kyl;

// Skin colours are looked up in a Skin.ini written to a temporary folder, while group parsing and
// font weights are checked on plain values. GetSkinColor takes no path: it reads from the folder
// last given to SetSkinStyleFolder, so the first test must set that folder before any lookup.
// ReadSkinColorGroup and ReadSkinSize get the file path in the call and do not depend on it.
// Colours are compared as 0x00BBGGRR numbers, so red sits in the lowest byte.
class SkinColorsTest : public QObject {
    Q_OBJECT

private slots:
    void singleColoursFromTheSkinFile() {
        kyltest::TestStyle style;
        style.WriteSkin(
            "[Color]\nDlg1_Bkgnd=ff0000\nDlg1_Border=\nDlg_Text=zz12\nDlg2_Bkgnd=  00ff00  \n"
            "Dlg1_LogZone=0x123456\nDlg1_ViewZone1=1234567890\n");
        SetSkinStyleFolder(style.Folder());
        // The fallback is taken from the running application's palette, because a fixed number
        // would fail under another desktop theme.
        const COLORREF32 system = RefFromColor(QApplication::palette().color(QPalette::Base));
        // 0x00BBGGRR: ff0000 is blue.
        QCOMPARE(ColorFromRef(GetSkinColor("Dlg1_Bkgnd")), QColor(0, 0, 255));
        QCOMPARE(GetSkinColor("Dlg1_Border"), system);      // empty value
        QCOMPARE(GetSkinColor("Dlg1_TitleBkgnd"), system);  // absent key
        QCOMPARE(GetSkinColor("Dlg_Text"), 0u);             // does not parse
        // The blanks on both sides of the value in the file must be dropped.
        QCOMPARE(GetSkinColor("Dlg2_Bkgnd"), 0x00FF00u);
        QCOMPARE(GetSkinColor("Dlg1_LogZone"), 0x123456u);
        QCOMPARE(GetSkinColor("Dlg1_ViewZone1"), 0x34567890u);  // low 32 bits of a long value
        // Dlg1_Bkgnd was blue a moment ago, so the lookup must not keep a colour from the earlier
        // folder.
        SetSkinStyleFolder(style.Folder() + "missing/");
        QCOMPARE(GetSkinColor("Dlg1_Bkgnd"), system);  // no skin file at all
    }

    void colourGroupsKeepDefaultsForMissingValues() {
        // Each result starts as the defaults and is overwritten from the left until a value fails
        // to parse or is not followed directly by a comma. "ffffff,0" therefore replaces two
        // entries and keeps 0x515151, and a fourth value is ignored.
        const struct {
            const char* text;
            std::array<COLORREF32, 3> expected;
        } cases[] = {
            {"ffffff,0", {0xFFFFFF, 0x000000, 0x515151}},
            {"", {0xFFFFFF, 0x1E1E1E, 0x515151}},
            {"1,2,3", {1, 2, 3}},
            {"1, 2 ,3", {1, 2, 0x515151}},  // a blank before the comma ends the reading
            {"1,zz,3", {1, 0x1E1E1E, 0x515151}},
            {"abc;def", {0xABC, 0x1E1E1E, 0x515151}},
            {"1,2,3,4", {1, 2, 3}},
        };
        for (const auto& c : cases) {
            QCOMPARE(ParseSkinColorGroup(c.text, kToolTipColorDefaults), c.expected);
        }
        kyltest::TestStyle style;
        style.WriteSkin(
            "[color]\ntooltip=ffffff,0\nCMenu=ffffff,b7943e,1e1e1e,515151,b4b4b4\n[Size]\nImgList1=16\n");
        // The file spells the key "tooltip", so its case must not matter.
        const auto tip = ReadSkinColorGroup(style.Path("Skin.ini"), "ToolTip", kToolTipColorDefaults);
        QCOMPARE(tip[2], 0x515151u);
        // A written 0 is a real black, not a gap to fill with the default.
        QCOMPARE(tip[1], 0u);
        const auto menu = ReadSkinColorGroup(style.Path("Skin.ini"), "CMenu", kMenuColorDefaults);
        QCOMPARE(menu, kMenuColorDefaults);
        QCOMPARE(ReadSkinSize(style.Path("Skin.ini"), "ImgList1"), 16);
        QCOMPARE(ReadSkinSize(style.Path("Skin.ini"), "AlarmList"), 0);
    }

    void titleFontWeightIsOredWithBoldAndClamped() {
        // The weight is combined bit by bit with 700 and then held within 1 to 1000: 400 gives
        // 956, 500 gives 1020 and is cut to 1000, and -5 gives -1 and is raised to 1.
        const struct {
            int in, out;
        } cases[] = {{400, 956}, {700, 700}, {500, 1000}, {0, 700}, {1000, 1000}, {-5, 1}, {100, 764}};
        for (const auto& c : cases) QCOMPARE(TitleFontWeight(c.in), c.out);
    }
};

QTEST_MAIN(SkinColorsTest)
#include "SkinColors_test.moc"
