// The list window's alarm side against a ledger the test fills itself: the band's two counts,
// F8 and Shift+F8 from anywhere, the problems view, the state of status rows, and what a
// screen reader is told. Offscreen.
#include <algorithm>
#include <map>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/LogListWindow.h"
#include "modules/remotelog/LogTableModel.h"
#include "modules/remotelog/ProblemsModel.h"
#include "modules/remotelog/ProblemsView.h"

using rlmod::AckState;
using rlmod::LOGROW;

namespace {

constexpr int64_t kNow = 1'800'000'000'000;

// A door flag's alarm (kind 1) or, with kind 0, an alarm log.
LOGROW Alarm(int64_t rowId, const std::string& place, int32_t kind = 1, bool active = true,
             AckState ack = AckState::unacknowledged, int64_t ageMs = 60000) {
    LOGROW r;
    r.rowId = rowId;
    r.logId = int32_t(rowId);
    r.category = kind ? rlmod::Category::status : rlmod::Category::alarm;
    r.alarmKind = kind;
    r.alarmBit = kind ? 1 : -1;
    r.alarm = true;
    r.active = active;
    r.ack = ack;
    r.receivedMs = kNow - ageMs;
    r.time = "2027-01-03 07:00:" + std::to_string(rowId % 60);
    r.server = "Site " + std::to_string(rowId);
    r.place = place;
    r.message = kind ? "Forced open" : "Duress code";
    return r;
}

struct CALLS {
    std::vector<std::pair<int, int64_t>> gotoAlarm;
    std::vector<std::string> shown;
    std::vector<std::vector<std::string>> keys;
    std::vector<LOGROW> acknowledged;
    struct SHELVE {
        std::string key;
        bool door = false;
        kylalarm::ShelvePeriod period = kylalarm::ShelvePeriod::hour1;
        std::string reason;
    };
    std::vector<SHELVE> shelved;
    std::vector<std::pair<std::string, bool>> unshelved;
};

// A window as the module makes it, its requests recorded; gotoAlarm answered the way the
// module core answers it, from the ledger.
struct FIXTURE {
    CLogTableModel model;
    rlmod::CAlarmLedger ledger;
    CALLS calls;
    std::unique_ptr<CLogListWindow> window;

    FIXTURE() {
        CLogListWindow::ACTIONS a;
        a.gotoAlarm = [this](int direction, int64_t from) {
            calls.gotoAlarm.emplace_back(direction, from);
            const rlmod::ALARMENTRY* e = direction > 0 ? (from ? ledger.NextAfter(from) : ledger.Oldest())
                                                       : ledger.Before(from ? from : INT64_MAX);
            if (e) window->SelectRow(rlmod::RowOfEntry(*e));
        };
        a.showAlarm = [this](std::string key) { calls.shown.push_back(std::move(key)); };
        a.acknowledgeKeys = [this](std::vector<std::string> keys, std::string) {
            calls.keys.push_back(std::move(keys));
        };
        a.acknowledged = [this](const std::vector<LOGROW>& rows, const std::string&) {
            calls.acknowledged.insert(calls.acknowledged.end(), rows.begin(), rows.end());
        };
        // Critical alarms (code 2002 here) are refused, as the module's desk refuses them.
        a.shelveTarget = [this](const std::string& key, bool door) {
            CShelveDialog::TARGET t;
            t.wholeDoor = door;
            const rlmod::ALARMENTRY* e = ledger.Find(key);
            if (e && e->priority == kylalarm::AlarmPriority::critical) t.refusal = "Critical alarms cannot be shelved";
            return t;
        };
        a.shelve = [this](const std::string& key, bool door, kylalarm::ShelvePeriod period, const std::string& reason) {
            calls.shelved.push_back({key, door, period, reason});
            return std::string();
        };
        a.unshelve = [this](const std::string& key, bool door) { calls.unshelved.emplace_back(key, door); };
        window = std::make_unique<CLogListWindow>(&model, std::move(a));
        window->resize(900, 500);
    }
    // The site's rule in small: the duress code critical, the rest low.
    void UsePriorities() {
        ledger.SetPriorityRule([](const kylalarm::ALARMKIND& k) {
            return k.code == 2002 ? kylalarm::AlarmPriority::critical : kylalarm::AlarmPriority::low;
        });
        model.SetPriorityRule([](const LOGROW& r) { return r.code == 2002 ? 0 : 3; });
    }
    // The row both in the ledger and, when held, in the list.
    void Add(const LOGROW& row, bool held) {
        ledger.Note(row);
        if (held) model.AddOrUpdate(row);
    }
    QPushButton* Band() const { return window->findChild<QPushButton*>("RemoteLogAlarmBand"); }
    QTableView* View() const { return window->View(); }
    const LOGROW* Current() const {
        const QModelIndex i = View()->currentIndex();
        return i.isValid() ? model.RowAt(window->Filter()->mapToSource(i).row()) : nullptr;
    }
};

QString AccessibleText(QObject* object, QAccessible::Text t) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(t) : QString();
}

QString CellDescription(QTableView* view, int row, int column) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    if (!a || !a->tableInterface()) return {};
    QAccessibleInterface* cell = a->tableInterface()->cellAt(row, column);
    return cell ? cell->text(QAccessible::Description) : QString();
}

// Logs of one category in arrival order, row ids first..last.
std::vector<LOGROW> Logs(int64_t first, int64_t last, rlmod::Category category = rlmod::Category::access) {
    std::vector<LOGROW> rows;
    for (int64_t id = first; id <= last; ++id) {
        LOGROW r;
        r.rowId = id;
        r.logId = int32_t(id);
        r.category = category;
        r.receivedMs = kNow + id;
        r.server = "Site 1";
        r.subject = "Person " + std::to_string(id);
        rows.push_back(std::move(r));
    }
    return rows;
}

int64_t RowIdAt(QTableView* view, int proxyRow) {
    return view->model()->index(proxyRow, 0).data(CLogTableModel::RowIdRole).toLongLong();
}

}  // namespace

class LogListWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Priorities reach the band and the rows: a critical alarm flashes on the fast phase and
    // plays its own tone, a shelved one neither flashes nor counts; the shelve dialog hands the
    // period and reason over, or shows the refusal and shelves nothing.
    void prioritiesAndShelvesInTheBandTheRowsAndTheDialog() {
        FIXTURE f;
        f.UsePriorities();
        LOGROW duress = Alarm(100, "Door A", 0);
        duress.code = 2002;
        LOGROW low = Alarm(200, "Door B");
        LOGROW shelved = Alarm(300, "Door C", 0);
        shelved.shelvedUntilMs = kNow + 60000;
        shelved.shelvedBy = "op";
        for (const LOGROW& r : {duress, low, shelved}) f.Add(r, true);
        f.window->SetAlarmLedger(&f.ledger);
        f.window->show();
        QCOMPARE(f.window->BandText(), QString("2 unacknowledged alarm(s) - click to go to the oldest"));
        QVERIFY2(f.window->FiguresText().startsWith(QString("1 critical, 1 low; 1 shelved")),
                 qPrintable(f.window->FiguresText()));
        QCOMPARE(f.model.UnacknowledgedCount(), 2);
        QCOMPARE(f.model.CriticalCount(), 1);

        const auto background = [&](const LOGROW& r) {
            return f.model.index(f.model.RowOfKey(rlmod::RowKey(r)), CLogTableModel::colMessage)
                .data(Qt::BackgroundRole)
                .value<QColor>();
        };
        const QColor red = f.model.PriorityColor(0);
        f.model.SetFlashPhases(false, true);
        QCOMPARE(background(duress), red);
        QVERIFY(background(low) != f.model.AlarmColor());
        f.model.SetFlashPhases(true, false);
        QVERIFY(background(duress) != red);
        QCOMPARE(background(low), f.model.AlarmColor());
        QVERIFY(!background(shelved).isValid());
        QCOMPARE(f.model.index(f.model.RowOfKey(rlmod::RowKey(duress)), CLogTableModel::colCategory)
                     .data(CLogTableModel::PriorityRole)
                     .toInt(),
                 0);

        // A new critical alarm plays the critical tone; a new low one the ordinary sound.
        LOGROW second = Alarm(400, "Door D", 0);
        second.code = 2002;
        f.Add(second, true);
        f.window->OnAlarmsChanged();
        QTRY_COMPARE(f.window->SoundsPlayed(), 1);
        QCOMPARE(f.window->CriticalSoundsPlayed(), 1);
        f.Add(Alarm(500, "Door E"), true);
        f.window->OnAlarmsChanged();
        QTRY_COMPARE(f.window->SoundsPlayed(), 2);
        QCOMPARE(f.window->CriticalSoundsPlayed(), 1);

        // The dialog: a reason typed, OK pressed; the period chosen by default is 15 minutes.
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            auto* reason = dialog->findChild<QLineEdit*>("ShelveReason");
            QVERIFY(reason);
            QTest::keyClicks(reason, "Cleaning crew");
            QTest::keyClick(reason, Qt::Key_Return);
        });
        f.window->ShelveAlarm(rlmod::RowKey(low), true);
        QCOMPARE(f.calls.shelved.size(), size_t(1));
        QCOMPARE(f.calls.shelved[0].key, rlmod::RowKey(low));
        QVERIFY(f.calls.shelved[0].door);
        QCOMPARE(int(f.calls.shelved[0].period), int(kylalarm::ShelvePeriod::minutes15));
        QCOMPARE(f.calls.shelved[0].reason, std::string("Cleaning crew"));
        // Refused: the dialog shows why and nothing is shelved, whatever is pressed.
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            QVERIFY(dialog->findChild<QWidget*>("ShelveRefusal")->isVisible());
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        f.window->ShelveAlarm(rlmod::RowKey(duress), false);
        QCOMPARE(f.calls.shelved.size(), size_t(1));

        // The row menu of the shelved row: Shelve greyed, Unshelve offered and acting on the
        // row that was pressed; a log naming no door has no door to shelve.
        const QModelIndex at =
            f.window->Filter()->mapFromSource(f.model.index(f.model.RowOfKey(rlmod::RowKey(shelved)), 0));
        QVERIFY(at.isValid());
        std::map<std::string, bool> enabled;
        QTimer::singleShot(0, [&enabled] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions()) {
                if (!a->objectName().isEmpty()) enabled[a->objectName().toStdString()] = a->isEnabled();
                if (a->objectName() == "LogListUnshelve") menu->setActiveAction(a);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        emit f.View()->customContextMenuRequested(f.View()->visualRect(at).center());
        QCOMPARE(enabled["LogListShelve"], false);
        QCOMPARE(enabled["LogListShelveDoor"], false);
        QCOMPARE(enabled["LogListUnshelve"], true);
        QCOMPARE(enabled["LogListUnshelveDoor"], false);
        QCOMPARE(f.calls.unshelved.size(), size_t(1));
        QCOMPARE(f.calls.unshelved[0].first, rlmod::RowKey(shelved));
    }

    // The band counts the ledger, not the rows held: the list holds one of five alarms.
    void bandCountsTheLedgerAndTellsAScreenReader() {
        FIXTURE f;
        for (int i = 1; i <= 5; ++i) f.Add(Alarm(100 * i, "Door " + std::to_string(i)), i == 5);
        f.Add(Alarm(600, "Door 6", 1, false), false);
        f.Add(Alarm(700, "Door 7", 1, false), false);
        f.Add(Alarm(800, "Door 8", 1, true, AckState::acknowledged), false);
        f.window->SetAlarmLedger(&f.ledger);
        f.window->show();
        QCOMPARE(f.window->BandText(), QString("5 unacknowledged alarm(s) - click to go to the oldest"));
        QCOMPARE(f.window->ReturnedText(), QString("2 returned to normal, unacknowledged"));
        QCOMPARE(AccessibleText(f.Band(), QAccessible::Name), QString("Alarms"));
        QCOMPARE(AccessibleText(f.Band(), QAccessible::Description),
                 QString("5 unacknowledged alarm(s) - click to go to the oldest; 2 returned to normal, "
                         "unacknowledged"));
        // The alarms waiting at start were there before: no sound for them.
        QCOMPARE(f.window->SoundsPlayed(), 0);

        // A new active alarm sounds; one whose condition clears does not.
        f.Add(Alarm(900, "Door 9"), true);
        f.window->OnAlarmsChanged();
        QTRY_VERIFY(f.window->BandText().startsWith("6 unacknowledged"));
        QCOMPARE(f.window->SoundsPlayed(), 1);
        f.Add(Alarm(900, "Door 9", 1, false), true);
        f.window->OnAlarmsChanged();
        QTRY_COMPARE(f.window->ReturnedText(), QString("3 returned to normal, unacknowledged"));
        QCOMPARE(f.window->SoundsPlayed(), 1);

        // Everything acknowledged: the returned count leaves the band and its description.
        for (int id : {100, 200, 300, 400, 500})
            f.Add(Alarm(id, "Door", 1, true, AckState::acknowledged), false);
        for (int id : {600, 700, 900}) f.Add(Alarm(id, "Door", 1, false, AckState::acknowledged), false);
        f.window->OnAlarmsChanged();
        QTRY_COMPARE(f.window->BandText(), QString("No unacknowledged alarms"));
        QCOMPARE(f.window->ReturnedText(), QString());
        QVERIFY(f.window->findChild<QPushButton*>("RemoteLogReturnedBand")->isHidden());
        QCOMPARE(AccessibleText(f.Band(), QAccessible::Description), QString("No unacknowledged alarms"));
    }

    // F8 works with the focus in another window (the tree): the oldest first, then the next,
    // Shift+F8 back; the row is paged into the list when it does not hold it, through a filter
    // that hid it.
    void f8GoesFromTheOldestOnwardsFromAnywhere() {
        FIXTURE f;
        f.Add(Alarm(100, "Door A"), false);
        f.Add(Alarm(200, "Door B", 0), true);
        f.Add(Alarm(300, "Door C", 1, false), true);
        f.window->SetAlarmLedger(&f.ledger);
        f.window->show();
        f.window->findChild<QLineEdit*>("RemoteLogSearch")->setText("no such text");
        QWidget tree;
        auto* search = new QLineEdit(&tree);
        tree.show();
        tree.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tree));
        search->setFocus();

        QTest::keyClick(search, Qt::Key_F8);
        QCOMPARE(f.calls.gotoAlarm.size(), size_t(1));
        QCOMPARE(f.calls.gotoAlarm[0], std::make_pair(+1, int64_t(0)));
        QVERIFY(f.Current());
        QCOMPARE(f.Current()->rowId, int64_t(100));
        QCOMPARE(f.model.RowOfKey(rlmod::RowKey(*f.Current())), 2);  // placed below the newer rows

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
        QCOMPARE(f.calls.gotoAlarm.back(), std::make_pair(+1, int64_t(100)));
        QCOMPARE(f.Current()->rowId, int64_t(200));
        QTest::keyClick(search, Qt::Key_F8, Qt::ShiftModifier);
        QCOMPARE(f.calls.gotoAlarm.back(), std::make_pair(-1, int64_t(200)));
        QCOMPARE(f.Current()->rowId, int64_t(100));
        // The band's click goes on from the row shown.
        f.Band()->click();
        QCOMPARE(f.calls.gotoAlarm.back(), std::make_pair(+1, int64_t(100)));
        QCOMPARE(f.View()->selectionModel()->selectedRows().size(), 1);
    }

    // Only what needs action, with age and state; Space acknowledges (the list's own rows
    // itself, the others by key, never one already acknowledged); Enter asks for the row.
    void problemsViewListsActsAndKeepsTheSelection() {
        FIXTURE f;
        f.Add(Alarm(100, "Door A", 1, true, AckState::unacknowledged, 3 * 60000 + 5000), true);
        f.Add(Alarm(200, "Door B", 1, false, AckState::unacknowledged, (2 * 60 + 10) * 60000), false);
        f.Add(Alarm(300, "Door C", 1, true, AckState::acknowledged, 30000), false);
        f.window->SetAlarmLedger(&f.ledger);
        CProblemsView* problems = f.window->Problems();
        problems->Model()->SetClock([] { return kNow; });
        f.window->show();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

        QTest::keyClick(f.View(), Qt::Key_F9);
        QVERIFY(f.window->ProblemsShown());
        QTableView* view = problems->View();
        const auto cell = [&](int row, int column) {
            return view->model()->index(row, column).data().toString();
        };
        QCOMPARE(view->model()->rowCount(), 3);
        const QStringList expect[] = {
            {"Site 300", "Door C", "Forced open", "30 s", "acknowledged, active", "low"},
            {"Site 200", "Door B", "Forced open", "2 h 10 min", "returned to normal", "low"},
            {"Site 100", "Door A", "Forced open", "3 min", "active", "low"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < CProblemsModel::colCount; ++c) QCOMPARE(cell(r, c), expect[r][c]);
        QCOMPARE(AccessibleText(view, QAccessible::Name), QString("Problems"));
        QCOMPARE(CellDescription(view, 1, 0),
                 QString("Site 200, Door B, Forced open, 2 h 10 min, returned to normal, low"));

        // Oldest first; the selection follows its entry when the order or the entries change,
        // and the ages move on without touching it.
        problems->findChild<QPushButton*>("RemoteLogProblemsSort")->click();
        QCOMPARE(cell(0, CProblemsModel::colPlace), QString("Door A"));
        view->selectRow(1);  // Door B
        f.Add(Alarm(50, "Door Z", 0, true, AckState::unacknowledged, 86400000), false);
        f.window->OnAlarmsChanged();  // read again shortly: the sort has just read it
        QTRY_COMPARE(cell(0, CProblemsModel::colPlace), QString("Door Z"));
        QCOMPARE(problems->SelectedKeys(), std::vector<std::string>{rlmod::RowKey(Alarm(200, ""))});
        problems->Model()->SetClock([] { return kNow + 3600000; });
        problems->Model()->RefreshAges();
        QCOMPARE(cell(2, CProblemsModel::colAge), QString("3 h 10 min"));
        QCOMPARE(problems->SelectedKeys().size(), size_t(1));

        view->selectAll();
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(f.calls.acknowledged.size(), size_t(1));
        QCOMPARE(f.calls.acknowledged[0].rowId, int64_t(100));
        QCOMPARE(f.model.RowAt(0)->ack, AckState::acknowledged);
        QCOMPARE(f.calls.keys.size(), size_t(1));
        QCOMPARE(f.calls.keys[0],
                 (std::vector<std::string>{rlmod::RowKey(Alarm(50, "", 0)), rlmod::RowKey(Alarm(200, ""))}));

        view->setCurrentIndex(view->model()->index(2, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(f.calls.shown, std::vector<std::string>{rlmod::RowKey(Alarm(200, ""))});
        // The core answers with the row: the list comes back with it selected.
        f.window->SelectRow(Alarm(200, "Door B", 1, false));
        QVERIFY(!f.window->ProblemsShown());
        QCOMPARE(f.Current()->rowId, int64_t(200));

        QTest::keyClick(f.View(), Qt::Key_F9);
        QVERIFY(f.window->ProblemsShown());
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!f.window->ProblemsShown());
    }

    // "Acknowledge all alarms of" a server reaches the ones the list no longer holds.
    void acknowledgingAServerReachesItsOldAlarms() {
        FIXTURE f;
        LOGROW held = Alarm(300, "Door C");
        LOGROW old = Alarm(100, "Door A", 0);
        LOGROW elsewhere = Alarm(200, "Door B");
        LOGROW done = Alarm(50, "Door D", 1, true, AckState::acknowledged);
        for (LOGROW* r : {&held, &old, &done}) r->server = "Gate";
        f.Add(held, true);
        f.Add(old, false);
        f.Add(elsewhere, false);
        f.Add(done, false);
        f.window->SetAlarmLedger(&f.ledger);
        f.window->AcknowledgeServer("Gate", "checked");
        QCOMPARE(f.calls.acknowledged.size(), size_t(1));
        QCOMPARE(f.calls.acknowledged[0].rowId, int64_t(300));
        QCOMPARE(f.calls.acknowledged[0].ackNote, std::string("checked"));
        QCOMPARE(f.calls.keys, std::vector<std::vector<std::string>>{{rlmod::RowKey(old)}});
    }

    // A status row says its state in the list and to a screen reader; a returned one flashes
    // only its text, an acknowledged one not at all.
    void statusRowsShowTheirState() {
        FIXTURE f;
        f.model.AddOrUpdate(Alarm(100, "Door A"));
        f.model.AddOrUpdate(Alarm(200, "Door B", 1, false));
        LOGROW acked = Alarm(300, "Door C", 1, true, AckState::acknowledged);
        acked.ackNote = "guard sent";
        f.model.AddOrUpdate(acked);
        f.model.AddOrUpdate(Alarm(400, "Door D", 0));
        f.model.SetFlashPhase(true);
        struct CASE {
            int row;
            const char* message;
            bool flashes;
            const char* state;
        };
        const CASE cases[] = {
            {3, "Forced open  [active]", true, "active"},
            {2, "Forced open  [returned to normal]", false, "returned to normal"},
            {1, "Forced open  [acknowledged, active: guard sent]", false, "acknowledged, active"},
            {0, "Duress code", true, "unacknowledged alarm"},
        };
        f.window->show();
        for (const CASE& c : cases) {
            const QModelIndex message = f.model.index(c.row, CLogTableModel::colMessage);
            QCOMPARE(message.data().toString(), QString(c.message));
            QCOMPARE(message.data(Qt::BackgroundRole).value<QColor>() == f.model.AlarmColor(), c.flashes);
            const LOGROW* r = f.model.RowAt(c.row);
            QCOMPARE(CellDescription(f.View(), c.row, CLogTableModel::colTime),
                     QString::fromStdString(r->time + ", " + r->server + ", " + r->place + ", " + r->message +
                                            ", " + c.state));
        }
        // The returned row still blinks, in its text.
        const QModelIndex returned = f.model.index(2, CLogTableModel::colMessage);
        QCOMPARE(returned.data(Qt::ForegroundRole).value<QColor>(), f.model.AlarmColor());
        f.model.SetFlashPhase(false);
        QVERIFY(!returned.data(Qt::ForegroundRole).isValid());
        QCOMPARE(f.model.index(3, CLogTableModel::colCategory).data().toString(), QString("Status"));
        // A door flag has no server recording to link to; a log alarm keeps its links.
        QCOMPARE(f.model.index(3, CLogTableModel::colLinks).data().toString(), QString());
        QCOMPARE(f.model.index(0, CLogTableModel::colLinks).data().toString(), f.model.LinksText());
    }

    // An alarm gone to far below the rows held is shown at once; scrolling down then pages in
    // the rows between before anything older, so none is skipped.
    // The operator reads while a busy site sends 2,000 rows, in blocks as the module hands them
    // over: with a row selected, or scrolled away from the newest, the rows in view stay where
    // they are (the selected one too, though the window of rows held is full); the bar counts
    // what came above, and Home goes back to the newest, which the list follows again.
    void theListHoldsStillWhileTheOperatorReads() {
        for (const bool select : {true, false}) {
            FIXTURE f;
            f.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
            QTableView* view = f.View();
            f.model.AddRows(Logs(1, 100));
            QCoreApplication::processEvents();
            QScrollBar* bar = view->verticalScrollBar();
            if (select) {
                view->selectRow(3);
            } else {
                bar->setValue(20);
                QCoreApplication::processEvents();
            }
            const int reading = select ? 3 : view->rowAt(0);
            const int64_t readId = RowIdAt(view, reading);
            const int y = view->visualRect(view->model()->index(reading, 0)).top();
            QVERIFY(y >= 0);
            for (int64_t next = 101; next <= 2100; next += 250) {
                f.model.AddRows(Logs(next, std::min<int64_t>(next + 249, 2100)));
                QCoreApplication::processEvents();
            }
            const QModelIndex now = view->indexAt(QPoint(5, y + 2));
            QCOMPARE(now.data(CLogTableModel::RowIdRole).toLongLong(), readId);
            if (select) {
                const QModelIndexList selected = view->selectionModel()->selectedRows();
                QCOMPARE(selected.size(), 1);
                QCOMPARE(selected[0].data(CLogTableModel::RowIdRole).toLongLong(), readId);
            }
            auto* newRows = f.window->findChild<QPushButton*>("RemoteLogNewRowsBar");
            QVERIFY(newRows && newRows->isVisible());
            QCOMPARE(f.window->NewRowsAbove(), 2000);
            QCOMPARE(newRows->text(), QString("2000 new rows \u2191"));
            // Scrolled halfway up, the bar counts what is still above.
            bar->setValue(bar->value() - 500 * (view->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                                                    ? 1
                                                    : view->verticalHeader()->defaultSectionSize()));
            QCOMPARE(f.window->NewRowsAbove(), select ? 1500 : 1520);

            QTest::keyClick(view, Qt::Key_Home);
            QCOMPARE(bar->value(), 0);
            QVERIFY(!view->selectionModel()->hasSelection());
            QVERIFY(!newRows->isVisible());
            f.model.AddRows(Logs(2101, 2105));
            QCoreApplication::processEvents();
            QCOMPARE(bar->value(), 0);
            QCOMPARE(RowIdAt(view, 0), int64_t(2105));
            QCOMPARE(f.window->NewRowsAbove(), 0);
            // Let go, the window of rows held shrinks to its size again.
            QCOMPARE(f.model.rowCount(), int(CLogTableModel::kWindowRows));
        }
    }

    // A picture is made for the rows a view shows, once each, and for a row given its photo
    // while in view; the hundreds a busy site pushes past unseen cost no decode.
    void picturesAreMadeForTheRowsShownOnly() {
        FIXTURE f;
        std::vector<int64_t> asked;
        f.model.SetRequests(
            {}, [&](int64_t rowId, std::string, std::vector<uint8_t>) { asked.push_back(rowId); });
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        std::vector<LOGROW> rows = Logs(1, 500);
        for (LOGROW& r : rows) r.photoPath = "/photos/" + std::to_string(r.rowId) + ".jpg";
        f.model.AddRows(std::move(rows));
        QTRY_VERIFY(!asked.empty());
        QTest::qWait(50);
        QTableView* view = f.View();
        const int shown = view->rowAt(view->viewport()->height() - 1) + 1;
        QVERIFY2(shown > 0 && int(asked.size()) <= shown + 2,
                 qPrintable(QString("%1 asked").arg(asked.size())));
        for (int64_t id : asked) QVERIFY(id > 500 - shown - 2);
        std::sort(asked.begin(), asked.end());
        QVERIFY(std::adjacent_find(asked.begin(), asked.end()) == asked.end());
        // A photo that comes for a row in view is asked for at the view's next look.
        asked.clear();
        f.model.AddRows(Logs(501, 501));
        QCoreApplication::processEvents();
        QVERIFY(f.model.RowAt(0));
        f.model.SetPhoto(rlmod::RowKey(*f.model.RowAt(0)), "/photos/501.jpg");
        QTRY_VERIFY(std::find(asked.begin(), asked.end(), int64_t(501)) != asked.end());
    }

    // A filter or a search opens at its newest rows, wherever the list was; "Alarm" shows every
    // row the band counts: alarm logs, events and plates marked as alarms, status alarms.
    void filtersOpenAtTheNewestAndAlarmShowsEveryAlarm() {
        FIXTURE f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QTableView* view = f.View();
        std::vector<LOGROW> rows = Logs(1, 300);
        const auto mark = [&](int64_t id, rlmod::Category category, bool alarm) {
            LOGROW& r = rows[size_t(id - 1)];
            r.category = category;
            r.alarm = alarm;
            if (category == rlmod::Category::status) r.alarmKind = 1;
            if (alarm) r.ack = AckState::unacknowledged;
        };
        mark(50, rlmod::Category::alarm, true);
        mark(60, rlmod::Category::lpr, true);     // a plate the server marks as an alarm
        mark(70, rlmod::Category::status, true);  // a door's flag
        mark(80, rlmod::Category::event, true);
        mark(90, rlmod::Category::lpr, false);
        mark(100, rlmod::Category::event, false);
        f.model.AddRows(std::move(rows));
        QCoreApplication::processEvents();
        auto* category = f.window->findChild<QComboBox*>("RemoteLogCategoryFilter");
        auto* search = f.window->findChild<QLineEdit*>("RemoteLogSearch");
        QVERIFY(category && search);
        const auto choose = [&](rlmod::Category c) {
            const int i = category->findData(int(c));
            category->setCurrentIndex(i);
            emit category->activated(i);
        };
        const auto shown = [&] {
            std::vector<int64_t> ids;
            for (int r = 0; r < view->model()->rowCount(); ++r) ids.push_back(RowIdAt(view, r));
            return ids;
        };

        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        choose(rlmod::Category::alarm);
        QCOMPARE(shown(), (std::vector<int64_t>{80, 70, 60, 50}));
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        choose(rlmod::Category::lpr);
        QCOMPARE(shown(), (std::vector<int64_t>{90, 60}));

        const int all = category->findData(-1);
        category->setCurrentIndex(all);
        emit category->activated(all);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QTest::keyClicks(search, "Person 1");
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QCOMPARE(RowIdAt(view, 0), int64_t(199));
    }

    // The row menu acts on the row pressed, though a repeat of that alarm moves it to the top
    // while the menu is open and another row takes its place under the pointer.
    void theRowMenuActsOnTheRowPressed() {
        FIXTURE f;
        std::vector<int64_t> cameras;
        f.window = nullptr;
        CLogListWindow::ACTIONS a;
        a.cameras = [&](const LOGROW& row) { cameras.push_back(row.logId); };
        f.window = std::make_unique<CLogListWindow>(&f.model, std::move(a));
        f.window->resize(900, 500);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        std::vector<LOGROW> rows = Logs(1, 100);
        for (LOGROW& r : rows) {
            r.category = rlmod::Category::alarm;
            r.alarm = true;
            r.ack = AckState::acknowledged;
        }
        f.model.AddRows(rows);
        QCoreApplication::processEvents();
        QTableView* view = f.View();
        const QPoint at = view->visualRect(view->model()->index(5, 1)).center();
        const int64_t pressed = RowIdAt(view, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QTimer::singleShot(0, [&] {
            LOGROW repeat = rows[size_t(pressed - 1)];
            repeat.rowId = 1000;
            repeat.ack = AckState::unacknowledged;
            f.model.AddRows({repeat});
            QWidget* menu = QApplication::activePopupWidget();
            QVERIFY(menu);
            for (int i = 0; i < 4; ++i) QTest::keyClick(menu, Qt::Key_Down);  // "Show cameras"
            QTest::keyClick(menu, Qt::Key_Return);
        });
        emit view->customContextMenuRequested(at);
        QCOMPARE(RowIdAt(view, 0), int64_t(1000));
        QVERIFY(RowIdAt(view, 5) != pressed);
        QCOMPARE(cameras, std::vector<int64_t>{pressed});
    }

    void rowsBetweenTheListAndAnOldAlarmArePagedInFirst() {
        const auto access = [](int64_t id) {
            LOGROW r;
            r.rowId = id;
            r.logId = int32_t(id);
            r.category = rlmod::Category::access;
            return r;
        };
        const auto page = [&](int64_t from, int64_t to) {  // newest first, as the store answers
            std::vector<LOGROW> rows;
            for (int64_t id = from; id >= to; --id) rows.push_back(access(id));
            return rows;
        };
        CLogTableModel model;
        std::vector<int64_t> asked;
        model.SetRequests([&](int64_t before, int) { asked.push_back(before); }, {});
        std::vector<LOGROW> held = page(1000, 901);
        std::reverse(held.begin(), held.end());  // in arrival order
        model.AddRows(std::move(held));
        QCOMPARE(model.Show(Alarm(500, "Door A")), 100);

        const std::pair<int64_t, std::vector<LOGROW>> answers[] = {
            {901, page(900, 701)}, {701, page(700, 501)}, {501, page(500, 301)}};
        for (const auto& [before, rows] : answers) {
            QVERIFY(model.canFetchMore({}));
            model.fetchMore({});
            QCOMPARE(asked.back(), before);
            model.AppendOlder(rows);
        }
        QCOMPARE(model.rowCount(), 700);
        for (int r = 0; r < model.rowCount(); ++r) QCOMPARE(model.RowAt(r)->rowId, int64_t(1000 - r));
        QCOMPARE(model.RowAt(500)->alarm, true);  // the alarm's own row, not the store's copy
        // Past the alarm, paging goes on from the bottom as before.
        model.fetchMore({});
        QCOMPARE(asked.back(), int64_t(301));
    }
};

QTEST_MAIN(LogListWindowTest)
#include "LogListWindow_test.moc"
