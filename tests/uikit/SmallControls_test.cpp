// Colour buttons, the colour edit, the hyperlink and the log zone.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "uikit/ColorBtn.h"
#include "uikit/ColorEdit.h"
#include "uikit/HyperLink.h"
#include "uikit/LogList.h"
#include "uikit/Skin.h"

using kyl::ColorFromRef;

// Small controls are driven as real widgets, with key presses, mouse clicks and focus changes, and
// judged by their state and by pixels grabbed from them. Tests that depend on focus first wait for
// the window to become active, since the focus checks mean nothing before that. The hyperlink test
// points KYLMA_OPEN_COMMAND at a script that records its arguments, so no browser starts and the
// exact argument can be compared. The log zone test checks placement arithmetic alone first, then
// on a live widget.
class SmallControlsTest : public QObject {
    Q_OBJECT

private slots:
    void colorButtonStatesCaptionsAndKeys() {
        // The parent is declared before its children, so the children are destroyed first and
        // leave its child list. In the other order the parent would try to delete objects that
        // live on the stack.
        QWidget top;
        // Tab order follows creation order, so this button must be made before btn for the Tab key
        // to move on to btn.
        CColorBtn other(&top);
        CColorBtn btn(&top);
        btn.setGeometry(100, 0, 85, 25);
        btn.SetCaptions("Start", "");
        // The caption may be exposed as the accessible name or as the button text; either is
        // accepted.
        QCOMPARE(btn.accessibleName().isEmpty() ? btn.text() : btn.accessibleName(), QString("Start"));
        top.show();
        top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        // Row 3 of a 25-pixel button lies near the top edge, away from the centred caption, so the
        // pixel shows the face colour.
        QCOMPARE(btn.grab().toImage().pixelColor(40, 3), ColorFromRef(0xF3EDE9));
        other.setFocus();
        QTest::keyClick(&other, Qt::Key_Tab);
        // The focus change is polled, as it may need a few turns of the event loop.
        QTRY_VERIFY(btn.hasFocus());
        QCOMPARE(btn.PaintState(), CColorBtn::stateFocused);
        QCOMPARE(btn.grab().toImage().pixelColor(40, 3), ColorFromRef(0x997E62));  // focus in the skin
        QSignalSpy clicked(&btn, &QAbstractButton::clicked);
        QTest::keyClick(&btn, Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);

        // Two captions flip on each left press; an empty alternate repeats the caption.
        btn.SetCaptions("Play", "Pause");
        QTest::mouseClick(&btn, Qt::LeftButton);
        QCOMPARE(btn.ShownCaption(), QString("Pause"));
        QTest::mouseClick(&btn, Qt::LeftButton);
        QCOMPARE(btn.ShownCaption(), QString("Play"));

        // This is a copy of the default set, so entries other than 7 and 11 keep their default
        // colours.
        COLORBTNSET set = CColorBtn::kDefaultColorSet;
        set[4 + 3] = kyl::kNoColor;  // no face when disabled
        set[8 + 3] = kyl::kNoColor;
        btn.SetColorSet(set);
        btn.setEnabled(false);
        QCOMPARE(btn.PaintState(), CColorBtn::stateDisabled);
        QVERIFY(btn.grab().toImage().pixelColor(40, 3) != ColorFromRef(0xF3EDE9));  // left unpainted

        int rightClicks = 0;
        // A disabled widget gets no mouse clicks, so the button is enabled again before the right
        // click.
        btn.setEnabled(true);
        btn.SetRightClickListener([&](QWidget*, Qt::KeyboardModifiers, int, int) { ++rightClicks; });
        QTest::mouseClick(&btn, Qt::RightButton);
        QCOMPARE(rightClicks, 1);
    }

    void colorEditFrameFollowsFocus() {
        QWidget top;
        CColorEdit edit(&top);
        // The second edit gives the focus somewhere else to go, so that the first can be seen
        // without it.
        CColorEdit other(&top);
        edit.SetBackgroundColor(0x00FFFF);
        // The first colour is the frame with focus, the second the frame without it. As 0x00BBGGRR
        // values they are red and green.
        edit.SetFrameColors(0x0000FF, 0x00FF00, CColorEdit::kKeepColor);
        QVERIFY(edit.HasFlatFrame());
        top.show();
        top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        other.setFocus();
        QCOMPARE(edit.CurrentFrameColor(), ColorFromRef(0x00FF00));
        edit.setFocus();
        QCOMPARE(edit.CurrentFrameColor(), ColorFromRef(0x0000FF));
        // Column 0 at half height is on the frame, and the centre of the edit is on the
        // background.
        QCOMPARE(edit.grab().toImage().pixelColor(0, edit.height() / 2), ColorFromRef(0x0000FF));
        QCOMPARE(edit.grab().toImage().pixelColor(edit.width() / 2, edit.height() / 2),
                 ColorFromRef(0x00FFFF));
    }

    void hyperlinkOpensOnlyWebAddressesAsOneArgument() {
        QTemporaryDir dir;
        const QString record = dir.filePath("args.txt");
        const QString script = dir.filePath("opener.sh");
        {
            // The inner block closes the script before it is run: the text must be flushed, and
            // Linux refuses to execute a file that is open for writing. The script writes the
            // argument count and then the first argument, which shows whether the address was
            // split.
            std::ofstream s(script.toStdString());
            s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " << record.toStdString() << "\n";
        }
        QFile::setPermissions(script,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("KYLMA_OPEN_COMMAND", script.toUtf8());

        CHyperLink link;
        // A local file is not a web address, so the click must leave the link unvisited.
        link.SetLinkAddress("file:///etc/passwd");
        link.OnClicked();
        QVERIFY(!link.IsVisited());
        QCOMPARE(CHyperLink::OpenLinkAddress("javascript:alert(1)"), CHyperLink::kErrAccessDenied);
        QCOMPARE(CHyperLink::ErrorMessage(2), std::string("The specified file was not found."));
        QCOMPARE(CHyperLink::ErrorMessage(99), std::string("Unknown Error (99) occurred."));

        int listened = 0;
        // Returning 1 takes the click and keeps the link from opening; 0 lets it go on. Only the
        // first call returns 1.
        link.SetClickListener([&](int, int) { return ++listened == 1 ? 1 : 0; });
        link.SetLinkAddress("http://host/a b;$(reboot)");
        link.OnClicked();  // the listener takes the first click
        QCOMPARE(listened, 1);
        link.OnClicked();  // refused: blanks
        QVERIFY(!link.IsVisited());
        // This address has no blanks but does contain characters a shell would act on. It is
        // allowed, and must reach the opener unchanged.
        link.SetLinkAddress("https://host.example/snap.jpg?x=1&y=$(id)");
        link.OnClicked();
        QVERIFY(link.IsVisited());
        // The opener is a separate process, so the record may not exist yet. An empty string
        // stands for that, and the comparison below polls until the text arrives.
        auto recorded = [&record] {
            QFile f(record);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QTRY_COMPARE(recorded(), QString("1\nhttps://host.example/snap.jpg?x=1&y=$(id)\n"));
        qunsetenv("KYLMA_OPEN_COMMAND");
    }

    void logZonePlacesTheModulesList() {
        // The list starts 6 from the left and 7 from the top and is 11 narrower and 9 lower than
        // the zone: 300 by 200 gives 289 by 191, leaving 5 on the right and 2 at the bottom.
        QCOMPARE(CLogList::ListRectFor(QSize(300, 200)), QRect(6, 7, 289, 191));
        QWidget parent;
        parent.resize(400, 300);
        parent.show();
        CLogList zone;
        QWidget* made = nullptr;
        // The zone does not build the list itself: it calls this function with itself as the
        // parent and the value 1 passed to Create.
        QVERIFY(zone.Create(&parent, 1, [&made](CLogList* z, int value) {
            made = new QWidget(z);
            made->setProperty("value", value);
            return made;
        }));
        zone.resize(300, 200);
        QCOMPARE(zone.ListWindow(), made);
        // The size was set after Create, so the list must follow a later resize.
        QCOMPARE(made->geometry(), QRect(6, 7, 289, 191));
    }
};

QTEST_MAIN(SmallControlsTest)
#include "SmallControls_test.moc"
