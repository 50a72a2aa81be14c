// The device tree panel at 200 sites: collapsed to one row per site with its alarm count, the
// problems-only view with the one door in alarm and a site not answering, and a search with its
// matches listed by path.
#include <QApplication>
#include <QLineEdit>

#include "bench/devicetree/DeviceListMaker.h"
#include "devicetree/ui/HostList.h"
#include "session/HostInfo.h"
#include "tools/screenshots/ShotRegistry.h"

namespace {

// The same index yields the same id on every call, so FillSites can address a host again after
// giving it away. Index 136 (0x88) gives Data1 0x5EA2C488.
kyl::GUID SiteGuid(int i) {
    kyl::GUID g;
    g.Data1 = 0x5EA2C400u + static_cast<uint32_t>(i);
    g.Data2 = 0x2A;
    return g;
}

void FillSites(CHostList& panel) {
    for (int h = 0; h < 200; ++h) {
        auto host = std::make_unique<KYLHOSTINFO>();
        host->guid = SiteGuid(h);
        host->HostGUID = kyl::GuidToString(host->guid);
        host->HostName = "Site " + std::to_string(h + 1);
        host->Address = "127.0.0.1";
        host->byHostKind = KYLHOST_KIND_FILE;
        // The panel owns the host from here on and the local pointer is empty; later pushes find
        // it by SiteGuid(h).
        panel.HostList_AddHost(std::move(host));
    }
    KYLCONNSTATUS up;
    up.state = KYLCONNSTATE::loggedIn;
    for (int h = 0; h < 200; ++h) {
        panel.HostList_PushConnState(SiteGuid(h), up);
        KYLDEVICELIST list = kylbench::MakeDeviceList(10, 1, 1, 1);
        // Index 136 is the row named "Site 137". Its third controller's second door is forced
        // open, so the generated list must hold at least that many of each.
        if (h == 136) list.ctrls[2].doors[1].dr_status = {"FORCED_OPEN", "OPEN"};
        panel.HostList_PushDeviceList(std::move(list), SiteGuid(h));
    }
    KYLCONNSTATUS silent;
    silent.state = KYLCONNSTATE::notAnswering;
    silent.sinceMs = 1765800000000;
    silent.lastGoodMs = 1765800000000;
    // Index 2 is "Site 3". This has to follow the loop above, which pushes loggedIn for every site
    // and would replace the silent state.
    panel.HostList_PushConnState(SiteGuid(2), silent);
    panel.WaitIdleForTest();
}

}  // namespace

KYL_SHOTS(DeviceTreeAtScale) {
    CHostList panel;
    QNGROUPTREESKIN skin;
    CHostList::HostList_LoadSkin(ctx.styleFolder, skin);
    // Set after the skin is loaded, so that loading cannot overwrite the application font.
    skin.font = QApplication::font();
    if (!panel.HostList_Create(nullptr, ctx.styleFolder, skin, nullptr)) {
        ++ctx.failures;
        return;
    }
    panel.resize(320, 700);
    FillSites(panel);
    QApplication::processEvents();
    ctx.Save("device-tree-200-sites", "Device tree, 200 sites collapsed with their alarm counts", panel);

    panel.SetProblemsOnly(true);
    QApplication::processEvents();
    ctx.Save("device-tree-problems-only", "Device tree, problems only at 200 sites", panel);
    // The filter goes off before the search, so that the search picture starts from the full tree.
    panel.SetProblemsOnly(false);

    panel.SearchField()->setText("Door 2");
    QApplication::processEvents();
    panel.FindNext(1);
    QApplication::processEvents();
    ctx.Save("device-tree-search", "Device tree, search with its matches", panel);
    panel.Clear();
}
