// The operation menus in the device tree panel off screen: opened by the keyboard and the
// mouse, greyed by the rights module's answer, and what a choice hands to the owner and the
// audit; a choice whose host left the tree while the menu was open is dropped.
#include <json/json.h>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "devicetree/ui/HostList.h"
#include "tools/kylweb-sim/Simulator.h"
#include "webclient/DeviceList.h"

namespace {

struct Owner : CHostListCallBack {
    std::vector<DEVOPREQUEST> requests;
    void OnHostList_Command(const HOSTLISTCOMMAND& command) override {
        if (const auto* request = std::get_if<DEVOPREQUEST>(&command)) requests.push_back(*request);
    }
};

const kyl::GUID kHostGuid = {0x6FA459EA, 0xEE8A, 0x3CA4, {0x89, 0x4E, 0xDB, 0x77, 0xE1, 0x60, 0x35, 0x50}};
const kyl::GUID kUser = {0x4B594C41, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

KYLDEVICELIST SimList() {
    kylsim::Scenario sc;
    sc.servers = 1;
    sc.seed = 3;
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

// What the next tracked menu showed, and the item picked in it (0: closed without a choice).
struct MenuPick {
    std::vector<std::pair<int, bool>> items;  // id, enabled; separators left out
    QString firstText;
};

// Arms a pick of item `id` in the next pop-up; `during` runs while it is open.
void PickNext(MenuPick& seen, int id, std::function<void()> during = {}) {
    QTimer::singleShot(0, [&seen, id, during] {
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (seen.items.empty()) seen.firstText = a->text();
            seen.items.emplace_back(a->data().toInt(), a->isEnabled());
        }
        if (during) during();
        for (QAction* a : menu->actions())
            if (id != 0 && !a->isSeparator() && a->data().toInt() == id) menu->setActiveAction(a);
        QTest::keyClick(menu, id != 0 ? Qt::Key_Return : Qt::Key_Escape);
        // An item that cannot be chosen leaves the menu open: close it.
        if (menu->isVisible()) menu->close();
    });
}

}  // namespace

class HostListOpMenuTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CHostList> m_panel;
    Owner m_owner;
    int m_right = 1;
    std::vector<std::pair<int, int>> m_privilegeCalls;
    std::vector<DEVOPRECORD> m_records;
    std::vector<std::string> m_errors;
    KYLDEVICELIST m_list;

    void Feed(bool withAddress = true) {
        auto host = std::make_unique<KYLHOSTINFO>();
        host->guid = kHostGuid;
        host->HostGUID = kyl::GuidToString(kHostGuid);
        host->HostName = "Site 0";
        host->Address = withAddress ? "127.0.0.1" : "";
        host->byHostKind = KYLHOST_KIND_FILE;
        QVERIFY(m_panel->HostList_AddHost(std::move(host)));
        m_panel->HostList_PushDeviceList(m_list, kHostGuid);
        m_panel->WaitIdleForTest();
        m_panel->Tree()->expandAll();
    }
    QTreeWidgetItem* FirstOfKind(int kind) {
        QTreeWidgetItemIterator it(m_panel->Tree());
        for (; *it; ++it) {
            const auto* v = m_panel->View(CQnGroupTree::NodeDataOf(*it));
            if (v && v->kind == kind) return *it;
        }
        return nullptr;
    }
    void RightClick(QTreeWidgetItem* item) {
        m_panel->QnTree_OnRightClick(CQnGroupTree::kCtrlId, item, CQnGroupTree::NodeDataOf(item),
                                     QPoint(40, 40));
    }

private slots:
    void init() {
        m_owner = {};
        m_right = 1;
        m_privilegeCalls.clear();
        m_records.clear();
        m_errors.clear();
        m_list = SimList();
        QVERIFY(!m_list.ctrls.empty() && m_list.ctrls[0].doors.size() >= 2);
        m_list.ctrls[0].doors[0].dr_status = {"ALARM"};
        m_panel = std::make_unique<CHostList>();
        QNGROUPTREESKIN skin;
        CHostList::HostList_LoadSkin(KYL_TEST_STYLE_DIR, skin);
        QVERIFY(m_panel->HostList_Create(nullptr, KYL_TEST_STYLE_DIR, skin, &m_owner));
        DEVOPMENUHOOKS hooks;
        hooks.checkPrivilege = [this](int right, int arg) {
            m_privilegeCalls.emplace_back(right, arg);
            return m_right;
        };
        hooks.currentUser = [] { return kUser; };
        hooks.writeAction = [this](const DEVOPRECORD& r) { m_records.push_back(r); };
        hooks.showError = [this](const std::string& text) { m_errors.push_back(text); };
        m_panel->SetOpMenuHooks(hooks);
        m_panel->resize(320, 1400);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    }
    void cleanup() {
        m_panel->Clear();
        m_panel.reset();
    }

    void theRightGreysOnlyTheRightControlledDoorItems() {
        Feed();
        QTreeWidgetItem* door = FirstOfKind(3);
        QVERIFY(door);
        for (int right : {0, 1}) {
            m_right = right;
            m_privilegeCalls.clear();
            MenuPick seen;
            PickNext(seen, 0);
            RightClick(door);
            QCOMPARE(m_privilegeCalls, (std::vector<std::pair<int, int>>{{23, 0}}));
            QCOMPARE(int(seen.items.size()), 15);
            for (int i = 0; i < 5; ++i) QCOMPARE(seen.items[i].second, right != 0);
            QCOMPARE(seen.items[5], (std::pair<int, bool>{6, true}));   // stop alarm: the door is in alarm
            QCOMPARE(seen.items[6], (std::pair<int, bool>{7, true}));   // clear all events
            QCOMPARE(seen.items[7], (std::pair<int, bool>{8, false}));  // no forced open
            // No language loaded: the key stands in for the text.
            QCOMPARE(seen.firstText, QString("IDS_KYLMGR_DOOROP_UNLOCK_DOOR"));
        }
        // A greyed item cannot be chosen: nothing goes out.
        m_right = 0;
        MenuPick seen;
        PickNext(seen, 1);
        RightClick(door);
        QVERIFY(m_owner.requests.empty());
        QVERIFY(m_records.empty());
    }

    void shiftF10OnADoorSendsItsRequestAndOneRecord() {
        Feed();
        QTreeWidgetItem* door = FirstOfKind(3);
        m_panel->Tree()->setCurrentItem(door);
        m_panel->Tree()->setFocus();
        MenuPick seen;
        PickNext(seen, 1);  // unlock
        QTest::keyClick(m_panel->Tree(), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_COMPARE(int(m_owner.requests.size()), 1);
        const KYLCTRLDATA& ctrl = m_list.ctrls[0];
        QCOMPARE(m_owner.requests[0], (DEVOPREQUEST{6, ctrl.ctrl_id, ctrl.doors[0].dr_id, 10, 0, kHostGuid}));
        QCOMPARE(int(m_records.size()), 1);
        const DEVOPRECORD& r = m_records[0];
        QVERIFY(r.fourPart);
        QCOMPARE(r.action, std::string("IDS_KYLMGR_DOOROP_UNLOCK_DOOR"));
        QCOMPARE(r.hostName, std::string("Site 0"));
        QCOMPARE(r.hostAddress, std::string("127.0.0.1"));
        QCOMPARE(QString::fromStdString(r.device1), FirstOfKind(1)->text(0));  // its controller's tree text
        QCOMPARE(QString::fromStdString(r.device2), door->text(0));
        QCOMPARE(r.user, kUser);

        // The context-menu key opens the same menu; Escape chooses nothing.
        MenuPick none;
        PickNext(none, 0);
        QTest::keyClick(m_panel->Tree(), Qt::Key_Menu);
        QTRY_COMPARE(int(none.items.size()), 15);
        QCOMPARE(int(m_owner.requests.size()), 1);
    }

    void aReconnectResetsTheIconBeforeItsRequest() {
        m_list.ctrls[0].ctrl_status = {"CONNECTED"};
        Feed();
        QTreeWidgetItem* ctrl = FirstOfKind(1);
        QCOMPARE(m_panel->Model().NodeDetail(CQnGroupTree::NodeDataOf(ctrl))->image, 17);
        MenuPick seen;
        PickNext(seen, 7);  // reconnect
        RightClick(ctrl);
        QCOMPARE(int(m_owner.requests.size()), 1);
        QCOMPARE(m_owner.requests[0].value1, 15);
        m_panel->WaitIdleForTest();
        QCOMPARE(m_panel->Model().NodeDetail(CQnGroupTree::NodeDataOf(ctrl))->image, 18);
        QCOMPARE(int(m_records.size()), 1);
        QVERIFY(!m_records[0].fourPart);
    }

    void aHostRemovedWhileTheMenuIsOpenDropsTheChoice() {
        Feed();
        QTreeWidgetItem* door = FirstOfKind(3);
        MenuPick seen;
        PickNext(seen, 1, [this] {
            m_panel->HostList_DeleteHost(kHostGuid);
            m_panel->WaitIdleForTest();
        });
        RightClick(door);
        QCOMPARE(int(seen.items.size()), 15);
        QVERIFY(m_owner.requests.empty());
        QVERIFY(m_records.empty());
    }

    void noMenuForInputsAndCamerasAndAnErrorWithoutAnAddress() {
        Feed(false);
        for (int kind : {204, 13, 300}) {
            QTreeWidgetItem* item = FirstOfKind(kind);
            QVERIFY2(item, qPrintable(QString::number(kind)));
            RightClick(item);  // nothing tracked: this returns at once
            QVERIFY(!QApplication::activePopupWidget());
        }
        QVERIFY(m_errors.empty());
        QVERIFY(m_privilegeCalls.empty());
        RightClick(FirstOfKind(3));
        QCOMPARE(int(m_errors.size()), 1);
        QVERIFY(m_privilegeCalls.empty());
    }
};

QTEST_MAIN(HostListOpMenuTest)
#include "HostListOpMenu_test.moc"
