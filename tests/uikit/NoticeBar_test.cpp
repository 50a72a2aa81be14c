// The notice strip: the newest lines only, shown over its siblings without taking the
// operator's input, server texts shown as plain text, closed by its button.
#include "uikit/NoticeBar.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

class NoticeBarTest : public QObject {
    Q_OBJECT

private slots:
    void keepsTheNewestLinesAndClosesWithItsButton() {
        QWidget window;
        window.resize(800, 400);
        CNoticeBar notice(&window);
        notice.PlaceIn(QRect(200, 50, 600, 300));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!notice.isVisible());
        for (int i = 1; i <= CNoticeBar::kMaxLines + 2; ++i)
            notice.AddNotice(QString("<b>failure %1</b>").arg(i));
        QVERIFY(notice.isVisible());
        QCOMPARE(notice.Lines().size(), CNoticeBar::kMaxLines);
        QCOMPARE(notice.Lines().first(), QString("<b>failure 3</b>"));
        QCOMPARE(notice.Lines().last(), QString("<b>failure 6</b>"));
        // Inside the area it was placed in, and a server's text is never read as markup.
        QVERIFY(QRect(200, 50, 600, 300).contains(notice.geometry()));
        const QLabel* text = notice.findChild<QLabel*>("NoticeText");
        QVERIFY(text);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(text->text().contains("<b>failure 6</b>"));
        QTest::mouseClick(notice.findChild<QToolButton*>("NoticeClose"), Qt::LeftButton);
        QVERIFY(!notice.isVisible());
        QVERIFY(notice.Lines().isEmpty());
        // A later failure shows again.
        notice.AddNotice("again");
        QVERIFY(notice.isVisible());
        QCOMPARE(notice.Lines(), QStringList{"again"});
    }
};

QTEST_MAIN(NoticeBarTest)
#include "NoticeBar_test.moc"
