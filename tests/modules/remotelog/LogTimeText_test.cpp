// The list's time texts in three locales against a fixed date: the cell for today, this week
// and older, the whole time with the server's zone, and the texts that are no time at all.
#include <QtTest>

#include "modules/remotelog/LogTimeText.h"

namespace {

// Tuesday, 5 January 2027.
const QDate kToday(2027, 1, 5);

// Newer locale data puts a narrow no-break space before "PM"; the test reads either.
QString Plain(QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); }

}  // namespace

class LogTimeTextTest : public QObject {
    Q_OBJECT

private slots:
    void Cell_data();
    void Cell();
    void Full_data();
    void Full();
    void Parse_data();
    void Parse();
    void LanguageLocales();
    void SamplesCoverTheCells();
};

void LogTimeTextTest::Cell_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("expected");
    const struct {
        const char* locale;
        const char* today;
        const char* monday;
        const char* weekAgo;
        const char* tomorrow;
    } rows[] = {
        {"en_US", "2:02:51 PM", "Mon 9:05 AM", "12/29/26 2:02 PM", "1/6/27 12:00 AM"},
        {"de_DE", "14:02:51", "Mo. 09:05", "29.12.26 14:02", "06.01.27 00:00"},
        {"ja_JP", "14:02:51", "\u6708 9:05", "2026/12/29 14:02", "2027/01/06 0:00"},
    };
    for (const auto& r : rows) {
        const QString l = QString::fromLatin1(r.locale);
        QTest::addRow("%s today", r.locale) << l << "20270105140251" << QString::fromUtf8(r.today);
        // The desk's own status rows carry their time in another layout.
        QTest::addRow("%s status row today", r.locale)
            << l << "2027-01-05 14:02:51" << QString::fromUtf8(r.today);
        QTest::addRow("%s this week", r.locale) << l << "20270104090500" << QString::fromUtf8(r.monday);
        // Seven days back is the same weekday: only a date tells it from today.
        QTest::addRow("%s a week ago", r.locale) << l << "20261229140251" << QString::fromUtf8(r.weekAgo);
        // A server clock ahead of the desk's.
        QTest::addRow("%s tomorrow", r.locale) << l << "20270106000000" << QString::fromUtf8(r.tomorrow);
        QTest::addRow("%s no time", r.locale) << l << "2027-02-30 10:00:00"
                                              << "2027-02-30 10:00:00";
    }
}

void LogTimeTextTest::Cell() {
    QFETCH(QString, locale);
    QFETCH(QString, time);
    QFETCH(QString, expected);
    const CLogTimeText text{QLocale(locale)};
    QCOMPARE(Plain(text.Cell(time.toStdString(), kToday)), expected);
}

void LogTimeTextTest::Full_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("utc");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en_US an hour east") << "en_US"
                                        << "20270105140251"
                                        << "20270105130251"
                                        << "Tuesday, January 5, 2027 2:02:51 PM (UTC+01:00)";
    QTest::newRow("de_DE no UTC time") << "de_DE"
                                       << "20270105140251"
                                       << ""
                                       << "Dienstag, 5. Januar 2027 14:02:51 (Serverzeit)";
    QTest::newRow("ja_JP nine hours east")
        << "ja_JP"
        << "20270105140251"
        << "20270105050251"
        << QString::fromUtf8("2027\u5e741\u67085\u65e5\u706b\u66dc\u65e5 14:02:51 (UTC+09:00)");
    // West of UTC the server's evening is the next day in UTC.
    QTest::newRow("en_US five hours west") << "en_US"
                                           << "20270104200000"
                                           << "20270105010000"
                                           << "Monday, January 4, 2027 8:00:00 PM (UTC-05:00)";
    QTest::newRow("half an hour zone") << "de_DE"
                                       << "20270105183000"
                                       << "20270105130000"
                                       << "Dienstag, 5. Januar 2027 18:30:00 (UTC+05:30)";
    QTest::newRow("UTC itself") << "de_DE"
                                << "20270105130000"
                                << "20270105130000"
                                << "Dienstag, 5. Januar 2027 13:00:00 (UTC)";
    // A UTC time a day away, or off the quarter hours, is no zone: the server's own time.
    QTest::newRow("UTC a day away") << "de_DE"
                                    << "20270105130000"
                                    << "20270104130000"
                                    << "Dienstag, 5. Januar 2027 13:00:00 (Serverzeit)";
    QTest::newRow("UTC seconds apart") << "de_DE"
                                       << "20270105130000"
                                       << "20270105120007"
                                       << "Dienstag, 5. Januar 2027 13:00:00 (Serverzeit)";
    QTest::newRow("no time stays as stored") << "en_US"
                                             << "yesterday"
                                             << "20270105120000"
                                             << "yesterday";
}

void LogTimeTextTest::Full() {
    QFETCH(QString, locale);
    QFETCH(QString, local);
    QFETCH(QString, utc);
    QFETCH(QString, expected);
    const CLogTimeText text{QLocale(locale), locale == "de_DE" ? QStringLiteral("Serverzeit") : QString()};
    const std::string l = local.toStdString();
    QCOMPARE(Plain(text.Full(l, CLogTimeText::OffsetSeconds(l, utc.toStdString()))), expected);
}

void LogTimeTextTest::Parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("leap day") << "20240229103000" << true;
    QTest::newRow("no leap day") << "20230229103000" << false;
    QTest::newRow("before 1970") << "19691231235959" << false;
    QTest::newRow("hour 24") << "20270105240000" << false;
    QTest::newRow("second 60") << "20270105235960" << false;
    QTest::newRow("thirteen digits") << "2027010514025" << false;
    QTest::newRow("letter inside") << "2027010514O251" << false;
    QTest::newRow("status layout") << "2027-01-05 14:02:51" << true;
    QTest::newRow("status layout with T") << "2027-01-05T14:02:51" << false;
    QTest::newRow("empty") << "" << false;
}

void LogTimeTextTest::Parse() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    CLogTimeText::WALLTIME t;
    QCOMPARE(CLogTimeText::Parse(text.toStdString(), t), valid);
}

void LogTimeTextTest::LanguageLocales() {
    QCOMPARE(CLogTimeText::LocaleOfLanguage("JPN").name(), QStringLiteral("ja_JP"));
    QCOMPARE(CLogTimeText::LocaleOfLanguage("GEM").name(), QStringLiteral("de_DE"));
    QCOMPARE(CLogTimeText::LocaleOfLanguage("TC").name(), QStringLiteral("zh_TW"));
    QCOMPARE(CLogTimeText::LocaleOfLanguage("XYZ"), QLocale());
    // A day-period letter this Qt does not know must not show as a letter in the cell.
    const QString tc = CLogTimeText(QLocale("zh_TW")).Cell("20270105140251", kToday);
    QVERIFY2(!tc.contains(QLatin1Char('B')), qPrintable(tc));
}

void LogTimeTextTest::SamplesCoverTheCells() {
    // The column is made as wide as the widest sample: no cell may be longer in characters.
    for (const char* name : {"en_US", "de_DE", "ja_JP"}) {
        const CLogTimeText text{QLocale(QString::fromLatin1(name))};
        qsizetype widest = 0;
        for (const QString& s : text.Samples()) widest = std::max(widest, s.size());
        for (const char* t : {"20270105235959", "20270101235959", "20261230235959", "20261128235959"})
            QVERIFY2(text.Cell(t, kToday).size() <= widest, name);
    }
}

QTEST_GUILESS_MAIN(LogTimeTextTest)
#include "LogTimeText_test.moc"
