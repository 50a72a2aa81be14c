// The notice strip: the newest lines only, shown over its siblings without taking the
// operator's input, server texts shown as plain text, closed by its button.
#include "uikit/NoticeBar.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "language/Language.h"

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
        QCOMPARE(text->toolTip(), text->text());
        QTest::mouseClick(notice.findChild<QToolButton*>("NoticeClose"), Qt::LeftButton);
        QVERIFY(!notice.isVisible());
        QVERIFY(notice.Lines().isEmpty());
        // A later failure shows again.
        notice.AddNotice("again");
        QVERIFY(notice.isVisible());
        QCOMPARE(notice.Lines(), QStringList{"again"});
        // One line longer than the strip wraps inside it, all of it in the tooltip too.
        notice.Dismiss();
        const QString longLine = QString("Folder /var/lib/kylmgrassistant/photos cannot be written: ").repeated(4);
        notice.AddNotice(longLine);
        QVERIFY(QRect(200, 50, 600, 300).contains(notice.geometry()));
        QVERIFY(notice.height() > 2 * text->fontMetrics().height());
        QCOMPARE(text->toolTip(), longLine);
    }

    // The close button is read out in the operator's language, and in English with none.
    void closeButtonIsNamedInTheOperatorsLanguage() {
        const std::shared_ptr<CLanguage> saved = GetAppLanguage();
        auto german = std::make_shared<CLanguage>(uint16_t(0x0407), std::string("/nonexistent/"));
        QVERIFY(german->Load(KYL_SHIPPED_LANGUAGE_FILE));
        SetAppLanguage(german);
        {
            CNoticeBar notice;
            QCOMPARE(notice.findChild<QToolButton*>("NoticeClose")->accessibleName(), QString::fromUtf8("Schließen"));
        }
        SetAppLanguage(nullptr);
        CNoticeBar notice;
        QCOMPARE(notice.findChild<QToolButton*>("NoticeClose")->accessibleName(), QString("Close"));
        SetAppLanguage(saved);
    }
};

QTEST_MAIN(NoticeBarTest)
#include "NoticeBar_test.moc"
