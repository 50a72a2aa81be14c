// Mixed-direction tree labels keep their reading order in both window directions: a Latin
// plate beginning with digits in a right-to-left window, an Arabic door name with a number
// in a left-to-right one.
#include <QTest>

#include "devicetree/DeviceStatus.h"
#include "tests/support/TextLayoutX.h"

namespace {

using kyltest::VisualX;

QString Shown(const QString& label) { return QString::fromStdString(DisplayLabel(label.toStdString())); }

}  // namespace

class TreeLabelBidiTest : public QObject {
    Q_OBJECT

private slots:
    // A plate "123 ABC" in a Hebrew window with a Hebrew status: the digits stay left of the
    // letters (an unisolated label shows "ABC 123"), and the status, read first from the
    // right, stands to the right of the whole plate. Positions are taken inside runs, where
    // the cursor's place is not ambiguous.
    void latinPlateKeepsItsOrderInARightToLeftWindow() {
        const QString shown = Shown(QString::fromUtf8("123 ABC  [\u05DE\u05EA\u05D7\u05D1\u05E8]"));
        const qreal digits = VisualX(shown, shown.indexOf('2'), Qt::RightToLeft);
        const qreal letters = VisualX(shown, shown.indexOf('B'), Qt::RightToLeft);
        const qreal status = VisualX(shown, shown.indexOf(QChar(0x05EA)), Qt::RightToLeft);
        QVERIFY(digits < letters);
        QVERIFY(status < digits);
    }

    // An Arabic door name with a number in a German window: the whole name comes before the
    // status, its number on its left as Arabic reads it.
    void arabicNameStaysWholeInALeftToRightWindow() {
        const QString shown = Shown(QString::fromUtf8("\u0628\u0627\u0628 22  [Verbinde]"));
        const qreal number = VisualX(shown, shown.indexOf("22") + 1, Qt::LeftToRight);
        const qreal name = VisualX(shown, shown.indexOf(QChar(0x0627)), Qt::LeftToRight);
        const qreal status = VisualX(shown, shown.indexOf('e'), Qt::LeftToRight);
        QVERIFY(number < name);
        QVERIFY(name < status);
    }
};

QTEST_MAIN(TreeLabelBidiTest)
#include "TreeLabelBidi_test.moc"
