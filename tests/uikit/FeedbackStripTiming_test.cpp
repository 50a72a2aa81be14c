// The lines beside the device tree: a confirmation fades and goes by itself while a refusal
// stays until its button closes it; the same line again is one line; a long refusal is shown
// whole at the bottom of its area. Short times stand in for the real ones.
#include "uikit/FeedbackStrip.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

class FeedbackStripTest : public QObject {
    Q_OBJECT

private slots:
    void confirmationsFadeAndRefusalsStayUntilClosed() {
        QWidget window;
        window.resize(300, 600);
        CFeedbackStrip strip(&window);
        strip.SetTimes(500, 100, 60000);
        const QRect area(8, 40, 240, 540);
        strip.PlaceIn(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!strip.isVisible());

        strip.AddFailure(
            "Door 1 of North (127.0.0.1): Lock Down failed \u2014 the server refused the command, "
            "and this line is long enough to wrap over several lines of the narrow panel");
        strip.AddConfirmation("Door 2 of North: opened");
        strip.AddConfirmation("Door 2 of North: opened");  // again: one line, its time restarted
        QVERIFY(strip.isVisible());
        QCOMPARE(int(strip.Lines().size()), 2);
        QVERIFY(strip.Lines()[0].failure);
        QVERIFY(!strip.Lines()[1].failure);
        strip.AddFailure(
            QString::fromUtf8("スタッフ入口 1（本社）(127.0.0.1): ロックダウン に失敗 — "
                              "サーバーがコマンドを拒否しました"));
        // Whole and at the bottom of its area at once, before the event loop has run: every
        // row has its height (none waits to be shown), and a wrapped line in fallback fonts
        // has room for its last line.
        QCOMPARE(strip.geometry().bottom(), area.bottom());
        QVERIFY(area.contains(strip.geometry()));
        for (QLabel* label : strip.findChildren<QLabel*>("FeedbackText")) {
            QVERIFY2(label->parentWidget()->height() > 0, qPrintable(label->text()));
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        }
        strip.findChildren<QToolButton*>("FeedbackClose").last()->click();

        // The confirmation goes by itself (shown, then faded); the refusal is still there.
        QTRY_COMPARE_WITH_TIMEOUT(int(strip.Lines().size()), 1, 5000);
        QVERIFY(strip.Lines()[0].failure);
        QTest::qWait(400);
        QCOMPARE(int(strip.Lines().size()), 1);
        strip.findChild<QToolButton*>("FeedbackClose")->click();
        QVERIFY(strip.Lines().empty());
        QVERIFY(!strip.isVisible());
    }

    void keepsTheNewestLines() {
        QWidget window;
        window.resize(300, 600);
        CFeedbackStrip strip(&window);
        strip.PlaceIn(QRect(0, 0, 300, 600));
        for (int i = 1; i <= CFeedbackStrip::kMaxLines + 2; ++i)
            strip.AddFailure(QString("<b>failure %1</b>").arg(i));
        QCOMPARE(int(strip.Lines().size()), CFeedbackStrip::kMaxLines);
        QCOMPARE(strip.Lines().front().text, QString("<b>failure 3</b>"));
        // A server's text is never read as markup.
        for (QLabel* label : strip.findChildren<QLabel*>("FeedbackText"))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A strip that has nothing new to lay out asks for no more layout turns: answering each
    // request by invalidating its layouts once posted the next one, a full core for nothing.
    void settlesWithoutFurtherLayoutTurns() {
        QWidget window;
        window.resize(300, 600);
        CFeedbackStrip strip(&window);
        strip.PlaceIn(QRect(8, 40, 240, 540));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LayoutRequests requests;
        strip.installEventFilter(&requests);
        for (const bool withLine : {false, true}) {
            if (withLine)
                strip.AddFailure("Door 1 of North: Lock Down failed \u2014 the server refused the command");
            QTest::qWait(200);  // the turns that adding a line asks for
            requests.count = 0;
            QTest::qWait(300);
            QVERIFY2(requests.count <= 2,
                     qPrintable(QString("%1 layout requests while idle").arg(requests.count)));
        }
    }

private:
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::LayoutRequest) ++count;
            return false;
        }
    };
};

QTEST_MAIN(FeedbackStripTest)
#include "FeedbackStripTiming_test.moc"
