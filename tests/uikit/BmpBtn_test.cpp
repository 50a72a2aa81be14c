// Bitmap strip buttons: size from the strip, the frame each state shows, keyboard use.
#include <QSignalSpy>
#include <QTest>

#include "tests/uikit/UikitTestStyle.h"
#include "uikit/2ModeBmpBtn.h"
#include "uikit/BmpBtn.h"

namespace {

QRgb PixelShown(QWidget& w) { return w.grab().toImage().pixel(w.width() / 2, w.height() / 2); }

}  // namespace

// The checks fix the frame numbers: 0 at rest, 1 pressed, 2 under the pointer or focused, 3
// disabled.
class BmpBtnTest : public QObject {
    Q_OBJECT

private slots:
    void stripSizesTheButtonAndEachStateShowsItsFrame() {
        kyltest::TestStyle style;
        style.WriteStrip("b.bmp", 400, 30);
        QWidget top;
        top.resize(300, 100);
        CBmpBtn other(&top);
        CBmpBtn btn(&top);
        btn.setAccessibleName("Close");
        QVERIFY(btn.LoadImageFile(style.Path("b.bmp")));
        // The 400-pixel strip holds four frames side by side, so loading it makes the button 400 /
        // 4 = 100 wide and 30 high.
        QCOMPARE(btn.size(), QSize(100, 30));
        btn.move(150, 50);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // Focus alone also shows frame 2, so another button takes it; otherwise the resting frame
        // could not be told from hover.
        other.setFocus();
        // The pointer is parked outside the button, which covers x 150 to 249 and y 50 to 79,
        // because it may happen to lie there when the window opens.
        QTest::mouseMove(&top, QPoint(10, 90));
        QTRY_VERIFY(!btn.IsHover());
        QCOMPARE(PixelShown(btn), kyltest::kStripColors[0]);

        QTest::mouseMove(&btn, QPoint(10, 10));
        QTRY_VERIFY(btn.IsHover());
        QCOMPARE(PixelShown(btn), kyltest::kStripColors[2]);
        QTest::mousePress(&btn, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(btn.CurrentFrame(), 1);
        QCOMPARE(PixelShown(btn), kyltest::kStripColors[1]);
        QTest::mouseRelease(&btn, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(btn.CurrentFrame(), 0);  // hover comes back with the next move

        btn.setEnabled(false);
        QCOMPARE(btn.CurrentFrame(), 3);
        QCOMPARE(PixelShown(btn), kyltest::kStripColors[3]);  // x 300 to 399 of the strip
    }

    void focusShowsTheHoverFrameAndEnterClicks() {
        kyltest::TestStyle style;
        style.WriteStrip("b.bmp", 64, 16);
        QWidget top;
        CBmpBtn first(&top);
        CBmpBtn btn(&top);
        QVERIFY(btn.LoadImageFile(style.Path("b.bmp")));
        top.show();
        top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        first.setFocus();
        // Focus arrives by a real Tab key press, which follows creation order from first to btn,
        // so this also shows that the button accepts keyboard focus.
        QTest::keyClick(&first, Qt::Key_Tab);
        QTRY_VERIFY(btn.hasFocus());
        QCOMPARE(btn.CurrentFrame(), 2);
        QSignalSpy clicked(&btn, &QAbstractButton::clicked);
        QTest::keyClick(&btn, Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);
        QTest::keyClick(&btn, Qt::Key_Space);
        // The spy keeps adding up: 2 means that Space gave exactly one click after the one from
        // Return.
        QCOMPARE(clicked.count(), 2);
    }

    void missingOrBrokenFilesLeaveNoImage() {
        kyltest::TestStyle style;
        // 58 bytes is one short of the length at which the strip reader begins to look at a file.
        kyltest::WriteFile(style.Path("short.bmp"), std::string(58, 'B'));
        CBmpBtn btn;
        QVERIFY(!btn.LoadImageFile(style.Path("none.bmp")));
        QVERIFY(!btn.LoadImageFile(style.Path("short.bmp")));
        QVERIFY(!btn.HasImage());
        btn.resize(20, 20);
        (void)btn.grab();  // draws nothing, and does not crash
    }

    void twoModeButtonSwapsStrips() {
        kyltest::TestStyle style;
        style.WriteStrip("max.bmp", 64, 16);
        // This strip's frames are 80 / 4 = 20 wide against 64 / 4 = 16 for the other, so
        // FrameWidth tells which strip is in use; the solid blue confirms it on screen.
        kyltest::WriteFile(style.Path("restore.bmp"),
                           kyl::MakeBmpFile(80, 20, 24, false, std::vector<uint32_t>(80 * 20, 0xFF0000FF)));
        C2ModeBmpBtn btn;
        // One readable file is not enough for the pair. The next call uses the same button, so a
        // failed load must not spoil a later one.
        QVERIFY(!btn.LoadImageFiles(style.Path("max.bmp"), style.Path("none.bmp")));
        QVERIFY(btn.LoadImageFiles(style.Path("max.bmp"), style.Path("restore.bmp")));
        QCOMPARE(btn.FrameWidth(), 16);
        btn.SwapImages();
        QCOMPARE(btn.FrameWidth(), 20);
        QVERIFY(btn.ShowsAlternate());
        btn.resize(20, 20);
        QCOMPARE(PixelShown(btn), 0xFF0000FFu);
    }
};

QTEST_MAIN(BmpBtnTest)
#include "BmpBtn_test.moc"
