// The alarm management widgets fed with plain data, offscreen: the shelve dialog's form and
// refusal, the shelved list's rows, time left and unshelve, the instructions and journal pane,
// and the report window's states, with what a screen reader is told.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>
#include <cstdlib>
#include <ctime>

#include "alarms/AlarmReport.h"
#include "modules/remotelog/AlarmDayChart.h"
#include "modules/remotelog/AlarmDetailPane.h"
#include "modules/remotelog/AlarmReportWindow.h"
#include "modules/remotelog/ShelveDialog.h"
#include "modules/remotelog/ShelvedListModel.h"
#include "modules/remotelog/ShelvedListView.h"

// Lets a QVariant hold a std::string, which the signal spies below need to hand back the keys and
// notes the widgets send. It has to stand at global scope and before the first
// value<std::string>().
Q_DECLARE_METATYPE(std::string)

namespace {

// Times are 64-bit milliseconds, so a product such as 30 * 24 * kHour, which is 2,592,000,000,
// does not overflow a 32-bit int.
constexpr int64_t kMin = 60000;
constexpr int64_t kHour = 60 * kMin;
// 2027-01-03 13:37:00 UTC; the test runs in UTC.
constexpr int64_t kNow = 1798983420000;

// An object without an accessible interface gives an empty string, so it fails a name check in the
// same way as a widget that nobody named.
QString AccessibleName(QObject* object) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(QAccessible::Name) : QString();
}

// Finds a descendant at any depth by object name and by type. A widget of the right name but
// another type counts as missing, which matters where a part is a label in one state and a table
// in another. On a miss the result is null and the warning gives the name, so ask only for parts
// that the state under test has built.
template <typename T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    if (!c) qWarning("no %s", name);
    return c;
}

// One condition of one door, with a known shift end and no refusal set. Tests copy it and change
// just the fields they are about.
CShelveDialog::TARGET Target() {
    CShelveDialog::TARGET t;
    t.server = "Head office";
    t.place = "Controller 1 / Back door";
    t.condition = "Door held open";
    t.nowMs = kNow;
    t.shiftEndMs = kNow + 23 * kMin;  // 14:00
    return t;
}

// Only key, place, priority and end time differ between rows; the key is what selection and
// unshelve requests go by, so it must be unique within a list.
CShelvedListModel::ROW Shelved(const char* key, const char* place, kylalarm::AlarmPriority priority,
                               int64_t untilMs) {
    CShelvedListModel::ROW r;
    r.key = key;
    r.server = "Head office";
    r.place = place;
    r.condition = "Door held open";
    r.priority = priority;
    r.user = "Ann Lee";
    r.reason = "Door wedged for a delivery";
    r.untilMs = untilMs;
    return r;
}

kylalarm::ALARMREPORT Report(int64_t fromMs, int64_t toMs, int64_t total) {
    kylalarm::ALARMREPORT r;
    r.fromMs = fromMs;
    r.toMs = toMs;
    r.total = total;
    // The day is its UTC midnight, cut from the start of the period, and it carries the whole
    // total. For the 30-day report that start is 2026-12-04 13:37, so the chart must show 412 on
    // 12-04.
    r.perDay = {{fromMs - fromMs % 86400000, total}};
    r.per10MinMean = 1.5;
    r.per10MinPeak = 12;
    r.peakAtMs = kNow - 2 * kHour;
    r.floodMs = 20 * kMin;
    r.floodPeriods = 2;
    r.noisiest = {{"g/1/2", "Back door", "Head office", 9}, {"g/1/1", "Front door", "Head office", 4}};
    // Standing for 30 hours at kNow, so raised on 2027-01-02 at 07:37; the window has to show that
    // as 1 d 6 h.
    r.standing = {{"North gate", "Server room", "Door held open", kNow - 30 * kHour}};
    r.ackCount = 20;
    r.ackMedianMs = 45000;
    r.ackP90Ms = 3 * kMin;
    return r;
}

}  // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase before the
// tests. Each test builds its own widgets, so none depends on what an earlier one left behind.
class AlarmWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The zone has to be set before any time is formatted, and tzset makes the C library take
        // up the new value. Without it the expected clock times, such as 14:00, would shift with
        // the machine's own zone.
        qputenv("TZ", "UTC");
        tzset();
        // QSignalSpy can record a std::string argument only when the type is registered at run
        // time; the declaration at the top is not enough for that.
        qRegisterMetaType<std::string>();
    }

    // OK stays greyed until a reason that is more than blanks; Enter does nothing until then,
    // and then shelves for the period chosen with the reason trimmed.
    void shelveDialogNeedsAReasonAndReturnsThePeriod() {
        CShelveDialog dialog(Target());
        // open() returns at once, where exec() would block in its own event loop before the test
        // could type anything.
        dialog.open();
        QCOMPARE(Child<QLabel>(dialog, "ShelveHeading")->text(),
                 QString("Head office, Controller 1 / Back door"));
        QCOMPARE(Child<QLabel>(dialog, "ShelveCondition")->text(), QString("Door held open"));
        QCOMPARE(Child<QRadioButton>(dialog, "ShelvePeriodShift")->text(),
                 QString("Until the end of the shift (14:00)"));
        auto* reason = Child<QLineEdit>(dialog, "ShelveReason");
        auto* ok = Child<QPushButton>(dialog, "ShelveOk");
        QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(reason));
        QVERIFY(!ok->isEnabled());
        QCOMPARE(dialog.Period(), kylalarm::ShelvePeriod::minutes15);

        QTest::keyClicks(reason, "   ");
        QVERIFY(!ok->isEnabled());
        QTest::keyClick(reason, Qt::Key_Return);
        QVERIFY(dialog.isVisible());

        // The three blanks from before are still in the field, so the reason now has blanks on
        // both sides and the result below shows that both ends are trimmed.
        QTest::keyClicks(reason, "Sensor fault ");
        QVERIFY(ok->isEnabled());
        Child<QRadioButton>(dialog, "ShelvePeriod8H")->click();
        reason->setFocus();
        QTest::keyClick(reason, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Period(), kylalarm::ShelvePeriod::hours8);
        QCOMPARE(dialog.Reason(), std::string("Sensor fault"));

        // Escape cancels, reason or not.
        CShelveDialog cancelled(Target());
        cancelled.open();
        QTest::keyClicks(Child<QLineEdit>(cancelled, "ShelveReason"), "x");
        QTest::keyClick(Child<QLineEdit>(cancelled, "ShelveReason"), Qt::Key_Escape);
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
        QVERIFY(!cancelled.isVisible());

        // A whole door, with no shift end known: the heading names the door and the shift
        // choice cannot be taken.
        CShelveDialog::TARGET door = Target();
        // The target still carries "Door held open" as its condition, yet the label must speak of
        // the whole door: this flag wins over the condition.
        door.wholeDoor = true;
        door.shiftEndMs = 0;
        CShelveDialog doorDialog(door);
        QCOMPARE(Child<QLabel>(doorDialog, "ShelveCondition")->text(), QString("Every alarm of the door"));
        QVERIFY(!Child<QRadioButton>(doorDialog, "ShelvePeriodShift")->isEnabled());
        // Setting a period whose choice is disabled must change nothing, so the default of 15
        // minutes stays. Otherwise code could choose an end of shift that has no time.
        doorDialog.SetPeriod(kylalarm::ShelvePeriod::endOfShift);
        QCOMPARE(doorDialog.Period(), kylalarm::ShelvePeriod::minutes15);
    }

    // A refused shelving shows why in place of the form, and Enter only closes.
    void shelveDialogShowsTheRefusalInsteadOfTheForm() {
        CShelveDialog::TARGET t = Target();
        t.refusal = "Critical alarms cannot be shelved";
        CShelveDialog dialog(t);
        dialog.open();
        QVERIFY(dialog.Refused());
        auto* refusal = Child<QLabel>(dialog, "ShelveRefusal");
        QCOMPARE(refusal->text(), QString("Critical alarms cannot be shelved"));
        QVERIFY(refusal->isVisible());
        // The reason field still exists in a refused dialog and is only hidden, whereas the OK
        // button is not there at all. That is why one is checked for visibility and the other is
        // looked up with findChild, which does not warn on a miss as Child does.
        QVERIFY(!Child<QLineEdit>(dialog, "ShelveReason")->isVisible());
        QVERIFY(!dialog.findChild<QPushButton*>("ShelveOk"));
        QCOMPARE(AccessibleName(refusal), QString("Shelving refused"));
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Rows soonest back first, the time left moving with the caller's tick while the
    // selection stays, unshelve by button and by Delete, and the empty state.
    void shelvedListRowsTimeLeftAndUnshelve() {
        CShelvedListView view;
        view.resize(900, 300);
        // isVisible() is true only when the parents are shown as well, so the view must be on
        // screen before the empty label is checked.
        view.show();
        auto* empty = Child<QLabel>(view, "RemoteLogShelvedEmpty");
        auto* unshelve = Child<QPushButton>(view, "RemoteLogUnshelve");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QString("No shelved alarms"));
        QVERIFY(!unshelve->isEnabled());

        // Handed over latest first on purpose: k-soon must still come out as row 0, because the
        // rows are ordered by the time they end.
        view.SetRows({Shelved("k-late", "Back door", kylalarm::AlarmPriority::low, kNow + 8 * kHour),
                      Shelved("k-soon", "Front door", kylalarm::AlarmPriority::high, kNow + 23 * kMin)},
                     kNow);
        QVERIFY(!empty->isVisible());
        QAbstractItemModel* m = view.View()->model();
        QCOMPARE(m->rowCount(), 2);
        const QStringList first{"Head office",
                                "Front door",
                                "Door held open",
                                "High",
                                "Ann Lee",
                                "Door wedged for a delivery",
                                "until 14:00 (in 23 min)"};
        // The position in the list is the column number, so a column added or moved in the model
        // has to be added or moved here too.
        for (int c = 0; c < first.size(); ++c) QCOMPARE(m->index(0, c).data().toString(), first[c]);
        QCOMPARE(m->index(1, CShelvedListModel::colUntil).data().toString(), QString("until 21:37 (in 8 h)"));

        view.View()->selectRow(1);
        QVERIFY(unshelve->isEnabled());
        // After 61 s, 21 min 59 s are left and the cell must say 22 min, so the time left is not
        // cut down as an alarm's age is. The tick has to update the cells without resetting the
        // model, or the selected row would be lost.
        view.Tick(kNow + 61000);
        QCOMPARE(m->index(0, CShelvedListModel::colUntil).data().toString(),
                 QString("until 14:00 (in 22 min)"));
        QCOMPARE(view.SelectedKey(), std::string("k-late"));

        QSignalSpy spy(&view, &CShelvedListView::unshelveRequested);
        unshelve->click();
        // The view only asks for the unshelving and removes nothing itself: after the click both
        // rows are still there, so row 0 is still k-soon and the second request can name it. The
        // list changes when the caller sets new rows.
        view.View()->selectRow(0);
        QTest::keyClick(view.View(), Qt::Key_Delete);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[0][0].value<std::string>(), std::string("k-late"));
        QCOMPARE(spy[1][0].value<std::string>(), std::string("k-soon"));

        // The caller's answer comes back as new rows: the selection follows its key.
        view.SetRows({Shelved("k-soon", "Front door", kylalarm::AlarmPriority::high, kNow + 23 * kMin)},
                     kNow);
        QCOMPARE(view.SelectedKey(), std::string("k-soon"));
        // With its row gone the selection is gone too, so the button must be disabled again or it
        // would ask without a key.
        view.SetRows({}, kNow);
        QVERIFY(empty->isVisible());
        QVERIFY(!unshelve->isEnabled());
        QCOMPARE(AccessibleName(view.View()), QString("Shelved alarms"));
    }

    // Markdown is rendered (no marks left, raw HTML stays text, nothing it names is loaded);
    // plain text keeps its marks and its lines; no text says so.
    void detailPaneRendersMarkdownAndKeepsPlainText() {
        CAlarmDetailPane pane;
        pane.resize(420, 480);
        pane.show();
        QTextBrowser* browser = pane.Instructions();
        // Nothing tells the pane which format the text has; it must find that out from the text
        // itself. The arguments are the heading, the instructions and the journal.
        pane.SetAlarm("Head office, Back door: Door forced open",
                      "# Forced open\n\n- call the **patrol**\n- check camera "
                      "3\n\n<b>raw</b>\n\n![plan](file:///etc/hostname)",
                      {});
        QVERIFY(pane.InstructionsAreMarkdown());
        const QString rendered = browser->toPlainText();
        QVERIFY2(rendered.contains("Forced open") && !rendered.contains("# ") && !rendered.contains("**"),
                 qPrintable(rendered));
        QVERIFY(rendered.contains("<b>raw</b>"));
        // Asks the browser directly for the file that the image mark names. An empty result shows
        // that the load is refused, not merely that no picture appeared.
        QVERIFY(browser->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isNull());

        // A link follows the pane's link colour, also when the desk's palette changes later.
        const auto linkColour = [&] {
            pane.SetAlarm("h", "See [the plan](https://intranet.example/plan)", {});
            for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isAnchor())
                        return it.fragment().charFormat().foreground().color();
            return QColor();
        };
        QPalette dark = pane.palette();
        dark.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
        QCOMPARE(linkColour(), pane.palette().color(QPalette::Link));
        // Only the palette changes here and no alarm is set again. The link already on show must
        // be recoloured, so the document is read directly below; calling linkColour would render
        // the text anew and hide a missing update.
        pane.setPalette(dark);
        QTextCharFormat anchor;
        for (auto it = browser->document()->begin().begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) anchor = it.fragment().charFormat();
        QCOMPARE(anchor.foreground().color(), QColor(0x6c, 0xb4, 0xff));

        // A dash and an asterisk inside a sentence must not pass for a list or emphasis, or the
        // operator would read changed instructions.
        const char* plain = "Call the patrol - 5 * 3 guards\nCheck camera 3";
        pane.SetAlarm("Head office, Back door: Door forced open", plain, {});
        QVERIFY(!pane.InstructionsAreMarkdown());
        QCOMPARE(browser->toPlainText(), QString(plain));

        pane.SetAlarm("North gate, Lane 1: Tamper", "", {});
        auto* none = Child<QLabel>(pane, "AlarmNoInstructions");
        QVERIFY(none->isVisible());
        QCOMPARE(none->text(), QString("No instructions for this alarm"));
        QCOMPARE(AccessibleName(browser), QString("Instructions"));
    }

    // A click on a link opens only an http or https address without a secret, and only
    // through the opener; the pane itself never navigates.
    void detailPaneOpensOnlyWebLinks() {
        CAlarmDetailPane pane;
        std::vector<std::string> opened;
        // The opener takes the place of a real browser and records what would have been opened;
        // true tells the pane that it worked.
        pane.SetLinkOpener([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        pane.SetAlarm("h", "[plan](https://intranet.example/plan)", {});
        // The scheme is matched whatever its case, and a relative name such as plan.md has none,
        // so it is turned away. The last address is refused for the token in its query, although
        // the same host over https is opened above.
        const std::pair<const char*, bool> links[] = {
            {"https://intranet.example/plan", true},
            {"HTTP://intranet.example/a", true},
            {"file:///etc/passwd", false},
            {"javascript:alert(1)", false},
            {"plan.md", false},
            {"ftp://intranet.example/plan", false},
            {"https://intranet.example/?token=abc", false},
        };
        for (const auto& [link, opens] : links) {
            opened.clear();
            // The signal is emitted by hand, so the links need not be in the shown text and the
            // pane's handler is tested alone. The list is cleared before each link, so its size is
            // 1 or 0 for that link only.
            emit pane.Instructions()->anchorClicked(QUrl(QString::fromLatin1(link)));
            QCOMPARE(opened.size(), size_t(opens ? 1 : 0));
        }
        // An empty source means that the browser has not followed any of the links by itself.
        QVERIFY(pane.Instructions()->source().isEmpty());
    }

    // The journal oldest first whatever order it comes in; a note goes out trimmed and the
    // field empties; blanks go nowhere; no alarm, no note.
    void detailPaneJournalAndAddNote() {
        CAlarmDetailPane pane;
        pane.show();
        auto* note = Child<QLineEdit>(pane, "AlarmNote");
        auto* add = Child<QPushButton>(pane, "AlarmAddNote");
        QVERIFY(!note->isEnabled());

        // The notes come newest first, 13:32 before 13:17, and must be shown the other way round.
        pane.SetAlarm("Head office, Back door: Door forced open", "",
                      {{"Omar Haddad", kNow - 5 * kMin, "Patrol <b>on</b> the way"},
                       {"Ann Lee", kNow - 20 * kMin, "Checked camera 3"}});
        // Escaped: a note is never markup.
        QCOMPARE(pane.Journal()->toPlainText(),
                 QString("2027-01-03 13:17, Ann Lee\nChecked camera 3\n"
                         "2027-01-03 13:32, Omar Haddad\nPatrol <b>on</b> the way"));

        QSignalSpy spy(&pane, &CAlarmDetailPane::noteAdded);
        QTest::keyClicks(note, "  ");
        QVERIFY(!add->isEnabled());
        QTest::keyClick(note, Qt::Key_Return);
        QCOMPARE(spy.count(), 0);
        // Typed after the two blanks already in the field, so the note sent must lose blanks at
        // both ends.
        QTest::keyClicks(note, "Badge 4711 was the last access ");
        QVERIFY(add->isEnabled());
        add->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].value<std::string>(), std::string("Badge 4711 was the last access"));
        QVERIFY(note->text().isEmpty());

        // An empty journal replaces the notes but keeps the alarm; Clear drops the alarm itself,
        // and only that closes the note field.
        pane.SetJournal({});
        QVERIFY(Child<QLabel>(pane, "AlarmNoNotes")->isVisible());
        QCOMPARE(Child<QLabel>(pane, "AlarmNoNotes")->text(), QString("No notes yet"));
        pane.Clear();
        QVERIFY(!note->isEnabled());
        QTest::keyClicks(note, "x");
        QCOMPARE(spy.count(), 1);
    }

    // Loading, then the store's reason, then the figures of both periods; every part has a
    // name a screen reader says, and "Copy as text" gives the report's text.
    void reportWindowStates() {
        CAlarmReportWindow window;
        window.show();
        auto* copy = Child<QPushButton>(window, "AlarmReportCopy");
        // Loading is the state a new window starts in, without a call to ShowLoading.
        QCOMPARE(window.CurrentState(), CAlarmReportWindow::State::loading);
        QVERIFY(Child<QLabel>(window, "AlarmReportLoading")->isVisible());
        QVERIFY(!copy->isEnabled());

        // The caller passes only the bare reason; the window puts its own sentence in front of it.
        window.ShowError("database disk image is malformed");
        QCOMPARE(window.CurrentState(), CAlarmReportWindow::State::error);
        auto* error = Child<QLabel>(window, "AlarmReportError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QString("The report could not be read: database disk image is malformed"));
        QVERIFY(!copy->isEnabled());

        // 7 h 37 min before 13:37 is 06:00, the start that the period label must show.
        const kylalarm::ALARMREPORT shift = Report(kNow - 7 * kHour - 37 * kMin, kNow, 31);
        kylalarm::ALARMREPORT days = Report(kNow - 30 * 24 * kHour, kNow, 412);
        // -1 stands for no figure, as nothing was acknowledged in the period; the window must then
        // say so in words and not print a negative time.
        days.ackMedianMs = days.ackP90Ms = -1;
        days.ackCount = 0;
        // Only the 30-day report gets shelving. The same part is therefore a label on the shift
        // tab and a table on the other, and the two lookups below ask for different types.
        days.shelving = {{"Ann Lee", 3, 2 * kHour + 15 * kMin}};
        window.ShowReport(shift, days);
        QCOMPARE(window.CurrentState(), CAlarmReportWindow::State::report);
        QCOMPARE(window.Tabs()->count(), 2);
        QCOMPARE(window.Tabs()->tabText(0), QString("Last shift"));
        QCOMPARE(window.Tabs()->tabText(1), QString("Last 30 days"));

        // Object names are built as AlarmReport, then Shift or Days30 for the tab, then the part,
        // so a label can be checked without bringing its tab to the front.
        const std::pair<const char*, QString> figures[] = {
            {"AlarmReportShiftPeriod", "2027-01-03 06:00 to 2027-01-03 13:37"},
            {"AlarmReportShiftTotal", "31"},
            {"AlarmReportShiftPer10Min", "mean 1.5, peak 12 at 2027-01-03 11:37"},
            {"AlarmReportShiftFlood", "20 min in flood (2 ten-minute periods)"},
            {"AlarmReportShiftAck", "median 45 s, 90th percentile 3 min (20 acknowledged)"},
            {"AlarmReportDays30Ack", "none acknowledged"},
        };
        for (const auto& [name, text] : figures) QCOMPARE(Child<QLabel>(window, name)->text(), text);

        auto* noisy = Child<QTableWidget>(window, "AlarmReportShiftNoisiest");
        QCOMPARE(noisy->rowCount(), 2);
        QCOMPARE(noisy->item(0, 1)->text(), QString("Back door"));
        QCOMPARE(noisy->item(0, 2)->text(), QString("9"));
        auto* standing = Child<QTableWidget>(window, "AlarmReportShiftStanding");
        // The age is counted up to the report's end, not to the real clock, or the expected text
        // would change from run to run.
        QCOMPARE(standing->item(0, 3)->text(), QString("2027-01-02 07:37 (1 d 6 h)"));
        // No shelving in the shift: said, not an empty table.
        QCOMPARE(Child<QLabel>(window, "AlarmReportShiftShelving")->text(), QString("None"));
        QCOMPARE(Child<QTableWidget>(window, "AlarmReportDays30Shelving")->item(0, 2)->text(),
                 QString("2 h 15 min"));
        auto* chart = Child<CAlarmDayChart>(window, "AlarmReportDays30PerDay");
        // The report has an entry for one day only, so the chart must fill in the others itself.
        // From 2026-12-04 to 2027-01-03 there are 28 days in December and 3 in January.
        QCOMPARE(int(chart->Days().size()), 31);  // a partial first day and 30 more
        QVERIFY(chart->accessibleDescription().contains("12-04: 412"));

        // Every part a screen reader reaches has a name.
        const QWidgetList parts = {copy,
                                   Child<QPushButton>(window, "AlarmReportRefresh"),
                                   window.Tabs(),
                                   noisy,
                                   standing,
                                   chart,
                                   Child<QLabel>(window, "AlarmReportShiftShelving"),
                                   Child<QLabel>(window, "AlarmReportShiftAck")};
        for (QWidget* w : parts) QVERIFY2(!AccessibleName(w).isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(AccessibleName(chart), QString("Alarms per day"));

        QVERIFY(copy->isEnabled());
        copy->click();
        // The clipboard is compared with the text made from the same two reports, so a change to
        // the report's wording needs no change here, but a copy that leaves out a period fails.
        QCOMPARE(QApplication::clipboard()->text(),
                 QString::fromStdString(kylalarm::ReportText(shift, days)));
        QVERIFY(!window.ReportText().isEmpty());

        // The button only sends a signal and reads nothing itself; the owner is expected to call
        // ShowLoading and later ShowReport or ShowError.
        QSignalSpy refresh(&window, &CAlarmReportWindow::refreshRequested);
        Child<QPushButton>(window, "AlarmReportRefresh")->click();
        QCOMPARE(refresh.count(), 1);
        // Copying is closed again while loading, even though a report was shown before, so old
        // figures cannot be taken for the new ones.
        window.ShowLoading();
        QVERIFY(!copy->isEnabled());
    }
};

// Makes the main function with a QApplication, which widgets need. The moc file is included after
// it because a Q_OBJECT class declared in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(AlarmWidgetsTest)
#include "AlarmWidgets_test.moc"
