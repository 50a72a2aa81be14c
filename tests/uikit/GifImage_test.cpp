// The animated picture: frame delays clamped and defaulted, frames advanced by a window-thread
// timer that stops while the control is hidden.
#include <QTest>

#include "tests/uikit/UikitTestStyle.h"
#include "uikit/FrameTiming.h"
#include "uikit/GifImage.h"
#include "uikit/LoadingMsgDlg.h"

using namespace kyl;

// The checks climb from the plain timing functions to CGifImage and then to CLoadingMsgDlg, which
// shows its picture through a CGifImage of its own. WriteLoader puts Loader.gif in a style folder,
// LoadGif reads its frames and delays, and showing or hiding the widget starts or stops the frame
// changes.
class GifImageTest : public QObject {
    Q_OBJECT

private slots:
    void delaysAreClampedAndDefaulted() {
        QCOMPARE(NormaliseFrameDelays({100, 200, 100}, 3), (std::vector<int>{100, 200, 100}));
        // Short delays, zero included, are raised to 20 ms, while a negative one counts as unknown
        // and becomes 100 ms.
        QCOMPARE(NormaliseFrameDelays({0, 5, -1}, 3), (std::vector<int>{20, 20, 100}));
        // One delay for three frames: the two without an entry get 100 ms.
        QCOMPARE(NormaliseFrameDelays({50}, 3), (std::vector<int>{50, 100, 100}));
        QCOMPARE(NormaliseFrameDelays({50, 60}, 0), std::vector<int>{});
        QCOMPARE(NextFrameIndex(2, 3), size_t{0});
        // With no frames the index stays 0, so a plain remainder by the count would not do here.
        QCOMPARE(NextFrameIndex(0, 0), size_t{0});
    }

    void loadsFramesAndAnimatesOnlyWhileShown() {
        kyltest::TestStyle style;
        // GIF delays are in hundredths of a second: 10, 20 and 3 come back as 100, 200 and 30 ms,
        // the last still above the 20 ms floor.
        style.WriteLoader({10, 20, 3});
        CGifImage gif;
        QVERIFY(gif.LoadGif(style.Path("Loader.gif")));
        QCOMPARE(gif.FrameCount(), 3);
        QCOMPARE(gif.size(), QSize(16, 8));
        QCOMPARE(gif.FrameDelaysMs(), (std::vector<int>{100, 200, 30}));
        QVERIFY(!gif.IsAnimating());  // hidden
        gif.show();
        QVERIFY(gif.IsAnimating());
        QTRY_VERIFY_WITH_TIMEOUT(gif.CurrentFrame() != 0, 5000);
        QCOMPARE(gif.grab().toImage().pixelColor(3, 3).alpha(), 255);
        gif.hide();
        QVERIFY(!gif.IsAnimating());
    }

    void stillMissingAndBrokenPictures() {
        kyltest::TestStyle style;
        style.WriteLoader({10}, 1);
        CGifImage still;
        QVERIFY(still.LoadGif(style.Path("Loader.gif")));
        still.show();
        QCOMPARE(still.FrameCount(), 1);
        QVERIFY(!still.IsAnimating());

        kyltest::WriteFile(style.Path("bad.gif"), "GIF89a\x10\x00\x08\x00garbage");
        for (const char* name : {"none.gif", "bad.gif"}) {
            CGifImage gif;
            // A missing or unreadable picture is not reported by the return value; it shows only
            // as a size of 0 by 0 and no animation.
            QVERIFY(gif.LoadGif(style.Path(name)));
            QCOMPARE(gif.ImageWidth(), 0);
            QCOMPARE(gif.ImageHeight(), 0);
            gif.show();
            QVERIFY(!gif.IsAnimating());
        }
    }

    void loadingWindowTakesThePicturesSizeAndCentres() {
        kyltest::TestStyle style;
        style.WriteLoader({10, 10});
        QWidget parent;
        parent.resize(200, 100);
        CLoadingMsgDlg loading;
        QVERIFY(loading.Create(&parent, QRect(0, 0, 50, 50), style.Folder()));
        QCOMPARE(loading.size(), QSize(16, 8));
        parent.show();
        loading.show();
        // The picture's 16 by 8 replaces the 50 by 50 rectangle, and centring in 200 by 100 gives
        // (200 - 16) / 2 = 92 and (100 - 8) / 2 = 46.
        QCOMPARE(loading.pos(), QPoint(92, 46));
        QVERIFY(loading.Gif()->IsAnimating());
        loading.hide();
        QVERIFY(!loading.Gif()->IsAnimating());
        CLoadingMsgDlg empty;
        QVERIFY(empty.Create(&parent, QRect(0, 0, 50, 50), style.Folder() + "none/"));
        QCOMPARE(empty.size(), QSize(0, 0));
    }
};

QTEST_MAIN(GifImageTest)
#include "GifImage_test.moc"
