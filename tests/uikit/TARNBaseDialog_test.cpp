// The skinned base dialog: band, frame, title colours and font, the title double-click hook.
#include <QTest>

#include "uikit/Skin.h"
#include "uikit/TARNBaseDialog.h"

namespace {

// The skinned dialog is painted, double-clicked and dragged, and the outcome is read from pixels,
// a counter and the window position. TitleDialog overrides the protected double-click hook to
// count its calls, which makes the hook visible to the tests. The title band is the strip at the
// top with the height given to SetTitleHeight, and filling, double-clicks and dragging are each
// confined to it. Each test builds its own dialog, so no colours or sizes carry over.
class TitleDialog : public CTARNBaseDialog {
public:
    int dblClicks = 0;

protected:
    void OnTitleDblClk(Qt::KeyboardModifiers, int, int) override { ++dblClicks; }
};

}  // namespace

class TARNBaseDialogTest : public QObject {
    Q_OBJECT

private slots:
    void paintsBandTextAndFrameInsideTheLastPixel() {
        TitleDialog dlg;
        // At 120 by 80 the last column is 119 and the last row is 79; the frame checks below rest
        // on these numbers.
        dlg.resize(120, 80);
        dlg.SetBackgroundColor(0x00FF00);               // green
        dlg.SetTitleColors(0x0000FF, 0xFFFFFF, false);  // red band
        dlg.SetTitleHeight(20);
        dlg.SetBorder(true, 0xFF0000);  // blue frame
        const QImage img = dlg.grab().toImage();
        // Row 50 lies below the 20-pixel band, so the left edge shows the frame against the plain
        // background.
        QCOMPARE(img.pixelColor(0, 50), QColor(0, 0, 255));
        QCOMPARE(img.pixelColor(118, 50), QColor(0, 0, 255));  // second-to-last column
        QCOMPARE(img.pixelColor(119, 50), QColor(0, 255, 0));  // last column untouched
        QCOMPARE(img.pixelColor(60, 78), QColor(0, 0, 255));
        QCOMPARE(img.pixelColor(60, 79), QColor(0, 255, 0));
        QCOMPARE(img.pixelColor(100, 10), QColor(255, 0, 0));  // band
        QCOMPARE(dlg.TitleRect(), QRect(0, 0, 120, 20));       // follows the width

        // No title colour: the band is not filled and the text keeps its colour.
        dlg.SetTitleColors(kyl::kNoColor, 0x000000, true);
        // Without a title colour there is no brush, and the black text colour passed in the same
        // call is ignored: the white from the first call stays.
        QVERIFY(!dlg.TitleBrush());
        QCOMPARE(dlg.TitleTextColor(), QColor(255, 255, 255));
        // The same point was red before; now the green background shows through the band.
        QCOMPARE(dlg.grab().toImage().pixelColor(100, 10), QColor(0, 255, 0));
    }

    void titleFontIsBoldTenPoints() {
        TitleDialog dlg;
        QFont normal("Arial");
        normal.setWeight(QFont::Normal);
        dlg.SetTitleFont(normal);
        // Weights combine with bold bit by bit: 400 with 700 gives 956, not 700.
        QCOMPARE(dlg.TitleFont().weight(), 956);
        QCOMPARE(dlg.TitleFont().pointSize(), 10);
        QFont medium("Arial");
        medium.setWeight(QFont::Medium);
        dlg.SetTitleFont(medium);
        // Medium is 500, which combines with 700 to 1020 and is held at the upper limit of 1000.
        QCOMPARE(dlg.TitleFont().weight(), 1000);
    }

    void doubleClickInTheBandOnly() {
        TitleDialog dlg;
        dlg.resize(200, 100);
        dlg.SetTitleHeight(30);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::mouseDClick(&dlg, Qt::LeftButton, {}, QPoint(50, 10));
        QCOMPARE(dlg.dblClicks, 1);
        // Row 60 is below the 30-pixel band, so the count must stay at 1.
        QTest::mouseDClick(&dlg, Qt::LeftButton, {}, QPoint(50, 60));
        QCOMPARE(dlg.dblClicks, 1);
    }

    void dragsByTheBandOnly() {
        TitleDialog dlg;
        dlg.resize(200, 100);
        dlg.SetTitleHeight(30);
        dlg.move(100, 100);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The starting point is read back, since the window manager may not place the window
        // exactly where move asked.
        const QPoint start = dlg.pos();
        // The button goes down outside the band, so the following move must not shift the window.
        QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(50, 60));  // below the band
        QTest::mouseMove(&dlg, QPoint(70, 70));
        QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(70, 70));
        QCOMPARE(dlg.pos(), start);
        QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(50, 10));
        QTest::mouseMove(&dlg, QPoint(80, 20));
        QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(80, 20));
        // From (50, 10) to (80, 20) the pointer moves by (30, 10), and the window must move by the
        // same amount. The position is polled because a window system may apply it later.
        QTRY_COMPARE(dlg.pos(), start + QPoint(30, 10));
    }
};

QTEST_MAIN(TARNBaseDialogTest)
#include "TARNBaseDialog_test.moc"
