// Start-up creation of the skinned tooltip and menu: colours from the skin, and the failures
// that stop the start-up.
#include <QTest>

#include "language/Language.h"
#include "tests/uikit/UikitTestStyle.h"
#include "uikit/BmpBtn.h"
#include "uikit/CustomObjects.h"
#include "uikit/MsgDlg.h"
#include "uikit/QNMenu.h"
#include "uikit/QNToolTip.h"
#include "uikit/Skin.h"

// The tests run CreateCustomObject against a style folder written by TestStyle and read the
// results back through GetCustomToolTip and GetCustomMenu, cast to the concrete classes so that
// colours, arrow path and direction can be compared. Those objects, the application language and
// the skin folder are process-wide state. The language therefore has to be set before creation and
// cleared before the next test.
class CustomObjectsTest : public QObject {
    Q_OBJECT

private slots:
    void createsSkinnedObjects() {
        kyltest::TestStyle style;
        style.WriteAll();
        // Two tooltip colours and four menu colours are given. The tooltip's frame and the menu's
        // greyed text have no entry, so the checks below expect them at 0x515151 and 0xB4B4B4.
        style.WriteSkin("[Color]\nToolTip=ffffff,0\nCMenu=ffffff,b7943e,1e1e1e,515151\n");
        QWidget owner;
        QVERIFY(CreateCustomObject(style.Folder(), &owner));
        auto* tip = dynamic_cast<CQNToolTip*>(GetCustomToolTip());
        QVERIFY(tip);
        QCOMPARE(tip->TextColor(), kyl::ColorFromRef(0xFFFFFF));
        QCOMPARE(tip->BackgroundColor(), kyl::ColorFromRef(0));
        QCOMPARE(tip->FrameColor(), kyl::ColorFromRef(0x515151));  // kept default
        auto* menu = dynamic_cast<CQNMenu*>(GetCustomMenu());
        QVERIFY(menu);
        QCOMPARE(menu->Skin().highlight, kyl::ColorFromRef(0xB7943E));
        QCOMPARE(menu->Skin().grayedText, kyl::ColorFromRef(0xB4B4B4));  // kept default
        QCOMPARE(menu->ArrowImagePath(), style.Path("MenuRArrow.png"));
        DeleteCustomObject();
        QVERIFY(!GetCustomMenu());
    }

    void rightToLeftLanguageTakesTheLeftArrow() {
        kyltest::TestStyle style;
        style.WriteAll();
        kyltest::WriteFile(style.Path("lang.xml"), "<Root><IDS_OK><EN>OK</EN><ARB>OK</ARB></IDS_OK></Root>");
        auto arabic = std::make_shared<CLanguage>(0x0401, style.Folder());
        QVERIFY(arabic->Load(style.Path("lang.xml")));
        // Must come before CreateCustomObject, which picks the arrow image and the tooltip's
        // direction from the language in force at that moment.
        SetAppLanguage(arabic);
        QWidget owner;
        QVERIFY(CreateCustomObject(style.Folder(), &owner));
        QCOMPARE(dynamic_cast<CQNMenu*>(GetCustomMenu())->ArrowImagePath(), style.Path("MenuLArrow.png"));
        QVERIFY(dynamic_cast<CQNToolTip*>(GetCustomToolTip())->IsRTL());
        kyl::SetSkinStyleFolder(style.Folder());
        CMsgDlg dlg("text", 0);
        QCOMPARE(dlg.layoutDirection(), Qt::RightToLeft);
        // MenuRArrow.png is still in the folder, so the failure shows that creation does not fall
        // back to the other arrow.
        QFile::remove(QString::fromStdString(style.Path("MenuLArrow.png")));
        QVERIFY(!CreateCustomObject(style.Folder(), &owner));
        // If Arabic stayed set, the next test's creation would look for MenuLArrow.png and
        // removing MenuRArrow.png would no longer make it fail.
        SetAppLanguage(nullptr);
    }

    void failuresLeaveNoObjects() {
        QWidget owner;
        kyltest::TestStyle noArrow;
        noArrow.WriteAll();
        QFile::remove(QString::fromStdString(noArrow.Path("MenuRArrow.png")));
        QVERIFY(!CreateCustomObject(noArrow.Folder(), &owner));
        QVERIFY(!GetCustomMenu());
        // One missing menu image costs the tooltip as well: after a failure neither object can be
        // fetched.
        QVERIFY(!GetCustomToolTip());

        // A style number whose folder does not exist fails at the first image it reads.
        kyltest::TestStyle style;
        style.WriteAll();
        const std::string style2 = style.Folder() + "Style2/";
        QVERIFY(!CreateCustomObject(style2, &owner));
        kyl::SetSkinStyleFolder(style2);
        CBmpBtn close;
        QVERIFY(!close.LoadImageFile(kyl::GetSkinStyleFolder() + "btn_set_close.bmp"));

        // This folder has its images, which leaves the null owner as the reason for the failure.
        QVERIFY(!CreateCustomObject(style.Folder(), nullptr));  // no owner window
        QVERIFY(!GetCustomToolTip());
    }
};

QTEST_MAIN(CustomObjectsTest)
#include "CustomObjects_test.moc"
