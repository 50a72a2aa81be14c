// The list window's room for its words, offscreen: times in the operator's locale with the
// zone in the tooltip and in copies, column widths kept in the desk's data folder, a Category
// column that fits every language of the shipped language file, and a plate crop beside its
// text.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "modules/remotelog/ColumnLayout.h"
#include "modules/remotelog/LogListWindow.h"
#include "modules/remotelog/LogTableModel.h"
#include "modules/remotelog/LogTimeText.h"

using rlmod::LOGROW;

namespace {

const char* const kCodes[] = {"EN",  "TC",  "SC",  "ARB", "CZH", "DAN", "GEM", "SPN", "FRA", "HEB",
                              "HUN", "ITA", "JPN", "NLD", "POL", "PTU", "RUS", "SRL", "TAI", "PRS"};
const char* const kCategoryKeys[] = {
    "IDS_LOGLIST_CAT_ACCESS", "IDS_LOGLIST_CAT_ALARM",  "IDS_LOGLIST_CAT_EVENT", "IDS_LOGLIST_CAT_LPR",
    "IDS_LOGLIST_CAT_IOBOX",  "IDS_LOGLIST_CAT_STATUS", "IDS_LOGLIST_CATEGORY"};

// The texts of one language of the shipped file, as the program hands them to the module.
std::map<std::string, QString> LanguageOptions(const QString& code) {
    static const QString file = [] {
        QFile f(QStringLiteral(KYL_TEST_LANGUAGE_FILE));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    std::map<std::string, QString> out;
    for (const char* key : kCategoryKeys) {
        const QRegularExpression entry(QStringLiteral("<%1>(.*?)</%1>").arg(QLatin1String(key)));
        const QString texts = entry.match(file).captured(1);
        out[key] = QRegularExpression(QStringLiteral("<%1>(.*?)</%1>").arg(code)).match(texts).captured(1);
    }
    out["LanguageCode"] = code;
    return out;
}

struct WINDOW {
    CLogTableModel model;
    std::unique_ptr<CLogListWindow> window;

    explicit WINDOW(std::map<std::string, QString> options = {}) {
        CLogListWindow::ACTIONS a;
        a.text = [options](const char* key, const char*) {
            auto it = options.find(key);
            return it != options.end() ? it->second : QString();
        };
        window = std::make_unique<CLogListWindow>(&model, std::move(a));
        window->resize(1000, 400);
    }
    QTableView* View() const { return window->View(); }
    int Width(int column) const { return View()->columnWidth(column); }
    // What a cell's text may take before the view elides it.
    int Room(int column) const {
        const int margin = View()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, View()) + 1;
        return Width(column) - 2 * margin;
    }
};

LOGROW Row(int64_t id, rlmod::Category category = rlmod::Category::access) {
    LOGROW r;
    r.rowId = id;
    r.logId = int32_t(id);
    r.category = category;
    r.receivedMs = 1'800'000'000'000 + id;
    r.server = "Site 1";
    r.place = "Door 1";
    r.subject = "Person " + std::to_string(id);
    r.message = "Access granted";
    return r;
}

std::string Time14(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString(); }

bool Red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80; }

}  // namespace

class LogListLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // The cell reads in the operator's locale; the tooltip has the whole date and the zone;
    // the row, and so the store and the search, keep the log's own text.
    void timeCellInTheLocaleAndWholeInTheTooltip() {
        auto options = LanguageOptions(QStringLiteral("JPN"));
        options["IDS_LOGLIST_SERVER_TIME"] = QString::fromUtf8("\u30b5\u30fc\u30d0\u30fc\u6642\u523b");
        WINDOW w(options);
        const QDateTime now = QDateTime::currentDateTime();
        LOGROW withZone = Row(2);
        withZone.time = Time14(now);
        withZone.utc = Time14(now.addSecs(-3600));
        LOGROW noZone = Row(1);
        noZone.time = Time14(now.addDays(-30));
        w.model.AddRows({noZone, withZone});
        const QAbstractItemModel* m = w.View()->model();
        QCOMPARE(m->index(0, CLogTableModel::colTime).data().toString(),
                 QLocale(QStringLiteral("ja_JP")).toString(now.time(), QStringLiteral("H:mm:ss")));
        const QString tip = m->index(0, CLogTableModel::colTime).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.endsWith(QStringLiteral("(UTC+01:00)")), qPrintable(tip));
        QVERIFY2(tip.contains(QString::number(now.date().year())), qPrintable(tip));
        QVERIFY(m->index(1, CLogTableModel::colTime)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .endsWith(QString::fromUtf8("(\u30b5\u30fc\u30d0\u30fc\u6642\u523b)")));
        QCOMPARE(w.model.RowAt(0)->time, withZone.time);
        // The desk's own status rows carry the desk's zone.
        LOGROW status = Row(3, rlmod::Category::status);
        status.time = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        status.receivedMs = now.toMSecsSinceEpoch();
        w.model.AddRows({status});
        const int offset = now.offsetFromUtc();
        const QString zone = offset == 0 ? QStringLiteral("(UTC)")
                                         : QStringLiteral("(UTC%1%2:%3)")
                                               .arg(offset < 0 ? '-' : '+')
                                               .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                                               .arg(std::abs(offset) / 60 % 60, 2, 10, QLatin1Char('0'));
        QVERIFY(m->index(0, CLogTableModel::colTime).data(Qt::ToolTipRole).toString().endsWith(zone));
    }

    // Ctrl+C copies the selected rows, a line each, the time whole with its zone.
    void copyOfRowsHasTheWholeTimeAndZone() {
        auto options = LanguageOptions(QStringLiteral("EN"));
        options["IDS_LOGLIST_SERVER_TIME"] = QStringLiteral("server time");
        WINDOW w(options);
        LOGROW a = Row(1);
        a.time = "20261229140251";
        a.utc = "20261229130251";
        LOGROW b = Row(2);
        b.time = "20261230080000";
        w.model.AddRows({a, b});
        w.window->show();
        QTableView* v = w.View();
        v->selectionModel()->select(v->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        v->selectionModel()->select(v->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QApplication::clipboard()->clear();
        QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
        const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        const QStringList first = lines[0].split(QLatin1Char('\t'));
        QCOMPARE(first.size(), int(CLogTableModel::colLinks));
        QVERIFY2(first[0].startsWith(QStringLiteral("Wednesday, December 30, 2026 8:00:00")),
                 qPrintable(first[0]));
        QVERIFY(first[0].endsWith(QStringLiteral("(server time)")));
        QCOMPARE(first[CLogTableModel::colSubject], QStringLiteral("Person 2"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("Tuesday, December 29, 2026 2:02:51")),
                 qPrintable(lines[1]));
        QVERIFY(lines[1].split(QLatin1Char('\t'))[0].endsWith(QStringLiteral("(UTC+01:00)")));
    }

    // Widths the operator gave the columns come back in the next window of the desk; the
    // message column keeps taking what is left; widths no window could have are ignored.
    void columnWidthsKeptInTheDataFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::map<std::string, QString> options{{"DataFolder", dir.path()}};
        {
            WINDOW w(options);
            w.View()->horizontalHeader()->resizeSection(CLogTableModel::colServer, 210);
            w.View()->horizontalHeader()->resizeSection(CLogTableModel::colPlace, 133);
            QTRY_COMPARE(CColumnLayout(dir.path().toStdString()).Read()["Place"], 133);
        }
        {
            WINDOW w(options);
            QCOMPARE(w.Width(CLogTableModel::colServer), 210);
            QCOMPARE(w.Width(CLogTableModel::colPlace), 133);
            QCOMPARE(w.View()->horizontalHeader()->sectionResizeMode(CLogTableModel::colMessage),
                     QHeaderView::Stretch);
        }
        const int defaultServer = WINDOW().Width(CLogTableModel::colServer);
        QFile f(dir.filePath("RemoteLogLayout.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Columns]\nServer=3\nPlace=abc\nSubject=999999\n");
        f.close();
        WINDOW w(options);
        QCOMPARE(w.Width(CLogTableModel::colServer), defaultServer);
        QVERIFY(w.Width(CLogTableModel::colSubject) < CColumnLayout::kMaxWidth);
    }

    // Every category name and the column's title, in every language of the shipped file, and
    // every time the language's locale writes, fit their cells without eliding.
    void categoryAndTimeColumnsFitEveryLanguage() {
        for (const char* code : kCodes) {
            const auto options = LanguageOptions(QString::fromLatin1(code));
            WINDOW w(options);
            const QFontMetrics cell = w.View()->fontMetrics();
            for (const char* key : kCategoryKeys) {
                const QString text = options.at(key);
                QVERIFY2(!text.isEmpty(), key);
                QVERIFY2(cell.horizontalAdvance(text) <= w.Room(CLogTableModel::colCategory),
                         qPrintable(QStringLiteral("%1 %2").arg(code, text)));
            }
            const CLogTimeText times(CLogTimeText::LocaleOfLanguage(code));
            for (const QString& sample : times.Samples())
                QVERIFY2(cell.horizontalAdvance(sample) <= w.Room(CLogTableModel::colTime),
                         qPrintable(QStringLiteral("%1 %2").arg(code, sample)));
        }
    }

    // A wide plate crop sits beside the plate's text inside its cell, never over it and never cut.
    void plateCropBesideItsTextAndWhole() {
        WINDOW w;
        LOGROW plate = Row(1, rlmod::Category::lpr);
        plate.subject = "ABC-1234";
        w.model.AddRows({plate});
        QImage crop(300, 40, QImage::Format_RGB32);
        crop.fill(Qt::red);
        w.model.SetPicture(1, crop);
        w.window->show();
        QTableView* v = w.View();
        const QRect cell = v->visualRect(v->model()->index(0, CLogTableModel::colSubject));
        const QImage shot = v->viewport()->grab().toImage();
        int redLeft = INT_MAX, redRight = -1, redTop = INT_MAX, redBottom = -1, textPixels = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb p = shot.pixel(x, y);
                if (Red(p)) {
                    redLeft = std::min(redLeft, x);
                    redRight = std::max(redRight, x);
                    redTop = std::min(redTop, y);
                    redBottom = std::max(redBottom, y);
                } else if (qGray(p) < 110 && redRight >= 0 && x > redRight) {
                    ++textPixels;
                }
            }
        QVERIFY2(redRight >= 0, "the crop is shown");
        QVERIFY2(redRight - redLeft + 1 <= cell.width() / 2, "the crop leaves room for the text");
        // Whole: not touching the cell's edges, so nothing of it was cut away.
        QVERIFY(redLeft > cell.left() && redTop > cell.top() && redBottom < cell.bottom());
        QVERIFY2(textPixels > 10, "the plate's text is drawn beside the crop");
    }

    // A status line too long for the list wraps and keeps all of it in its tooltip.
    void longStatusLineInItsTooltip() {
        WINDOW w;
        const QString text =
            QStringLiteral("Log server unreachable since 14:02 — storing locally; ").repeated(6);
        w.window->SetStatus(text);
        auto* status = w.window->findChild<QLabel*>(QStringLiteral("RemoteLogStatus"));
        QVERIFY(status && status->wordWrap());
        QCOMPARE(status->toolTip(), text);
    }
};

QTEST_MAIN(LogListLayoutTest)
#include "LogListLayout_test.moc"
