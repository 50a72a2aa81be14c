// Skinned menus: item layout, the skin's colours on screen, items and sub-menus, the
// process-wide background fixed by the first menu tracked.
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "tests/uikit/UikitTestStyle.h"
#include "uikit/MenuLayout.h"
#include "uikit/QNMenu.h"
#include "uikit/Skin.h"

using namespace kyl;

// The item measurements are checked as plain functions, then CQNMenu is driven through Win32-style
// calls and compared with the QMenu that GetMenuHandle returns. CreatePopupMenu comes before items
// are added or the menu is tracked. TrackPopupMenu blocks until the menu closes, so checks and
// keys for an open menu are queued on a timer first. The background belongs to the process and not
// to one menu, which is why the drawing test resets it before tracking.
class QNMenuTest : public QObject {
    Q_OBJECT

private:
    kyltest::TestStyle m_style;

private slots:
    void initTestCase() { m_style.WriteAll(); }

    void itemLayout() {
        QCOMPARE(MenuItemShownText("Open\tCtrl+O"), std::string("Open"));
        const MENUITEMSIZE s = MeasureMenuItem(false, 40, 16, 0);
        QCOMPARE(s.height, 32);
        // Traced with MenuTextRect: a 91 by 32 item has its text from 26 to 91 - 32 + 7 = 66,
        // exactly 40 pixels. Without the extra one, only 39 would be left.
        QCOMPARE(s.width, 40 + 16 + 34 + 1);  // one more pixel, so the text rectangle holds 40
        QCOMPARE(MeasureMenuItem(false, 40, 14, 0).width, 40 + 14 + 34);
        // A tall font (a Thai face at 12 pixels is 22 high) widens the item until its text
        // rectangle holds the text.
        for (int cy : {14, 15, 16, 22, 30}) {
            const MENUITEMSIZE tall = MeasureMenuItem(false, 200, cy, 0);
            QCOMPARE(tall.height, cy + 16);
            QVERIFY(MenuTextRect(KYLRECT{0, 0, tall.width, tall.height}).Width() >= 200);
            QVERIFY(tall.width >= 200 + cy + 34);
        }
        QCOMPARE(MeasureMenuItem(true, 0, 0, 77).height, 6);
        const KYLRECT item{0, 0, 120, 32};
        QCOMPARE(MenuTextRect(item).left, 26);
        QCOMPARE(MenuTextRect(item).right, 120 - 32 + 7);
        // The line is drawn halfway down the row: (10 + 16) / 2 = 13.
        QCOMPARE(MenuSeparatorRow(KYLRECT{0, 10, 50, 16}), 13);
        const KYLPOINT at = CentreInCell(MenuArrowCell(item), 6, 10);
        // The arrow's cell runs from 96 to 119, so its centre is 107, and half the 6-pixel image
        // is taken off to give 104.
        QCOMPARE(at.x, (120 - 32 + 8 + 119) / 2 - 3);
    }

    void itemsSubMenusAndStates() {
        CQNMenu menu;
        QVERIFY(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr) == 0);  // no pop-up yet
        QVERIFY(menu.CreatePopupMenu());
        QCOMPARE(menu.SetImages(m_style.Path("MenuCheck.png"), m_style.Path("MenuRArrow.png")), 1);
        QVERIFY(menu.AppendMenu(MF_STRING, 10, "Open\tCtrl+O"));
        QVERIFY(menu.AppendMenu(MF_SEPARATOR, 0, ""));
        QVERIFY(menu.AppendMenu(MF_GRAYED | MF_CHECKED, 11, "Greyed"));
        CQNCustomMenu* sub = menu.AppendSubMenu("More");
        QVERIFY(sub);
        QVERIFY(sub->AppendMenu(MF_STRING, 20, "Inner"));
        QCOMPARE(menu.GetMenuHandle()->actions().size(), 4);
        QCOMPARE(menu.GetMenuHandle()->actions()[0]->text(), QString("Open"));
        QCOMPARE(menu.GetSubMenu(3), sub);
        QVERIFY(menu.GetSubMenu(0) == nullptr);

        // CheckMenuItem and EnableMenuItem return the state before the call, so each result
        // confirms what the previous call or the creation flags left behind.
        QCOMPARE(menu.CheckMenuItem(10, MF_CHECKED), MF_UNCHECKED);
        QCOMPARE(menu.CheckMenuItem(10, MF_UNCHECKED), MF_CHECKED);
        QCOMPARE(menu.EnableMenuItem(11, MF_ENABLED), MF_GRAYED);
        QCOMPARE(menu.EnableMenuItem(20, MF_DISABLED), MF_ENABLED);  // found in the sub-menu
        QCOMPARE(menu.CheckMenuItem(99, MF_CHECKED), kNoMenuItem);
        // Position 2 is the "Greyed" item, which has been checked since it was appended.
        QCOMPARE(menu.CheckMenuItem(2, MF_BYPOSITION | MF_UNCHECKED), MF_CHECKED);

        QVERIFY(menu.InsertMenu(0, MF_BYPOSITION, 5, "First"));
        QCOMPARE(menu.GetMenuHandle()->actions()[0]->data().toInt(), 5);
        QVERIFY(menu.DeleteMenu(5, MF_BYCOMMAND));
        // The position has to be current: the insert at 0 had moved the sub-menu to 4, and
        // deleting item 5 brought it back to 3.
        QCOMPARE(menu.RemoveSubMenu(sub, 3), 1);
        QCOMPARE(menu.GetMenuHandle()->actions().size(), 3);
        CQNMenu stranger;
        QCOMPARE(menu.RemoveSubMenu(&stranger, 0), 0);

        // A copy keeps items and non-empty sub-menus, drops empty ones.
        QMenu source;
        source.addAction("A")->setData(1);
        source.addSeparator();
        source.addMenu("Empty");
        QMenu* full = source.addMenu("Full");
        full->addAction("B")->setData(2);
        CQNMenu copy;
        QVERIFY(copy.CreatePopupMenu());
        QCOMPARE(copy.CopyMenu(&source), 1);
        // The source has four entries. Dropping "Empty" leaves three and moves "Full" from
        // position 3 to 2.
        QCOMPARE(copy.GetMenuHandle()->actions().size(), 3);
        QVERIFY(copy.GetSubMenu(2) != nullptr);
        QVERIFY(menu.DestroyMenu());
        QVERIFY(!menu.GetMenuHandle());
    }

    void imagesMustLoadAndPathsAreKeptWhole() {
        CQNMenu menu;
        QCOMPARE(menu.SetImages(m_style.Path("none.png"), m_style.Path("MenuRArrow.png")), 0);
        QCOMPARE(menu.SetImages(m_style.Path("MenuCheck.png"), m_style.Path("none.png")), 0);
        const std::string longPath = m_style.Folder() + std::string(300, 'x') + "/MenuCheck.png";
        // The result is not checked because no such file exists; what matters is that a path of
        // over 300 characters is stored uncut even when loading fails.
        menu.SetImages(longPath, longPath);
        QCOMPARE(menu.CheckImagePath(), longPath);
    }

    void drawsInTheSkinColoursAndTheFirstTrackFixesTheBackground() {
        // An earlier track in this process would already have fixed the background, so it is
        // cleared to make the track below the first one.
        ResetMenuProcessValues();
        CQNMenu menu;
        QVERIFY(menu.CreatePopupMenu());
        menu.SetImages(m_style.Path("MenuCheck.png"), m_style.Path("MenuRArrow.png"));
        // The order is text, highlight, background, frame and greyed text.
        menu.SetColors(0xFFFFFF, 0xB7943E, 0x1E1E1E, 0x515151, 0xB4B4B4);
        menu.AppendMenu(MF_STRING, 1, "Open");
        menu.AppendMenu(MF_SEPARATOR, 0, "");
        menu.AppendMenu(MF_GRAYED, 2, "Greyed");
        // Runs inside TrackPopupMenu's loop. It has to close the menu at the end, or the call
        // below would not return.
        QTimer::singleShot(0, [&menu] {
            QMenu* m = menu.GetMenuHandle();
            QTRY_VERIFY(m->isVisible());
            const QImage img = m->grab().toImage();
            QCOMPARE(img.pixelColor(0, 5), ColorFromRef(0x515151));  // frame
            const QRect open = m->actionGeometry(m->actions()[0]);
            // Three pixels in from the corner is inside the frame and left of the text, so only
            // the background is sampled.
            QCOMPARE(img.pixelColor(open.left() + 3, open.top() + 3), ColorFromRef(0x1E1E1E));
            const QRect sep = m->actionGeometry(m->actions()[1]);
            QCOMPARE(sep.height(), 6);
            QCOMPARE(img.pixelColor(sep.center().x(), sep.top() + 3), ColorFromRef(0x515151));
            m->close();
        });
        // Closed without a choice, the menu returns 0, which is why 0 cannot serve as the number
        // of a real command.
        QCOMPARE(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, nullptr), 0);
        QVERIFY(!CQNMenu::IsTracking());
        QCOMPARE(MenuBackground(), ColorFromRef(0x1E1E1E));
        // Only the background differs from the first call. The new value must not reach
        // MenuBackground, which keeps 0x1E1E1E.
        menu.SetColors(0xFFFFFF, 0xB7943E, 0x00FF00, 0x515151, 0xB4B4B4);
        QTimer::singleShot(0, [&menu] {
            QTRY_VERIFY(menu.GetMenuHandle()->isVisible());
            // Down highlights the first item and Return chooses it, so TPM_RETURNCMD hands back
            // its number, 1.
            QTest::keyClick(menu.GetMenuHandle(), Qt::Key_Down);
            QTest::keyClick(menu.GetMenuHandle(), Qt::Key_Return);
        });
        QCOMPARE(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, nullptr), 1);  // chosen by keyboard
        QCOMPARE(MenuBackground(), ColorFromRef(0x1E1E1E));                // still the first
    }
};

QTEST_MAIN(QNMenuTest)
#include "QNMenu_test.moc"
