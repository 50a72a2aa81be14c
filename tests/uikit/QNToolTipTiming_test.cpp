// The balloon's own five-second hide, waited out in full (generous bounds; label timing).
#include <QElapsedTimer>
#include <QTest>

#include "uikit/QNToolTip.h"

class QNToolTipTimingTest : public QObject {
    Q_OBJECT

private slots:
    void hidesAfterFiveSeconds() {
        QWidget owner;
        CQNToolTip tip;
        QVERIFY(tip.Create(&owner));
        QElapsedTimer t;
        t.start();
        tip.ShowAt(QRect(100, 100, 40, 20), "Five seconds", 1);
        QVERIFY(tip.isVisible());
        QTest::qWait(3000);
        QVERIFY(tip.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), 15000);
        QVERIFY(t.elapsed() >= 4500);  // a coarse timer may fire up to 5% early
    }
};

QTEST_MAIN(QNToolTipTimingTest)
#include "QNToolTipTiming_test.moc"
