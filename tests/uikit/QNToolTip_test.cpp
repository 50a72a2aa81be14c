// Balloon tooltips: balloon geometry and placement, showing on a mouse rest, the auto-hide
// (driven here with a shortened interval), clicks and held buttons.
#include <QMouseEvent>
#include <QTest>

#include "uikit/BalloonShape.h"
#include "uikit/QNToolTip.h"

using namespace kyl;

namespace {

// Sends a mouse move straight to a widget, so a tooltip can be triggered without the real pointer.
// The tests first check the balloon's size, tail and placement as plain functions. They then take
// CQNToolTip through Create, AddTool and such moves, and last call ShowAt directly and read the
// drawn pixels. Create needs an owner and comes before the tip is used.
void MoveOver(QWidget* w, QPoint local, Qt::MouseButtons buttons = Qt::NoButton) {
    // For a move Qt expects NoButton as the button that caused the event; buttons that are held
    // down go in the separate set after it.
    QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::NoButton, buttons,
                  Qt::NoModifier);
    // sendEvent delivers before it returns, so a test can check the tip's visibility on the next
    // line.
    QApplication::sendEvent(w, &e);
}

}  // namespace

class QNToolTipTest : public QObject {
    Q_OBJECT

private slots:
    void balloonGeometry() {
        // The margins add 22 to the width and 23 to the height: 100 by 13 becomes 122 by 36.
        const BALLOONSIZE s = BalloonSizeForText(100, 13);
        QCOMPARE(s.width, 122);
        QCOMPARE(s.height, 36);
        // The body takes rows 7 to 29 of 36, which leaves 7 above and 7 below for a tail on either
        // side.
        QCOMPARE(BalloonBody(s).top, 7);
        QCOMPARE(BalloonBody(s).bottom, 29);
        const auto below = BalloonTail(s, 40, 0);
        QCOMPARE(below[0].y, 0);
        QCOMPARE(below[1].y, 7);
        QCOMPARE(below[0].x, 61);
        const auto above = BalloonTail(s, 40, 3);
        QCOMPARE(above[0].y, 27);
        QCOMPARE(above[1].y, 34);

        const KYLRECT screen{0, 0, 1000, 800};
        // Centred below a tool in the middle.
        BALLOONPLACE p = PlaceBalloon(KYLRECT{400, 100, 440, 120}, s, screen, BalloonPosition::below);
        QCOMPARE(p.orientation, 0);
        QCOMPARE(p.topLeft.y, 120);
        // The tool's centre is at 420 and the tail's at 61 in the balloon, so the left edge is
        // 359.
        QCOMPARE(p.topLeft.x, 440 - 61 - 20);
        // At the left edge: left-aligned, tail at the tool's centre.
        p = PlaceBalloon(KYLRECT{0, 100, 40, 120}, s, screen, BalloonPosition::below);
        QCOMPARE(p.orientation, 1);
        // Centring would put the left edge at 20 - 61 = -41, off the screen, so the balloon stays
        // at 0 and its tail moves to 20.
        QCOMPARE(p.topLeft.x, 0);
        QCOMPARE(BalloonTailX(s, 40, p.orientation), 20);
        // At the right edge above the tool.
        p = PlaceBalloon(KYLRECT{960, 300, 1000, 320}, s, screen, BalloonPosition::above);
        QCOMPARE(p.orientation, 5);
        // Centred on 980 the balloon would end at 1041, past the screen's 1000, so it is pushed
        // back to start at 878.
        QCOMPARE(p.topLeft.x, 1000 - 122);
        // The tail ends at row 34 of 36. Moving the balloon down by 2 makes it touch the tool's
        // top: 266 + 34 = 300.
        QCOMPARE(p.topLeft.y, 300 - 36 + 2);
        // No room above: at the tool's top; no room below: flipped up.
        QCOMPARE(PlaceBalloon(KYLRECT{400, 10, 440, 30}, s, screen, BalloonPosition::above).topLeft.y, 10);
        // Below the tool it would end at 790 + 36 = 826, past 800, so it ends at the tool's bottom
        // edge.
        QCOMPARE(PlaceBalloon(KYLRECT{400, 780, 440, 790}, s, screen, BalloonPosition::below).topLeft.y,
                 790 - 36);
    }

    void showsOnRestHidesOnClickAndAfterTheInterval() {
        QWidget owner;
        owner.resize(300, 200);
        QWidget tool(&owner);
        tool.setGeometry(50, 50, 60, 20);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        CQNToolTip tip;
        QVERIFY(!tip.Create(nullptr));
        QVERIFY(tip.Create(&owner));
        QVERIFY(!tip.AddTool(&tool, static_cast<const char*>(nullptr), 0, 0));
        QVERIFY(tip.AddTool(&tool, "Door 1", 0, 7));
        tip.SetAutoHideInterval(150);

        MoveOver(&tool, QPoint(5, 5), Qt::LeftButton);  // a held button shows nothing
        QVERIFY(!tip.isVisible());
        MoveOver(&tool, QPoint(6, 6));
        QVERIFY(tip.isVisible());
        QCOMPARE(tip.CurrentText(), QString("Door 1"));
        QCOMPARE(tip.CurrentTool(), &tool);
        // The tool is 20 high, so the balloon starts right at its lower edge.
        QCOMPARE(tip.y(), tool.mapToGlobal(QPoint(0, 0)).y() + 20);
        QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 5000);

        MoveOver(&tool, QPoint(8, 8));
        QVERIFY(tip.isVisible());
        QTest::mousePress(&tool, Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(!tip.isVisible());

        tip.Enable(false);
        MoveOver(&tool, QPoint(9, 9));
        QVERIFY(!tip.isVisible());
    }

    void showAtDrawsTheBalloonWithItsTail() {
        CQNToolTip tip;
        QWidget owner;
        QVERIFY(tip.Create(&owner));
        // The return value is the auto-hide timer's number; empty text shows nothing, starts no
        // timer and gives 0.
        QCOMPARE(tip.ShowAt(QRect(300, 300, 40, 20), "", 0), 0);
        QVERIFY(!tip.isVisible());
        tip.SetColors(0xFFFFFF, 0x1E1E1E, 0x0000FF);
        tip.SetRTL(true);
        QCOMPARE(tip.ShowAt(QRect(300, 300, 40, 20), L"Hello", 0), CQNToolTip::kAutoHideTimerId);
        QVERIFY(tip.isVisible());
        QVERIFY(tip.IsAutoHideRunning());
        const QImage img = tip.grab().toImage();
        const int mid = tip.width() / 2;
        QCOMPARE(img.pixelColor(mid, 1).alpha(), 255);               // the tail's tip
        QCOMPARE(img.pixelColor(1, 1).alpha(), 0);                   // beside the tail: nothing
        QCOMPARE(img.pixelColor(3, 20), QColor(0x1E, 0x1E, 0x1E));   // body from 7 to B
        QCOMPARE(img.pixelColor(mid, tip.height() - 2).alpha(), 0);  // below B: nothing
        // Hiding also has to stop the timer, or it could fire later and cut short the next
        // balloon.
        tip.Hide();
        QVERIFY(!tip.IsAutoHideRunning());
    }
};

QTEST_MAIN(QNToolTipTest)
#include "QNToolTip_test.moc"
