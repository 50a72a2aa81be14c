// The device tree panel off screen, fed the way the sessions feed it: hosts from the loading
// thread, device lists and connection states through its "HostList" thread, edits to the
// window in order. Snapshots come from the simulator's device model.
#include <json/json.h>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "devicetree/ui/HostList.h"
#include "tools/kylweb-sim/Simulator.h"
#include "webclient/DeviceList.h"

namespace {

struct Commands : CHostListCallBack {
    std::vector<HOSTLISTCOMMAND> commands;
    HOSTLISTVIEW lastView;
    void OnHostList_Command(const HOSTLISTCOMMAND& command) override {
        commands.push_back(command);
        if (const auto* view = std::get_if<HOSTLISTVIEW>(&command)) lastView = *view;
    }
    template <typename Kind>
    long Count() const {
        return long(std::count_if(commands.begin(), commands.end(),
                                  [](const HOSTLISTCOMMAND& c) { return std::holds_alternative<Kind>(c); }));
    }
};

// Counts the rows the panel draws, to see what a change repaints.
class CCountingHostList : public CHostList {
public:
    std::vector<uint64_t> drawn;
    bool QnTree_OnDrawItem(QPainter& p, QTreeWidgetItem* item, uint64_t data, int depth, const QRect& rect,
                           const QNTREEDRAWCONTEXT& c) override {
        drawn.push_back(data);
        return CHostList::QnTree_OnDrawItem(p, item, data, depth, rect, c);
    }
};

kyl::GUID HostGuid(int i) {
    kyl::GUID g;
    kyl::GuidFromString("6FA459EA-EE8A-3CA4-894E-DB77E160355" + std::to_string(i), g);
    return g;
}

std::unique_ptr<KYLHOSTINFO> Host(int i) {
    auto host = std::make_unique<KYLHOSTINFO>();
    host->guid = HostGuid(i);
    host->HostGUID = kyl::GuidToString(host->guid);
    host->HostName = "Site " + std::to_string(i);
    host->Address = "127.0.0.1";
    host->byHostKind = KYLHOST_KIND_FILE;
    return host;
}

KYLDEVICELIST SimList(int server) {
    kylsim::Scenario sc;
    sc.servers = 1;
    sc.seed = 3 + server;
    kylsim::CSimulator sim(sc);
    Json::Value root;
    Json::CharReaderBuilder b;
    std::string errors;
    const std::string text = sim.DeviceListJson(0);
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    KYLDEVICELIST list;
    DeviceListFromJson(root, list);
    list.fullList = true;
    return list;
}

QTreeWidgetItem* Find(QTreeWidget* tree, const std::function<bool(QTreeWidgetItem*)>& pred) {
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it)
        if (pred(*it)) return *it;
    return nullptr;
}

}  // namespace

class HostListTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CCountingHostList> m_panel;
    Commands m_commands;

    CCountingHostList& Panel() { return *m_panel; }
    QTreeWidgetItem* Door(const QString& prefix) {
        return Find(Panel().Tree(), [&](QTreeWidgetItem* i) {
            const auto* v = Panel().View(CQnGroupTree::NodeDataOf(i));
            return v && v->kind == 3 && i->text(0).startsWith(prefix);
        });
    }

private slots:
    void init() {
        m_commands = {};
        m_panel = std::make_unique<CCountingHostList>();
        QNGROUPTREESKIN skin;
        CHostList::HostList_LoadSkin(KYL_TEST_STYLE_DIR, skin);
        QVERIFY(Panel().HostList_Create(nullptr, KYL_TEST_STYLE_DIR, skin, &m_commands));
        Panel().resize(320, 1400);
        Panel().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Panel()));
    }
    void cleanup() {
        Panel().Clear();
        m_panel.reset();
    }

    void snapshotsBuildTheTreeAndStatusFollows() {
        QVERIFY(Panel().HostList_AddHost(Host(0)));
        KYLDEVICELIST list = SimList(0);
        QVERIFY(!list.ctrls.empty() && list.ctrls[0].doors.size() >= 2 && !list.dvrs.empty());
        list.ctrls[0].doors[0].dr_status = {"ALARM", "OPEN"};
        Panel().HostList_PushDeviceList(list, HostGuid(0));
        Panel().WaitIdleForTest();
        CQnGroupTree* tree = Panel().Tree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* host = tree->topLevelItem(0);
        QCOMPARE(host->text(0), QString("Site 0"));
        QCOMPARE(host->childCount(), 3);  // controllers, LPR units, IO boxes
        QCOMPARE(host->child(0)->childCount(), int(list.ctrls.size()));
        // The door in alarm carries its flags; the rebuild told the owner.
        QTreeWidgetItem* door = host->child(0)->child(0)->child(0);
        const auto* view = Panel().View(CQnGroupTree::NodeDataOf(door));
        QVERIFY(view && view->flags.alarm && view->flags.open);
        QVERIFY(m_commands.Count<HOSTLISTREBUILT>() == 1);
        QString tip;
        QVERIFY(
            Panel().QnTree_OnGetInfoTip(CQnGroupTree::kCtrlId, door, CQnGroupTree::NodeDataOf(door), tip));
        QVERIFY2(tip.startsWith("--> "), qPrintable(tip));

        // A change-only snapshot clears the alarm: the door's row alone is repainted.
        Panel().Tree()->expandAll();
        // Let the view finish its own delayed layout and paint before counting.
        QTest::qWait(100);
        Panel().drawn.clear();
        const uint64_t applied = Panel().AppliedEdits();
        KYLDEVICELIST change = list;
        change.fullList = false;
        change.ctrls[0].doors[0].dr_status = {};
        change.changes = {{KYLDEVKIND::door, change.ctrls[0].ctrl_id, change.ctrls[0].doors[0].dr_id, -1}};
        Panel().HostList_PushDeviceList(change, HostGuid(0));
        Panel().WaitIdleForTest();
        QApplication::processEvents();
        QVERIFY(!Panel().View(CQnGroupTree::NodeDataOf(door))->flags.alarm);
        QCOMPARE(Panel().AppliedEdits() - applied, uint64_t(1));
        QVERIFY(!Panel().drawn.empty());
        for (uint64_t d : Panel().drawn) {
            QTreeWidgetItem* other = Panel().Tree()->ItemOf(d);
            QVERIFY2(d == CQnGroupTree::NodeDataOf(door), qPrintable(other ? other->text(0) : QString("?")));
        }
        // A snapshot without the new-list flag changes no nodes.
        QCOMPARE(host->child(0)->childCount(), int(list.ctrls.size()));

        // With the host collapsed its row carries the count of alarms below it: a door going
        // into alarm repaints that row too, not only its own hidden one.
        host->setExpanded(false);
        QTest::qWait(100);
        Panel().drawn.clear();
        change.ctrls[0].doors[0].dr_status = {"FORCED_OPEN"};
        Panel().HostList_PushDeviceList(change, HostGuid(0));
        Panel().WaitIdleForTest();
        QApplication::processEvents();
        QVERIFY(Panel().View(CQnGroupTree::NodeDataOf(door))->flags.forcedOpen);
        QVERIFY(std::count(Panel().drawn.begin(), Panel().drawn.end(), CQnGroupTree::NodeDataOf(host)) > 0);
    }

    void camerasDoubleClickAndLiveViewState() {
        Panel().HostList_AddHost(Host(0));
        Panel().HostList_PushDeviceList(SimList(0), HostGuid(0));
        Panel().WaitIdleForTest();
        QTreeWidgetItem* camera = Find(Panel().Tree(), [&](QTreeWidgetItem* i) {
            const auto* v = Panel().View(CQnGroupTree::NodeDataOf(i));
            return v && v->kind == 13;
        });
        QVERIFY(camera);
        QTreeWidgetItem* door = Find(Panel().Tree(), [&](QTreeWidgetItem* i) {
            const auto* v = Panel().View(CQnGroupTree::NodeDataOf(i));
            return v && v->kind == 3;
        });
        Panel().QnTree_OnDblClick(CQnGroupTree::kCtrlId, door, CQnGroupTree::NodeDataOf(door));
        QCOMPARE(m_commands.Count<HOSTLISTVIEW>(), 0L);
        Panel().QnTree_OnDblClick(CQnGroupTree::kCtrlId, camera, CQnGroupTree::NodeDataOf(camera));
        QCOMPARE(m_commands.lastView.count, 1);
        const auto info = Panel().Model().NodeInfo(CQnGroupTree::NodeDataOf(camera));
        QVERIFY(info && info->camera);
        QCOMPARE(m_commands.lastView.entries[0].device, info->camera->deviceGuid);
        QCOMPARE(m_commands.lastView.entries[0].camera, info->camera->number);

        // Live-view states 1 and 2 show images 4 and 3; an unknown state changes nothing.
        const int shown = Panel().Tree()->ItemImage(camera);
        QCOMPARE(shown, 2);
        QTreeWidgetItem* node = Panel().Tree()->ItemOf(
            Panel().Model().CameraNode(info->camera->deviceGuid, info->camera->number));
        QVERIFY(node);
        Panel().HostList_SetCameraViewState(info->camera->number, info->camera->deviceGuid, 1);
        QTRY_COMPARE(Panel().Tree()->ItemImage(node), 4);
        Panel().HostList_SetCameraViewState(info->camera->number, info->camera->deviceGuid, 5);
        Panel().HostList_SetCameraViewState(info->camera->number, info->camera->deviceGuid, 2);
        QTRY_COMPARE(Panel().Tree()->ItemImage(node), 3);
    }

    void serverStateMarksTheHostAndDimsItsDevices() {
        Panel().HostList_AddHost(Host(0));
        KYLCONNSTATUS up;
        up.state = KYLCONNSTATE::loggedIn;
        Panel().HostList_PushConnState(HostGuid(0), up);
        Panel().HostList_PushDeviceList(SimList(0), HostGuid(0));
        KYLCONNSTATUS lost;
        lost.state = KYLCONNSTATE::connectionFailed;
        lost.sinceMs = 1765800000000;
        Panel().HostList_PushConnState(HostGuid(0), lost);
        Panel().WaitIdleForTest();
        QTreeWidgetItem* host = Panel().Tree()->topLevelItem(0);
        const auto* hostView = Panel().View(CQnGroupTree::NodeDataOf(host));
        QCOMPARE(int(hostView->hostState), int(HOSTNODESTATE::lost));
        QVERIFY(host->text(0).contains("Connection lost since"));
        QTreeWidgetItem* controller = host->child(0)->child(0);
        QVERIFY(Panel().View(CQnGroupTree::NodeDataOf(controller))->stale);
        Panel().HostList_PushConnState(HostGuid(0), up);
        Panel().WaitIdleForTest();
        QCOMPARE(host->text(0), QString("Site 0"));
        QVERIFY(!Panel().View(CQnGroupTree::NodeDataOf(controller))->stale);
    }

    // A collapsed host, category or controller holding a door in alarm carries a red count at
    // the right end of its row; an open one leaves it to what it shows.
    void aCollapsedBranchCarriesTheRedCountOfItsDoorsInAlarm() {
        Panel().HostList_AddHost(Host(0));
        KYLDEVICELIST list = SimList(0);
        QVERIFY(list.ctrls.size() >= 2 && !list.ctrls[1].doors.empty() && list.ctrls[0].doors.size() >= 2);
        list.ctrls[0].doors[0].dr_status = {"ALARM", "FORCED_OPEN"};
        list.ctrls[0].doors[1].dr_status = {"OPEN"};  // open, no alarm: not counted
        list.ctrls[1].doors[0].dr_status = {"ALARM"};
        Panel().HostList_PushDeviceList(list, HostGuid(0));
        Panel().WaitIdleForTest();
        CQnGroupTree* tree = Panel().Tree();
        QTreeWidgetItem* host = tree->topLevelItem(0);
        QTreeWidgetItem* controllers = host->child(0);
        // Red pixels of the pill at the right end of an item's row, as the panel draws it.
        auto redAtRowEnd = [&](QTreeWidgetItem* item) {
            QApplication::processEvents();
            const QImage shot = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect row = tree->visualItemRect(item);
            int red = 0;
            for (int y = std::max(0, row.top()); y <= std::min(shot.height() - 1, row.bottom()); ++y)
                for (int x = std::max(0, shot.width() - 60); x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++red;
                }
            return red;
        };
        tree->collapseAll();
        QVERIFY2(redAtRowEnd(host) > 20, "a collapsed host hides a door in alarm");
        tree->expandItem(host);
        QCOMPARE(redAtRowEnd(host), 0);
        QVERIFY(redAtRowEnd(controllers) > 20);
        if (const char* shots = std::getenv("KYL_TREE_SHOTS"))
            Panel().grab(QRect(0, 0, Panel().width(), 180)).save(QString(shots) + "/device-tree-hidden-alarms.png");
        for (int i = 1; i < host->childCount(); ++i) QCOMPARE(redAtRowEnd(host->child(i)), 0);  // no doors there
        tree->expandItem(controllers);
        QCOMPARE(redAtRowEnd(controllers), 0);
        QVERIFY(redAtRowEnd(controllers->child(0)) > 20);
        QVERIFY(redAtRowEnd(controllers->child(1)) > 20);
        tree->expandAll();
        QTreeWidgetItemIterator it(tree);
        for (; *it; ++it) QVERIFY2(redAtRowEnd(*it) == 0, qPrintable((*it)->text(0)));

        // The alarms end: collapsed again, nothing is counted.
        KYLDEVICELIST quiet = SimList(0);
        for (auto& c : quiet.ctrls)
            for (auto& d : c.doors) d.dr_status = {};
        Panel().HostList_PushDeviceList(quiet, HostGuid(0));
        Panel().WaitIdleForTest();
        tree->collapseAll();
        QCOMPARE(redAtRowEnd(tree->topLevelItem(0)), 0);
    }

    // The count takes the colour of the most urgent alarm below it: a held-open door's amber,
    // then red once a forced door joins it or the site's table makes held open critical; the
    // door's own name follows its flags the same way.
    void theCountAndTheDoorTakeTheColourOfTheMostUrgentAlarm() {
        Panel().HostList_AddHost(Host(0));
        KYLDEVICELIST list = SimList(0);
        QVERIFY(list.ctrls.size() >= 2 && !list.ctrls[1].doors.empty());
        list.ctrls[0].doors[0].dr_status = {"HELD_OPEN"};
        Panel().HostList_PushDeviceList(list, HostGuid(0));
        Panel().WaitIdleForTest();
        CQnGroupTree* tree = Panel().Tree();
        QTreeWidgetItem* host = tree->topLevelItem(0);
        // Pixels of a row's right end (the count) or of its whole width (a door's name) near
        // want, the colours the tree draws priorities in.
        auto pixelsNear = [&](QTreeWidgetItem* item, QColor want, bool rowEnd) {
            QApplication::processEvents();
            const QImage shot = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect row = tree->visualItemRect(item);
            int n = 0;
            for (int y = std::max(0, row.top()); y <= std::min(shot.height() - 1, row.bottom()); ++y)
                for (int x = rowEnd ? std::max(0, shot.width() - 60) : 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
                        std::abs(c.blue() - want.blue()) < 24)
                        ++n;
                }
            return n;
        };
        const QColor critical(0xD5, 0x00, 0x00), medium(0xFF, 0xB3, 0x00);
        tree->collapseAll();
        QVERIFY(pixelsNear(host, medium, true) > 20);
        QCOMPARE(pixelsNear(host, critical, true), 0);

        list.ctrls[1].doors[0].dr_status = {"FORCED_OPEN"};
        Panel().HostList_PushDeviceList(list, HostGuid(0));
        Panel().WaitIdleForTest();
        tree->collapseAll();
        QVERIFY(pixelsNear(host, critical, true) > 20);
        QCOMPARE(pixelsNear(host, medium, true), 0);
        tree->expandAll();
        QTreeWidgetItem* controllers = host->child(0);
        QVERIFY(controllers->childCount() >= 2 && controllers->child(0)->childCount() > 0 &&
                controllers->child(1)->childCount() > 0);
        QTreeWidgetItem* held = controllers->child(0)->child(0);
        QTreeWidgetItem* forced = controllers->child(1)->child(0);
        QVERIFY(pixelsNear(held, medium, false) > 5);
        QCOMPARE(pixelsNear(held, critical, false), 0);
        QVERIFY(pixelsNear(forced, critical, false) > 5);
        QCOMPARE(pixelsNear(forced, medium, false), 0);
        if (const char* shots = std::getenv("KYL_TREE_SHOTS"))
            Panel()
                .grab(QRect(0, 0, Panel().width(), 420))
                .save(QString(shots) + "/device-tree-alarm-priorities.png");

        list.ctrls[1].doors[0].dr_status = {};
        Panel().HostList_PushDeviceList(list, HostGuid(0));
        kylalarm::ALARMSETTINGS settings;
        settings.byKind = {{"door.heldOpen", kylalarm::AlarmPriority::critical}};
        Panel().SetAlarmSettings(settings);
        Panel().WaitIdleForTest();
        tree->collapseAll();
        QVERIFY(pixelsNear(host, critical, true) > 20);
    }

    // Device lists queued together are followed by one write of the live views' host list,
    // not one each: the file holds every host's cameras, so a write per list made a
    // thousand hosts' start-up a thousand writes of the whole file.
    void deviceListsQueuedTogetherWriteTheLiveViewHostsOnce() {
        std::vector<std::vector<VIDEODEVICECOPY>> written;
        Panel().SetLiveViewHostsWriter([&](const std::vector<VIDEODEVICECOPY>& d) { written.push_back(d); });
        constexpr int kHosts = 20;
        std::vector<KYLDEVICELIST> lists;
        for (int i = 0; i < kHosts; ++i) {
            Panel().HostList_AddHost(Host(i));
            lists.push_back(SimList(i));
        }
        for (int i = 0; i < kHosts; ++i)
            Panel().HostList_PushDeviceList(std::move(lists[size_t(i)]), HostGuid(i));
        Panel().WaitIdleForTest();
        QVERIFY2(!written.empty() && written.size() <= 3,
                 qPrintable(QString("%1 writes").arg(written.size())));
        QCOMPARE(written.back().size(), Panel().Model().VideoDevices().size());
        Panel().Clear();
        QApplication::processEvents();
    }

    void deletingAHostAndClearingWithWorkQueued() {
        std::vector<std::vector<VIDEODEVICECOPY>> written;
        Panel().SetLiveViewHostsWriter([&](const std::vector<VIDEODEVICECOPY>& d) { written.push_back(d); });
        for (int i = 0; i < 3; ++i) {
            Panel().HostList_AddHost(Host(i));
            Panel().HostList_PushDeviceList(SimList(i), HostGuid(i));
        }
        Panel().WaitIdleForTest();
        const size_t devicesOfThree = Panel().Model().VideoDevices().size();
        QVERIFY(devicesOfThree > 0);
        // Hover and select in the host that goes: nothing may remember its items.
        QTreeWidgetItem* doomed = Panel().Tree()->topLevelItem(1);
        doomed->child(0)->setSelected(true);
        Panel().HostList_DeleteHost(HostGuid(1));
        Panel().HostList_DeleteHost(HostGuid(7));  // never added: nothing happens
        Panel().WaitIdleForTest();
        QCOMPARE(Panel().Tree()->topLevelItemCount(), 2);
        QVERIFY(Panel().Tree()->selectedItems().isEmpty());
        // The live-view host list was written again without the removed host's recorders.
        QVERIFY(!written.empty());
        QCOMPARE(written.back().size(), devicesOfThree * 2 / 3);
        for (const auto& d : written.back()) QVERIFY(!(d.hostGuid == HostGuid(1)));

        // Clear with snapshots still queued: the thread is joined first, nothing arrives after.
        for (int n = 0; n < 50; ++n) Panel().HostList_PushDeviceList(SimList(0), HostGuid(0));
        Panel().Clear();
        QApplication::processEvents();
        QCOMPARE(Panel().Tree()->topLevelItemCount(), 0);
        QCOMPARE(Panel().Model().HostCount(), size_t(0));
    }
};

QTEST_MAIN(HostListTest)
#include "HostList_test.moc"
