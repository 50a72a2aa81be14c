#pragma once
// Sites for the tree's search, problem and expansion tests: a model fed the way the panel feeds
// it, its edits mirrored into the window thread's index.
#include <memory>
#include <string>

#include "devicetree/HostTreeModel.h"
#include "devicetree/TreeIndex.h"

namespace kyltest {

inline kyl::GUID SiteGuid(int i) {
    kyl::GUID g;
    g.Data1 = 0x517E0000u + static_cast<uint32_t>(i);
    g.Data2 = 0xABCD;
    return g;
}

// controllers × doors (default names, or the names given), one LPR unit with two lanes, one IO
// box with an input and an output, one recorder whose first camera shows at the first door.
inline KYLDEVICELIST SiteList(int controllers, int doors, bool connected = true) {
    KYLDEVICELIST l;
    KYLDVRDATA dvr;
    dvr.dvr_id = 1;
    dvr.name = "Recorder";
    dvr.dvr_type = "DVR";
    dvr.address = "127.0.0.2";
    dvr.camera = {"Gate", "Yard"};
    l.dvrs.push_back(dvr);
    const std::vector<std::string> status = {connected ? "CONNECTED" : "DISCONNECTED"};
    for (int c = 0; c < controllers; ++c) {
        KYLCTRLDATA ctrl;
        ctrl.ctrl_id = c + 1;
        ctrl.ctrl_status = status;
        for (int d = 0; d < doors; ++d) {
            KYLDOORDATA door;
            door.dr_id = d + 1;
            door.dr_work_mode = "CARD";
            if (c == 0 && d == 0) door.cameras.push_back({1, 0});
            ctrl.doors.push_back(door);
        }
        l.ctrls.push_back(ctrl);
    }
    KYLLPRDATA lpr;
    lpr.lpr_id = 1;
    lpr.lpr_status = status;
    for (int n = 0; n < 2; ++n) {
        KYLLANEDATA lane;
        lane.land_id = n + 1;
        lpr.lanes.push_back(lane);
    }
    l.lprs.push_back(lpr);
    KYLIOBOXDATA box;
    box.iobox_id = 1;
    box.iobox_status = status;
    for (int p = 0; p < 2; ++p) {
        KYLIODATA point;
        point.io_id = p + 1;
        point.io_type = p;
        box.points.push_back(point);
    }
    l.ioboxes.push_back(box);
    return l;
}

struct SiteTree {
    // "CARD" has a text, so a door's label carries a bracket the search must not match.
    CHostTreeModel model{
        [](const std::string& key) { return key == "CARD" ? std::string("Card") : std::string(); },
        "/nonexistent/QuorIPCamXList.ini"};
    CTreeIndex index;

    void Feed(const TREEEDITS& edits) {
        for (const TREEEDIT& e : edits) index.Apply(e);
    }
    void AddSite(int i, const std::string& name) {
        auto host = std::make_unique<KYLHOSTINFO>();
        host->guid = SiteGuid(i);
        host->HostName = name;
        host->byHostKind = KYLHOST_KIND_FILE;
        Feed(model.AddHost(std::move(host)));
    }
    void List(int i, const KYLDEVICELIST& list) { Feed(model.ApplyDeviceList(SiteGuid(i), list)); }
    void State(int i, KYLCONNSTATE state) {
        KYLCONNSTATUS s;
        s.state = state;
        s.sinceMs = 1000;
        Feed(model.SetHostConnState(SiteGuid(i), s));
    }
    // The node of this kind and ids (the first in tree order); 0 when none.
    uint64_t Node(int site, int kind, int deviceId = -1, int subId = -1, int ioKind = -1) const {
        TREENODEKEY k;
        k.kind = kind;
        k.hostGuid = SiteGuid(site);
        k.deviceId = deviceId;
        k.subId = subId;
        k.ioKind = ioKind;
        return index.FindByKey(k);
    }
};

}  // namespace kyltest
