// The device tree panel off screen at many sites: the search bar and its keys, hosts collapsed
// with their alarm counts above 20 sites, expansion and selection kept across a reconnect and
// a rebuild, the problems-only view, going to the device an alarm names, and what a screen
// reader hears.
#include <QAccessible>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <functional>

#include "devicetree/ui/HostList.h"
#include "tests/devicetree/TreeSites.h"

namespace {

using kyltest::SiteGuid;
using kyltest::SiteList;

// Both forms of the id come from the same GUID, so they cannot disagree. The caller owns the
// record until it hands it to HostList_AddHost.
std::unique_ptr<KYLHOSTINFO> Site(int i) {
    auto host = std::make_unique<KYLHOSTINFO>();
    host->guid = SiteGuid(i);
    host->HostGUID = kyl::GuidToString(host->guid);
    host->HostName = "Site " + std::to_string(i);
    host->Address = "127.0.0.1";
    host->byHostKind = KYLHOST_KIND_FILE;
    return host;
}

// The time is the same in every status, so two pushes differ by their state alone.
KYLCONNSTATUS State(KYLCONNSTATE state) {
    KYLCONNSTATUS s;
    s.state = state;
    s.sinceMs = 1000;
    return s;
}

// The list is taken by value and returned, so calls can be nested to put several doors in alarm.
// The two numbers are positions from 0, not ids, and must lie within the list: 1 and 2 mean
// Controller 2, Door 3, which Row finds as (site, 3, 2, 3). The words replace the door's earlier
// status.
KYLDEVICELIST DoorAlarm(KYLDEVICELIST list, int ctrl, int door, std::vector<std::string> words) {
    list.ctrls[ctrl].doors[door].dr_status = std::move(words);
    return list;
}

// A row the operator can see: nothing above it hidden or collapsed.
bool Shown(QTreeWidgetItem* item) {
    for (QTreeWidgetItem* p = item; p; p = p->parent()) {
        if (p->isHidden()) return false;
        // Only the ancestors have to be open; a collapsed row can itself still be seen.
        if (p != item && !p->isExpanded()) return false;
    }
    return true;
}

}  // namespace

// Every test slot works on a fresh panel. Pushed states and lists are followed by WaitIdleForTest
// before the rows are read, and rows are named by site number, kind and ids because a rebuild
// replaces the nodes behind them.
class HostListFindTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CHostList> m_panel;

    CHostList& Panel() { return *m_panel; }
    CQnGroupTree* Tree() { return Panel().Tree(); }
    // The tree row of the node with this kind and ids on a site.
    QTreeWidgetItem* Row(int site, int kind, int deviceId = -1, int subId = -1, int ioKind = -1) {
        // Ids that a kind does not use stay at -1 and are part of the key. Row(0, 3, 3, 2) is Door
        // 2 of Controller 3 on site 0, while a controller is asked for with its device id alone.
        TREENODEKEY k;
        k.kind = kind;
        k.hostGuid = SiteGuid(site);
        k.deviceId = deviceId;
        k.subId = subId;
        k.ioKind = ioKind;
        return Tree()->ItemOf(Panel().Index().FindByKey(k));
    }
    void AddSites(int count, const std::function<KYLDEVICELIST(int)>& list) {
        // All hosts are added before the first state or list arrives, so the lists fill a tree
        // that already has its full number of sites.
        for (int i = 0; i < count; ++i) QVERIFY(Panel().HostList_AddHost(Site(i)));
        for (int i = 0; i < count; ++i) {
            Panel().HostList_PushConnState(SiteGuid(i), State(KYLCONNSTATE::loggedIn));
            Panel().HostList_PushDeviceList(list(i), SiteGuid(i));
        }
        Panel().WaitIdleForTest();
    }
    std::vector<QTreeWidgetItem*> ShownRows() {
        // The iterator walks the tree from top to bottom, parents before children, so the result
        // can be compared with an ordered list of rows.
        std::vector<QTreeWidgetItem*> out;
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
            if (Shown(*it)) out.push_back(*it);
        return out;
    }

private slots:
    // Qt Test runs this before each slot, and again for each data row of a slot.
    void init() {
        m_panel = std::make_unique<CHostList>();
        QNGROUPTREESKIN skin;
        CHostList::HostList_LoadSkin(KYL_TEST_STYLE_DIR, skin);
        QVERIFY(Panel().HostList_Create(nullptr, KYL_TEST_STYLE_DIR, skin, nullptr));
        Panel().resize(320, 900);
        Panel().show();
        // The tests send keys and check the focus, and a widget has the focus only while its
        // window is active.
        QVERIFY(QTest::qWaitForWindowExposed(&Panel()));
        Panel().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Panel()));
    }
    void cleanup() {
        Panel().Clear();
        m_panel.reset();
    }

    void expansionAndSelectionSurviveAReconnectAndARebuild() {
        AddSites(2, [](int) { return SiteList(3, 2); });
        // The operator opens the controllers of two doors and selects one of the doors.
        Row(0, 1, 1)->setExpanded(true);
        Row(0, 1, 3)->setExpanded(true);
        Tree()->setCurrentItem(Row(0, 3, 3, 2));
        // The node's id is kept rather than the row's pointer, as the row may be gone after the
        // rebuild.
        const uint64_t before = CQnGroupTree::NodeDataOf(Row(0, 1, 1));

        // The server is lost and comes back with the same list plus one controller.
        Panel().HostList_PushConnState(SiteGuid(0), State(KYLCONNSTATE::connectionFailed));
        Panel().HostList_PushConnState(SiteGuid(0), State(KYLCONNSTATE::loggedIn));
        KYLDEVICELIST more = SiteList(4, 2);
        Panel().HostList_PushDeviceList(more, SiteGuid(0));
        Panel().WaitIdleForTest();

        // A changed id proves that the rebuild took place; rows left untouched would stay open
        // anyway and the checks below would show nothing.
        QVERIFY(CQnGroupTree::NodeDataOf(Row(0, 1, 1)) != before);  // made anew
        QVERIFY(Row(0, 1, 1)->isExpanded());
        QVERIFY(Row(0, 1, 3)->isExpanded());
        // Controller 2 was not opened and Controller 4 is new. Both must be closed, so restoring
        // does not simply open everything.
        QVERIFY(!Row(0, 1, 2)->isExpanded());
        QVERIFY(!Row(0, 1, 4)->isExpanded());
        QCOMPARE(Tree()->currentItem(), Row(0, 3, 3, 2));
        // Qt keeps the current item and the selection apart, so both are checked.
        QVERIFY(Tree()->currentItem()->isSelected());

        // A controller that leaves the list leaves the kept set: back again, it is closed.
        Panel().HostList_PushDeviceList(SiteList(2, 2), SiteGuid(0));
        // The shorter list has to take effect before the longer one follows, as the key of
        // Controller 3 is dropped while that controller is missing.
        Panel().WaitIdleForTest();
        Panel().HostList_PushDeviceList(SiteList(3, 2), SiteGuid(0));
        Panel().WaitIdleForTest();
        QVERIFY(Row(0, 1, 1)->isExpanded());
        QVERIFY(!Row(0, 1, 3)->isExpanded());
    }

    // The limit itself still counts as few: 20 sites start open, 21 collapsed.
    void hostsStartCollapsedAbove20WithTheirAlarmCounts_data() {
        QTest::addColumn<int>("sites");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("20 sites open") << 20 << true;
        QTest::newRow("21 sites collapsed") << 21 << false;
    }
    void hostsStartCollapsedAbove20WithTheirAlarmCounts() {
        QFETCH(int, sites);
        QFETCH(bool, expanded);
        // Site 7 gets two doors in alarm, Door 2 of Controller 1 and Door 1 of Controller 2. The
        // host that stops answering below makes it three.
        AddSites(sites, [](int i) {
            return i == 7 ? DoorAlarm(DoorAlarm(SiteList(2, 2), 0, 1, {"FORCED_OPEN"}), 1, 0, {"DURESS"})
                          : SiteList(2, 2);
        });
        Panel().HostList_PushConnState(SiteGuid(7), State(KYLCONNSTATE::notAnswering));
        Panel().WaitIdleForTest();
        // Site 7 is held to the same rule as the others: its alarms do not open it.
        for (int i = 0; i < sites; ++i) QCOMPARE(Row(i, 300)->isExpanded(), expanded);
        const uint64_t host = CQnGroupTree::NodeDataOf(Row(7, 300));
        QCOMPARE(Panel().Index().HostAlarmCount(host), 3);  // two doors and the host itself
        QCOMPARE(Panel().Index().HostAlarmCount(CQnGroupTree::NodeDataOf(Row(6, 300))), 0);
        // The count the collapsed row carries, as a screen reader hears it.
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(Tree());
        QVERIFY(tree);
        QString description;
        // The row is looked for by its name, since its place among the children depends on which
        // rows are open. If none matches, the description stays empty and the comparison fails.
        for (int i = 0; i < tree->childCount(); ++i)
            if (QAccessibleInterface* cell = tree->child(i);
                cell && cell->text(QAccessible::Name) == "Site 7, site")
                description = cell->text(QAccessible::Description);
        QCOMPARE(description, QString("not answering, 3 alarm(s)"));
    }

    void problemsOnlyShowsTheOneDoorInAlarmAmong200Sites() {
        AddSites(200, [](int i) {
            return i == 150 ? DoorAlarm(SiteList(3, 4), 1, 2, {"FORCED_OPEN"}) : SiteList(3, 4);
        });
        Row(3, 300)->setExpanded(true);  // the operator's own
        QTest::mouseClick(Panel().ProblemsButton(), Qt::LeftButton);
        QVERIFY(Panel().ProblemsOnly());
        // The kind 2 row is the category between the host and its controllers. Door 4 and the
        // other controllers must not appear, although their parents are open.
        const std::vector<QTreeWidgetItem*> expected = {Row(150, 300), Row(150, 2), Row(150, 1, 2),
                                                        Row(150, 3, 2, 3)};
        QCOMPARE(ShownRows(), expected);

        // It follows the states: the door clears, a site stops answering, a controller goes offline.
        Panel().HostList_PushDeviceList(SiteList(3, 4), SiteGuid(150));
        Panel().HostList_PushConnState(SiteGuid(20), State(KYLCONNSTATE::notAnswering));
        KYLDEVICELIST offline = SiteList(3, 4);
        // Position 2 is the controller with id 3, hence Row(40, 1, 3) below.
        offline.ctrls[2].ctrl_status = {"DISCONNECTED"};
        Panel().HostList_PushDeviceList(offline, SiteGuid(40));
        Panel().WaitIdleForTest();
        // Site 150 is gone altogether. Site 20 is a problem by itself and shows one row; site 40
        // needs its host and category as the way down to the controller.
        QCOMPARE(ShownRows(),
                 (std::vector<QTreeWidgetItem*>{Row(20, 300), Row(40, 300), Row(40, 2), Row(40, 1, 3)}));

        // Going to a device that is no problem shows it too.
        QVERIFY(Panel().SelectDevice(SiteGuid(99), 1, 7, 1, 4, {}));
        QVERIFY(Shown(Row(99, 3, 1, 4)));
        QCOMPARE(Tree()->currentItem(), Row(99, 3, 1, 4));

        // Off (the key this time): every row back, the operator's own expansion with it.
        QTest::keyClick(Tree(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!Panel().ProblemsOnly());
        // The mouse turned the view on and the key turns it off, so the button has to follow a
        // change it did not cause.
        QVERIFY(!Panel().ProblemsButton()->isChecked());
        QVERIFY(Row(3, 300)->isExpanded());
        QVERIFY(Shown(Row(99, 3, 1, 4)));  // where the operator went stays in view
        // The view had opened these two sites to show their problems. That opening is not taken
        // for the operator's own and ends with the view.
        QVERIFY(!Row(40, 300)->isExpanded());
        QVERIFY(!Row(150, 300)->isExpanded());
        int hidden = 0;
        // An iterator without flags visits hidden rows too, so this counts every row still hidden.
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it) hidden += (*it)->isHidden() ? 1 : 0;
        QCOMPARE(hidden, 0);
    }

    void selectDeviceFindsEachKind() {
        AddSites(3, [](int) { return SiteList(2, 2); });
        // The test list gives its recorder no GUID, so it is read from the model. With one
        // recorder per site, position 1 belongs to site 1.
        const kyl::GUID recorder = Panel().Model().VideoDevices().at(1).guid;  // site 1's
        struct Case {
            const char* name;
            int statusKind, category, deviceId, pointId;
            kyl::GUID deviceGuid;
            QTreeWidgetItem* row;
        };
        // The rows are looked up once; nothing in the loop rebuilds the tree, so the pointers stay
        // good. A point id of -1 means the device itself: category 3 with point 2 leads to the
        // lane, without a point to the LPR unit. Inputs and outputs share category 5, and the
        // point's own type picks the row: point 1 is the input, point 2 the output.
        const Case cases[] = {
            {"door alarm", 1, 7, 2, 1, {}, Row(1, 3, 2, 1)},
            {"host alarm", 2, 7, -1, -1, {}, Row(1, 300)},
            {"stream alarm", 3, 7, 0, -1, recorder, Tree()->ItemOf(Panel().Model().CameraNode(recorder, 0))},
            {"access log", 0, 0, 1, 2, {}, Row(1, 3, 1, 2)},
            {"event log without a door", 0, 2, 2, -1, {}, Row(1, 1, 2)},
            {"LPR log", 0, 3, 1, 2, {}, Row(1, 6, 1, 2)},
            {"LPR log without a lane", 0, 3, 1, -1, {}, Row(1, 4, 1)},
            {"IO input", 0, 5, 1, 1, {}, Row(1, 204, 1, 1, 0)},
            {"IO output", 0, 5, 1, 2, {}, Row(1, 205, 1, 2, 1)},
            {"IO box", 0, 5, 1, -1, {}, Row(1, 7, 1)},
        };
        for (const Case& c : cases) {
            QVERIFY2(c.row, c.name);
            // Everything is closed first, so a row that can be seen afterwards was opened by
            // SelectDevice.
            Tree()->collapseAll();
            QVERIFY2(Panel().SelectDevice(SiteGuid(1), c.statusKind, c.category, c.deviceId, c.pointId,
                                          c.deviceGuid),
                     c.name);
            QVERIFY2(Tree()->currentItem() == c.row, c.name);
            QVERIFY2(Shown(c.row), c.name);
        }
        // No such node: false, and the selection stays where it was.
        QTreeWidgetItem* before = Tree()->currentItem();
        // In turn: a door id the controller lacks, a site that was not added, and a camera number
        // beyond the recorder's two.
        QVERIFY(!Panel().SelectDevice(SiteGuid(1), 1, 7, 2, 9, {}));
        QVERIFY(!Panel().SelectDevice(SiteGuid(9), 2, 7, -1, -1, {}));
        QVERIFY(!Panel().SelectDevice(SiteGuid(1), 3, 7, 5, -1, recorder));
        QCOMPARE(Tree()->currentItem(), before);
    }

    void searchTypedInTheTreeListsPathsAndSteps() {
        // With 25 sites the hosts start collapsed, so the search has to open the branches of its
        // matches itself.
        AddSites(25, [](int) { return SiteList(3, 2); });
        QLineEdit* search = Panel().SearchField();
        QListWidget* matches = Panel().MatchList();
        Tree()->setFocus();
        // Typing in the tree starts the search with that text; the field takes the rest.
        QTest::keyClick(Tree(), Qt::Key_S, Qt::NoModifier);
        // The focus may move only once the event loop runs, so this waits for it.
        QTRY_VERIFY(search->hasFocus());
        QCOMPARE(search->text(), QString("s"));
        QTest::keyClicks(search, "ite 12 door 2");
        QVERIFY(matches->isVisible());
        // The text is now "site 12 door 2". It is compared with each node's own name, not with its
        // path, so nothing matches, and the one row in the list is the message.
        QCOMPARE(matches->count(), 1);
        QCOMPARE(matches->item(0)->text(), QString("No match"));

        search->clear();
        QTest::keyClicks(search, "DOOR 2");
        // Each of the 25 sites has three controllers with a Door 2 each, 75 matches in all.
        QCOMPARE(Panel().Matches().size(), size_t(25 * 3));
        QCOMPARE(matches->item(1)->text(), QString("Site 0 \u203A Controller 2 \u203A Door 2"));
        QCOMPARE(Tree()->currentItem(), Row(0, 3, 1, 2));  // the first selected, its branch opened
        QVERIFY(Shown(Row(0, 3, 1, 2)));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(Tree()->currentItem(), Row(0, 3, 2, 2));
        QTest::keyClick(search, Qt::Key_F3);
        QTest::keyClick(search, Qt::Key_F3);
        // Site 0 holds matches 0 to 2. Return went to 1, and two more steps reach 3, the first of
        // site 1.
        QCOMPARE(Tree()->currentItem(), Row(1, 3, 1, 2));
        QVERIFY(Shown(Row(1, 3, 1, 2)));
        QTest::keyClick(search, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(Tree()->currentItem(), Row(0, 3, 3, 2));
        QTest::keyClick(search, Qt::Key_Down);  // the arrows step too
        QCOMPARE(Tree()->currentItem(), Row(1, 3, 1, 2));
        QTest::keyClick(search, Qt::Key_Up);
        QCOMPARE(Tree()->currentItem(), Row(0, 3, 3, 2));
        QTest::keyClick(search, Qt::Key_F3, Qt::ShiftModifier);
        QTest::keyClick(search, Qt::Key_F3, Qt::ShiftModifier);
        QTest::keyClick(search, Qt::Key_F3, Qt::ShiftModifier);  // before the first: the last
        // From match 2 the three steps back go to 1, to 0 and round to 74, the last door of site
        // 24.
        QCOMPARE(Tree()->currentItem(), Row(24, 3, 3, 2));

        // A rebuild under the search keeps the list current.
        Panel().HostList_PushDeviceList(SiteList(1, 2), SiteGuid(0));
        Panel().WaitIdleForTest();
        // Site 0 is down to one controller: 24 sites with three matches and one with a single
        // match make 73.
        QCOMPARE(Panel().Matches().size(), size_t(24 * 3 + 1));

        // Escape clears and gives the tree its keys back; Ctrl+Shift+F comes back to the field.
        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(search->text().isEmpty());
        QVERIFY(!matches->isVisible());
        QTRY_VERIFY(Tree()->hasFocus());
        QTest::keyClick(Tree(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(search->hasFocus());
    }

    void screenReaderNamesAndStates() {
        // The false marks the controller, the LPR unit and the IO box as disconnected; the doors
        // carry no such state.
        AddSites(1, [](int) { return DoorAlarm(SiteList(1, 2, false), 0, 1, {"FORCED_OPEN", "OPEN"}); });
        Panel().HostList_PushConnState(SiteGuid(0), State(KYLCONNSTATE::notAnswering));
        Panel().WaitIdleForTest();
        // Rows under a closed parent would be missing from the tree's accessible children.
        Tree()->expandAll();
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(Tree());
        QVERIFY(tree);
        std::map<QString, QString> heard;
        for (int i = 0; i < tree->childCount(); ++i)
            if (QAccessibleInterface* cell = tree->child(i))
                heard[cell->text(QAccessible::Name)] = cell->text(QAccessible::Description);
        // The count of 2 is the door and the host; the three offline devices are not in it. Door 2
        // is also open, but only the alarm is read out. Rows that are not listed here, such as the
        // categories, are not checked.
        const std::map<QString, QString> expected = {
            {"Site 0, site", "not answering, 2 alarm(s)"},
            {"Controller 1, controller", "offline"},
            {"Door 1, door", ""},
            {"Door 2, door", "in alarm: Forced Open"},
            {"LPR 1, LPR unit", "offline"},
            {"Lane 1, lane", ""},
            {"IOBox 1, IO box", "offline"},
            {"Output 2, output", ""},
        };
        for (const auto& [name, description] : expected) {
            // The name is checked first because heard[name] would add a missing row with an empty
            // description, which would then pass for Door 1 or a lane.
            QVERIFY2(heard.count(name), qPrintable(name));
            QCOMPARE(heard[name], description);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(Panel().SearchField())->text(QAccessible::Name),
                 QString("Search the device tree"));
        QCOMPARE(QAccessible::queryAccessibleInterface(Panel().ProblemsButton())->text(QAccessible::Name),
                 QString("Problems only"));
    }
};

QTEST_MAIN(HostListFindTest)
#include "HostListFind_test.moc"
