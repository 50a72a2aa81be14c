// The live view's title window: it needs its title image, paints the skin's title band and
// frame, finds its resize edge, and reports its new rectangle after a size change.
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "liveview/ui/FakeWnd.h"
#include "uikit/Skin.h"

class FakeWndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kyl::SetSkinStyleFolder(KYL_TEST_STYLE_DIR); }

    void missingTitleImageFailsCreation() {
        QWidget parent;
        CFakeWnd wnd(&parent, 0);
        QVERIFY(!wnd.Create("/nonexistent/"));
        CFakeWnd ok(&parent, 1);
        QVERIFY(ok.Create(KYL_TEST_STYLE_DIR));
    }

    void paintsTitleBandAndFrameInSkinColours() {
        QWidget parent;
        parent.resize(400, 300);
        CFakeWnd wnd(&parent, 0);
        QVERIFY(wnd.Create(KYL_TEST_STYLE_DIR));
        wnd.setGeometry(10, 10, 300, 200);
        const QImage img = wnd.grab().toImage();
        QCOMPARE(img.pixelColor(250, 5), kyl::ColorFromRef(kyl::GetSkinColor("Dlg1_ViewZoneTitle")));
        QCOMPARE(img.pixelColor(0, 100), kyl::ColorFromRef(kyl::GetSkinColor("Dlg1_ViewZoneLine2")));
        QCOMPARE(img.pixelColor(150, 100), kyl::ColorFromRef(kyl::GetSkinColor("Dlg1_ViewZone2")));
        QCOMPARE(wnd.ChildArea(), QRect(0, 20, 300, 180));
    }

    // The main window invalidates the titles whenever it paints (so the live views redraw);
    // a title's repaint must not repaint the window under it, or the two repaint each other
    // without end.
    void titleRepaintLeavesTheWindowUnderItAlone() {
        struct Window : QWidget {
            CFakeWnd* title = nullptr;
            int paints = 0;
            void paintEvent(QPaintEvent*) override {
                QPainter(this).fillRect(rect(), Qt::gray);
                ++paints;
                if (title) title->update();
            }
        } window;
        window.resize(400, 300);
        CFakeWnd title(&window, 0);
        QVERIFY(title.Create(KYL_TEST_STYLE_DIR));
        title.setGeometry(10, 10, 300, 200);
        window.title = &title;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100);
        const int settled = window.paints;
        QTest::qWait(500);
        QVERIFY2(window.paints - settled <= 1,
                 qPrintable(QString("%1 repaints").arg(window.paints - settled)));
    }

    void resizeEdgeIsTheLeftBorderBetweenTopAndBottom() {
        QWidget parent;
        CFakeWnd wnd(&parent, 0);
        wnd.setGeometry(0, 0, 200, 100);
        QCOMPARE(wnd.HitTest(QPoint(2, 50)), CFakeWnd::kHitLeft);
        QCOMPARE(wnd.HitTest(QPoint(0, 50)), CFakeWnd::kHitLeft);
        QCOMPARE(wnd.HitTest(QPoint(2, 2)), 0);   // the corner: top as well
        QCOMPARE(wnd.HitTest(QPoint(2, 98)), 0);  // bottom as well
        QCOMPARE(wnd.HitTest(QPoint(100, 50)), 0);
        QCOMPARE(wnd.HitTest(QPoint(198, 50)), 0);  // the right border is no resize edge
    }

    void sizeChangeReportsTheScreenRectangleOnce() {
        QWidget parent;
        parent.resize(400, 300);
        parent.show();
        CFakeWnd wnd(&parent, 0);
        QVERIFY(wnd.Create(KYL_TEST_STYLE_DIR));
        std::vector<QRect> reports;
        wnd.SetCallback([&](int code, const QRect& r) {
            QCOMPARE(code, 1);
            reports.push_back(r);
        });
        wnd.setGeometry(20, 30, 200, 100);
        QCOMPARE(int(reports.size()), 1);
        QCOMPARE(reports[0].size(), QSize(200, 100));
        QCOMPARE(reports[0].topLeft(), parent.mapToGlobal(QPoint(20, 30)));
        wnd.move(25, 30);  // a move is no size change
        QCOMPARE(int(reports.size()), 1);
    }
};

QTEST_MAIN(FakeWndTest)
#include "FakeWnd_test.moc"
