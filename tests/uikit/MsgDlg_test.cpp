// The message dialog: flags to icon, buttons, focus, Escape and close as a table, and the
// dialog itself run with keys.
#include <QTest>
#include <QTimer>

#include "tests/uikit/UikitTestStyle.h"
#include "uikit/BmpBtn.h"
#include "uikit/ColorBtn.h"
#include "uikit/MsgDlg.h"
#include "uikit/MsgDlgLayout.h"
#include "uikit/Skin.h"

using namespace kyl;
using R = MsgDlgResult;

// The flag rules are checked first as plain data from MsgDlgLayoutForFlags, without a window, and
// then on real CMsgDlg objects run through DoModal. DoModal blocks, so each key or click is queued
// on a timer beforehand and delivered by the dialog's own event loop. The skin folder is global
// and must be set before a dialog is constructed, because a dialog that cannot load its close
// image fails its setup.
class MsgDlgTest : public QObject {
    Q_OBJECT

private:
    kyltest::TestStyle m_style;

    // Runs dialog modally, pressing key on whatever has the focus once it is up.
    static int RunWithKey(CMsgDlg& dlg, Qt::Key key) {
        // Queued before DoModal and run once its loop is turning. Passing dlg as the context drops
        // the call if the dialog is destroyed first.
        QTimer::singleShot(0, &dlg, [&dlg, key] {
            QWidget* target = dlg.focusWidget() ? dlg.focusWidget() : static_cast<QWidget*>(&dlg);
            QTest::keyClick(target, key);
            // A swallowed key would leave DoModal waiting for ever. After 50 ms the dialog is
            // ended with 99, which the tests read as "the key did nothing".
            if (dlg.isVisible()) QTimer::singleShot(50, &dlg, [&dlg] { dlg.done(99); });
        });
        return dlg.DoModal();
    }

private slots:
    void initTestCase() {
        m_style.WriteAll();
        SetSkinStyleFolder(m_style.Folder());
    }

    void flagsGiveIconButtonsFocusAndKeys() {
        // Button positions follow from a width of 339, buttons 85 wide and gaps of 8. One button
        // starts at (339 - 85) / 2 = 127; two take 178 and start at 80 and 173; three take 271 and
        // start at 34, 127 and 220.
        const struct {
            uint32_t flags;
            MsgDlgIcon icon;
            std::vector<std::pair<R, int>> buttons;
            R focus;
            // False for the Yes/No sets, which have no cancel button; Escape still gives cancel
            // there.
            bool closeEnabled;
            R close;
            // R::none means that Escape is ignored, as for the button values 2 and 5, which fall
            // back to a single OK.
            R escape;
        } cases[] = {
            {0x0, MsgDlgIcon::exclamation, {{R::ok, 127}}, R::ok, true, R::ok, R::ok},
            {0x10, MsgDlgIcon::stop, {{R::ok, 127}}, R::ok, true, R::ok, R::ok},
            {0x24, MsgDlgIcon::question, {{R::yes, 80}, {R::no, 173}}, R::yes, false, R::none, R::cancel},
            {0x104, MsgDlgIcon::exclamation, {{R::yes, 80}, {R::no, 173}}, R::no, false, R::none, R::cancel},
            {0x123,
             MsgDlgIcon::question,
             {{R::yes, 34}, {R::no, 127}, {R::cancel, 220}},
             R::no,
             true,
             R::cancel,
             R::cancel},
            {0x243,
             MsgDlgIcon::information,
             {{R::yes, 34}, {R::no, 127}, {R::cancel, 220}},
             R::cancel,
             true,
             R::cancel,
             R::cancel},
            {0x141,
             MsgDlgIcon::information,
             {{R::ok, 80}, {R::cancel, 173}},
             R::cancel,
             true,
             R::cancel,
             R::cancel},
            {0x81, MsgDlgIcon::custom, {{R::ok, 80}, {R::cancel, 173}}, R::ok, true, R::cancel, R::cancel},
            {0x230, MsgDlgIcon::exclamation, {{R::ok, 127}}, R::ok, true, R::ok, R::ok},
            {0x2, MsgDlgIcon::exclamation, {{R::ok, 127}}, R::ok, true, R::none, R::none},
            {0xF5, MsgDlgIcon::exclamation, {{R::ok, 127}}, R::ok, true, R::none, R::none},
            {0x180000, MsgDlgIcon::exclamation, {{R::ok, 127}}, R::ok, true, R::ok, R::ok},
        };
        for (const auto& c : cases) {
            const MSGDLGLAYOUT l = MsgDlgLayoutForFlags(c.flags);
            const QByteArray name = QByteArray::number(c.flags, 16);
            QVERIFY2(l.icon == c.icon, name);
            // QCOMPARE leaves the test on a mismatch, so the loop below cannot index past the end
            // of l.buttons.
            QCOMPARE(l.buttons.size(), c.buttons.size());
            for (size_t i = 0; i < c.buttons.size(); ++i) {
                QVERIFY2(l.buttons[i].id == c.buttons[i].first, name);
                QCOMPARE(l.buttons[i].x, c.buttons[i].second);
            }
            QVERIFY2(l.focus == c.focus, name);
            QCOMPARE(l.closeEnabled, c.closeEnabled);
            QVERIFY2(l.closeResult == c.close, name);
            QVERIFY2(l.escapeResult == c.escape, name);
        }
        QVERIFY(MsgDlgLayoutForFlags(0x50000).foreground);
        // 0x50000 is 0x10000 plus 0x40000. The second bit alone makes the dialog topmost, but
        // together with the first it only brings it to the foreground.
        QVERIFY(!MsgDlgLayoutForFlags(0x50000).topmost);
        QVERIFY(MsgDlgLayoutForFlags(0x40000).topmost);
    }

    void dialogPlacesButtonsAndEndsByKey() {
        {
            CMsgDlg dlg("Question?", 0x24);
            QCOMPARE(dlg.size(), QSize(339, 160));
            QCOMPARE(dlg.Button(R::yes)->geometry(), QRect(80, 123, 85, 25));
            QCOMPARE(dlg.Button(R::no)->geometry(), QRect(173, 123, 85, 25));
            QVERIFY(dlg.Button(R::cancel)->isHidden());
            QVERIFY(!dlg.CloseButton()->isEnabled());
            QCOMPARE(dlg.CloseButton()->geometry(), QRect(339 - 16 - 10, 3, 16, 16));
            QCOMPARE(dlg.Button(R::yes)->accessibleName(), QString("Yes"));
            // Escape returns 2, the cancel result, although the cancel button is hidden and the
            // close button disabled.
            QCOMPARE(RunWithKey(dlg, Qt::Key_Escape), 2);
        }
        {
            CMsgDlg dlg("No?", 0x104);
            // 0x100 moves the focus to the second button, so Return presses No, which is 7.
            QCOMPARE(RunWithKey(dlg, Qt::Key_Return), 7);
        }
        {
            CMsgDlg dlg("Only OK", 0x2);
            QCOMPARE(RunWithKey(dlg, Qt::Key_Escape), 99);  // Escape swallowed
        }
        {
            CMsgDlg dlg("Only OK", 0x2);
            QCOMPARE(RunWithKey(dlg, Qt::Key_Enter), 1);
        }
        {
            CMsgDlg dlg("Close", 0x1);
            QTimer::singleShot(0, &dlg, [&dlg] { dlg.CloseButton()->click(); });
            // With OK and Cancel the close button counts as Cancel, hence 2 and not 1.
            QCOMPARE(dlg.DoModal(), 2);
        }
    }

    void captionRightToLeftAndMissingCloseImage() {
        CMsgDlg named("text", 0, "Error");
        QCOMPARE(named.TitleText(), QString("Error"));
        CMsgDlg rtl("text", 0x123);
        rtl.SetRightToLeft(true);
        // Mirroring turns x into 339 - x - 85, so Yes moves from 34 to 220, the place Cancel has
        // when read left to right.
        QCOMPARE(rtl.Button(R::yes)->geometry(), QRect(339 - 34 - 85, 123, 85, 25));
        QCOMPARE(rtl.CloseButton()->geometry().left(), 10);

        SetSkinStyleFolder(m_style.Folder() + "nowhere/");
        CMsgDlg broken("text", 0);
        QVERIFY(broken.SetupFailed());
        // After a failed setup DoModal returns -1 at once and shows nothing, so no timer is needed
        // to end it.
        QCOMPARE(broken.DoModal(), -1);
        QVERIFY(!broken.isVisible());
        // The folder is global; left on the missing path, it would make any dialog created later
        // fail as well.
        SetSkinStyleFolder(m_style.Folder());
    }
};

QTEST_MAIN(MsgDlgTest)
#include "MsgDlg_test.moc"
