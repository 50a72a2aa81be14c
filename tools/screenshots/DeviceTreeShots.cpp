// The device tree panel with three hosts: a door in alarm (forced open, badges, open overlay),
// a lost server with its devices dimmed, a controller on low battery; and the same tree laid
// out right to left.
#include <json/json.h>
#include <QApplication>

#include "devicetree/ui/HostList.h"
#include "session/HostInfo.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/screenshots/ShotRegistry.h"
#include "webclient/DeviceList.h"

namespace {

// Turns the simulator's JSON for one server into a device list. When the text does not parse, the
// list stays empty but is still marked as full, so callers must be ready for a list without
// controllers.
KYLDEVICELIST SnapshotOf(const kylsim::CSimulator& sim, int server) {
    KYLDEVICELIST list;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::string text = sim.DeviceListJson(server);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) DeviceListFromJson(root, list);
    list.fullList = true;
    return list;
}

// Adds the hosts, gives each a connection and a device list, then breaks one connection and opens
// the branches. It asks for servers 0 to 2, so the simulator must have at least three.
void FillTree(CHostList& panel, const kylsim::CSimulator& sim) {
    const char* names[] = {"Head office", "North gate", "Car park"};
    kyl::GUID guids[3];
    for (int i = 0; i < 3; ++i) {
        auto host = std::make_unique<KYLHOSTINFO>();
        // The loop index becomes the last digit, which gives the three hosts distinct GUIDs. They
        // are kept in guids because the host object is moved into the panel below.
        kyl::GuidFromString("6FA459EA-EE8A-3CA4-894E-DB77E160355" + std::to_string(i), guids[i]);
        host->guid = guids[i];
        host->HostGUID = kyl::GuidToString(guids[i]);
        host->HostName = names[i];
        host->Address = "127.0.0.1";
        host->byHostKind = KYLHOST_KIND_FILE;
        panel.HostList_AddHost(std::move(host));
    }
    KYLCONNSTATUS up;
    up.state = KYLCONNSTATE::loggedIn;
    for (int i = 0; i < 3; ++i) {
        panel.HostList_PushConnState(guids[i], up);
        KYLDEVICELIST list = SnapshotOf(sim, i);
        // Both doors are indexed directly, so the statuses are changed only if the first
        // controller has at least two.
        if (i == 0 && !list.ctrls.empty() && list.ctrls[0].doors.size() > 1) {
            list.ctrls[0].doors[0].dr_status = {"ALARM", "FORCED_OPEN", "OPEN"};
            list.ctrls[0].doors[1].dr_status = {"OPEN"};
        }
        if (i == 2 && !list.ctrls.empty()) list.ctrls[0].ctrl_status = {"LOW_BATTERY", "CONNECTED"};
        panel.HostList_PushDeviceList(std::move(list), guids[i]);
    }
    KYLCONNSTATUS lost;
    lost.state = KYLCONNSTATE::connectionFailed;
    // A fixed moment in epoch milliseconds, so a time shown from it does not depend on when the
    // tool runs.
    lost.sinceMs = 1765800000000;
    // Pushed after the host's device list has been delivered, so the lost server has devices to
    // show dimmed.
    panel.HostList_PushConnState(guids[1], lost);
    // The pushes must have reached the tree before it is walked, since the first host and its
    // first category are used below without a null check.
    panel.WaitIdleForTest();
    // The first host open down to its doors; the others show their categories.
    CQnGroupTree* tree = panel.Tree();
    tree->expandItem(tree->topLevelItem(0));
    QTreeWidgetItem* controllers = tree->topLevelItem(0)->child(0);
    tree->expandItem(controllers);
    for (int i = 0; i < controllers->childCount(); ++i) tree->expandItem(controllers->child(i));
    for (int i = 1; i < tree->topLevelItemCount(); ++i) {
        tree->expandItem(tree->topLevelItem(i));
        // A host without categories has no first child, hence the check.
        if (QTreeWidgetItem* first = tree->topLevelItem(i)->child(0)) tree->expandItem(first);
    }
}

}  // namespace

KYL_SHOTS(DeviceTree) {
    kylsim::Scenario sc;
    sc.servers = 3;
    // A fixed seed, so that the simulator makes the same devices on each run.
    sc.seed = 42;
    sc.server.controllers = 2;
    sc.server.ioboxes = 1;
    kylsim::CSimulator sim(sc);  // its device model only; nothing is started
    for (bool rtl : {false, true}) {
        CHostList panel;
        panel.resize(300, 900);
        // Set before the panel is created, so its parts are built under the final direction.
        if (rtl) panel.setLayoutDirection(Qt::RightToLeft);
        QNGROUPTREESKIN skin;
        CHostList::HostList_LoadSkin(ctx.styleFolder, skin);
        skin.font = QApplication::font();
        // A panel that cannot be created ends the set with one failure, without trying the other
        // direction.
        if (!panel.HostList_Create(nullptr, ctx.styleFolder, skin, nullptr)) {
            ++ctx.failures;
            return;
        }
        // Repeats the size so that both images are 300 by 900 whatever the creation did to it.
        panel.resize(300, 900);
        FillTree(panel, sim);
        QApplication::processEvents();
        ctx.Save(rtl ? "device-tree-rtl" : "device-tree", rtl ? "Device tree, right to left" : "Device tree",
                 panel);
        panel.Clear();
    }
}
