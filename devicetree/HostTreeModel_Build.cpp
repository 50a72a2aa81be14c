// Rebuilding a host's devices from a full device list.
#include "devicetree/HostTreeModel.h"

#include "devicetree/HostTreeModelImpl.h"

namespace {

constexpr int kImgCamera = 2;

// Builds the identity a node carries: the host's GUID, the unit id and, for a door, lane or point,
// its id within that unit. A part that doesn't apply stays -1, so a controller node has subId and
// ioKind -1, and a category node has deviceId -1 as well.
TREENODEINFO UnitInfo(const kyl::GUID& host, int deviceId, int subId = -1, int ioKind = -1) {
    TREENODEINFO info;
    info.hostGuid = host;
    info.deviceId = deviceId;
    info.subId = subId;
    info.ioKind = ioKind;
    return info;
}

}  // namespace

// Returns a category's node, inserting it under the host node only when needed. slot refers to the
// host's own field, so the new id is remembered there and the next call finds the same node.
uint64_t CHostTreeModel::Impl::Category(TREEHOSTENTRY& h, uint64_t& slot, int kind, const char* key,
                                        const char* fallback) {
    // A non-zero slot can still name a node that has left the map; without the second test, units
    // would be inserted under a parent that no longer exists.
    if (slot == 0 || !nodes.count(slot))
        slot = Insert(h.node, kind, 0, TextOr(key, fallback), 5, 6, false, UnitInfo(h.host->guid, -1));
    return slot;
}

// Replaces the host's device records and unit nodes with what list describes, while the category
// nodes stay. DVRs get records but no nodes, and must be built first: LinkCamera looks them up
// while doors, lanes and points are added. Status words are not applied here; fresh nodes need a
// StatusPass with everything set.
void CHostTreeModel::Impl::Rebuild(TREEHOSTENTRY& h, const KYLDEVICELIST& list) {
    // The old DVR records stay alive until the new ones are built, because keep points at a GUID
    // inside them.
    std::vector<std::unique_ptr<KYLDVRINFO>> aside = std::move(h.nodes.dvrs);
    h.nodes.dvrs.clear();
    // The port-swap answers are cached for one rebuild, so the next rebuild asks the camera list
    // file again.
    portSwap.clear();

    // A slot of 0 is a category not created yet, so it has nothing to delete. Camera nodes hang
    // under doors, lanes and points and go with them.
    for (uint64_t category : {h.ctrlList, h.lprList, h.ioboxList})
        if (category != 0) DeleteChildren(category);
    // These records hold raw pointers to the old DVRs and cameras, so they are dropped before
    // aside is cleared.
    h.nodes.controllers.clear();
    h.nodes.lprs.clear();
    h.nodes.ioboxes.clear();

    for (size_t i = 0; i < list.dvrs.size(); ++i) {
        const KYLDVRDATA& dvr = list.dvrs[i];
        const kyl::GUID* keep = nullptr;
        // A DVR keeps its device GUID only if both id and address are unchanged, so a CAMERAREF
        // made before the rebuild still matches. DVR 3 at a new address counts as a new device and
        // gets a new GUID.
        for (const auto& old : aside)
            if (old->device && old->dvr_id == dvr.dvr_id && old->device->address == dvr.address) {
                keep = &old->device->guid;
                break;
            }
        // The position is the index in the full list: a DVR that BuildDvr rejects leaves a gap,
        // and the others keep their numbers.
        BuildDvr(h, dvr, static_cast<int>(i), keep);
    }
    aside.clear();

    // Each category must exist before its units are added, because they are inserted under its
    // slot. It is created even when the list has no such units.
    Category(h, h.ctrlList, 2, "IDS_CONTROLLERLIST", "Controllers");
    for (size_t i = 0; i < list.ctrls.size(); ++i) AddController(h, list.ctrls[i], static_cast<int>(i));
    Category(h, h.lprList, 5, "IDS_LPRLIST", "LPR Units");
    for (size_t i = 0; i < list.lprs.size(); ++i) AddLpr(h, list.lprs[i], static_cast<int>(i));
    Category(h, h.ioboxList, 8, "IDS_IOBOXLIST", "IO Boxes");
    for (size_t i = 0; i < list.ioboxes.size(); ++i) AddIoBox(h, list.ioboxes[i], static_cast<int>(i));

    // The snapshot is not kept in the host record as well: nothing reads it there, the node
    // records hold what the menus need, and at a thousand sites the copy was megabytes.
    if (h.stale) MarkStale(h, true);
}

void CHostTreeModel::Impl::BuildDvr(TREEHOSTENTRY& h, const KYLDVRDATA& model, int position,
                                    const kyl::GUID* keep) {
    const int kind = HostList_DvrKind(model.dvr_type);
    // A type with no known kind gets no record at all; camera links to such a DVR then find
    // nothing in LinkCamera and are skipped.
    if (kind < 0) return;
    auto dvr = std::make_unique<KYLDVRINFO>();
    dvr->head.owner = h.host.get();
    dvr->name = model.name.empty() ? DefaultName("IDS_DVR_NAME", "DVR %d", position + 1LL) : model.name;
    dvr->position = position;
    dvr->dvr_id = model.dvr_id;
    dvr->model = model;

    auto dev = std::make_unique<tagTARNHDEVICEINFO>();
    dev->dvr = dvr.get();
    // Without a usable GUID from the previous build, the device gets a fresh one.
    dev->guid = (keep && !kyl::IsNullGuid(*keep)) ? *keep : kyl::NewGuid();
    dev->kind = static_cast<uint8_t>(kind);
    dev->host = h.host.get();
    dev->name = dvr->name;
    dev->address = model.address;
    dev->user = model.username;
    dev->password = model.password;
    const uint16_t brand = static_cast<uint16_t>(model.brand);
    // The lookup runs once per brand in a rebuild: ten DVRs of one brand cost one call to
    // HostList_IsPortSwapBrand.
    auto cached = portSwap.find(brand);
    if (cached == portSwap.end())
        cached = portSwap.emplace(brand, HostList_IsPortSwapBrand(brand, cameraListFile)).first;
    const bool swap = cached->second;
    // For a swap brand the first two ports change places: port 80 with cmd_port 9000 gives
    // ports[0] = 9000 and ports[1] = 80.
    dev->ports[0] = static_cast<uint16_t>(swap ? model.cmd_port : model.port);
    dev->ports[1] = static_cast<uint16_t>(swap ? model.port : model.cmd_port);
    dev->ports[2] = static_cast<uint16_t>(model.viewlog_port);
    dev->brand = brand;
    // Anything outside 1 to 65535 becomes 0. A bare cast would wrap instead, turning 70000 into
    // 4464.
    dev->rtspPort =
        model.rtsp_port > 0 && model.rtsp_port <= 65535 ? static_cast<uint16_t>(model.rtsp_port) : 0;
    dev->rtspCommand = model.rtsp_command;
    for (size_t i = 0; i < model.camera.size(); ++i) {
        auto cam = std::make_unique<tagTARNHMODULEINFO>();
        // This points into the heap-allocated device. Moving the unique_ptr into the DVR record
        // later does not move the device itself, so the pointer stays valid.
        cam->deviceGuid = &dev->guid;
        // The number counts from 0 but the default name from 1: camera 0 without a name becomes
        // "Camera 1".
        cam->number = static_cast<int>(i);
        cam->name = model.camera[i].empty()
                        ? DefaultName("IDS_CAM_NAME", "Camera %d", static_cast<long long>(i) + 1)
                        : model.camera[i];
        cam->address = dev->address;
        dev->cameras.push_back(std::move(cam));
    }
    dvr->device = std::move(dev);
    h.nodes.dvrs.push_back(std::move(dvr));
}

// Puts one linked camera under parent and adds it to that node's cams. A link to an unlisted DVR,
// or with a cam_id outside its cameras (4 when there are four), is skipped without a node or an
// entry.
void CHostTreeModel::Impl::LinkCamera(TREEHOSTENTRY& h, const KYLCAMLINK& link, uint64_t parent,
                                      std::vector<KYLDEVCAM>& cams, const TREENODEINFO& parentInfo) {
    KYLDVRINFO* dvr = HostList_FindDvr(h.nodes, link.dvr_id);
    if (!dvr || !dvr->device) return;
    if (link.cam_id < 0 || static_cast<size_t>(link.cam_id) >= dvr->device->cameras.size()) return;
    tagTARNHMODULEINFO* cam = dvr->device->cameras[link.cam_id].get();
    if (!cam) return;
    cams.push_back({dvr, link.dvr_id, link.cam_id, cam});
    // The camera node carries its parent's identity plus the camera, so it still tells which door,
    // lane or point it belongs to.
    TREENODEINFO info = parentInfo;
    info.camera = CAMERAREF{dvr->device->guid, cam->number};
    // The camera record has room for one node: if several places link the camera, it names the one
    // inserted last, while each place's cams keeps its own entry.
    cam->parentNode = parent;
    cam->node = Insert(parent, 13, cam->number, dvr->device->name + "-" + cam->name, kImgCamera, kImgCamera,
                       false, info);
}

// Adds a controller, its doors and their cameras from the top down, since each Insert needs the id
// its parent's Insert returned.
void CHostTreeModel::Impl::AddController(TREEHOSTENTRY& h, const KYLCTRLDATA& model, int position) {
    auto ctrl = std::make_unique<KYLCONTROLLERINFO>();
    ctrl->name =
        model.name.empty() ? DefaultName("IDS_CONTROLLER_NAME", "Controller %d", position + 1LL) : model.name;
    ctrl->head.owner = h.host.get();
    ctrl->head.parentNode = h.ctrlList;
    ctrl->position = position;
    ctrl->ctrl_id = model.ctrl_id;
    ctrl->head.node = Insert(h.ctrlList, 1, 0, ctrl->name, kImgControllerDown, kImgControllerDown, false,
                             UnitInfo(h.host->guid, model.ctrl_id));
    for (size_t i = 0; i < model.doors.size(); ++i) {
        const KYLDOORDATA& d = model.doors[i];
        auto door = std::make_unique<KYLDOORINFO>();
        // The controller is on the heap, so this pointer survives the move into the host's list.
        // NoteDoorAlarm casts it back to KYLCONTROLLERINFO, so a door's owner must be nothing
        // else.
        door->head.owner = ctrl.get();
        door->head.parentNode = ctrl->head.node;
        door->name =
            d.name.empty() ? DefaultName("IDS_DOOR_NAME", "Door %d", static_cast<long long>(i) + 1) : d.name;
        door->position = static_cast<int>(i);
        door->dr_id = d.dr_id;
        const TREENODEINFO info = UnitInfo(h.host->guid, model.ctrl_id, d.dr_id);
        door->head.node = Insert(ctrl->head.node, 3, 0, door->name, kImgDoor, kImgDoor, false, info);
        for (const KYLCAMLINK& link : d.cameras) LinkCamera(h, link, door->head.node, door->cameras, info);
        ctrl->doors.push_back(std::move(door));
    }
    h.nodes.controllers.push_back(std::move(ctrl));
}

// Works as AddController does, with lanes in place of doors.
void CHostTreeModel::Impl::AddLpr(TREEHOSTENTRY& h, const KYLLPRDATA& model, int position) {
    auto lpr = std::make_unique<KYLLPRINFO>();
    lpr->name = model.name.empty() ? DefaultName("IDS_LPR_NAME", "LPR %d", position + 1LL) : model.name;
    lpr->head.owner = h.host.get();
    lpr->head.parentNode = h.lprList;
    lpr->position = position;
    lpr->lpr_id = model.lpr_id;
    lpr->head.node = Insert(h.lprList, 4, 0, lpr->name, kImgLprDown, kImgLprDown, false,
                            UnitInfo(h.host->guid, model.lpr_id));
    for (size_t i = 0; i < model.lanes.size(); ++i) {
        const KYLLANEDATA& l = model.lanes[i];
        auto lane = std::make_unique<KYLLANEINFO>();
        lane->head.owner = lpr.get();
        lane->head.parentNode = lpr->head.node;
        lane->name =
            l.name.empty() ? DefaultName("IDS_LANE_NAME", "Lane %d", static_cast<long long>(i) + 1) : l.name;
        lane->position = static_cast<int>(i);
        lane->lane_id = l.land_id;
        const TREENODEINFO info = UnitInfo(h.host->guid, model.lpr_id, l.land_id);
        lane->head.node = Insert(lpr->head.node, 6, 0, lane->name, 25, 25, false, info);
        // Both camera groups go into the one lane->cameras list, recognition cameras first, and
        // the tree shows them in that order.
        for (const KYLCAMLINK& link : l.recogCameras)
            LinkCamera(h, link, lane->head.node, lane->cameras, info);
        for (const KYLCAMLINK& link : l.overviewCameras)
            LinkCamera(h, link, lane->head.node, lane->cameras, info);
        lpr->lanes.push_back(std::move(lane));
    }
    h.nodes.lprs.push_back(std::move(lpr));
}

void CHostTreeModel::Impl::AddIoBox(TREEHOSTENTRY& h, const KYLIOBOXDATA& model, int position) {
    auto box = std::make_unique<KYLIOBOXINFO>();
    box->name = model.name.empty() ? DefaultName("IDS_IOBOX_NAME", "IOBox %d", position + 1LL) : model.name;
    box->head.owner = h.host.get();
    box->head.parentNode = h.ioboxList;
    box->position = position;
    box->iobox_id = model.iobox_id;
    box->head.node = Insert(h.ioboxList, 7, 0, box->name, kImgIoBoxDown, kImgIoBoxDown, false,
                            UnitInfo(h.host->guid, model.iobox_id));
    // Inputs and outputs share one count, and a point of another type still takes its number.
    for (size_t i = 0; i < model.points.size(); ++i) {
        const KYLIODATA& p = model.points[i];
        // Other types get neither a node nor a record; ApplyIoBox and StatusPass ignore them
        // likewise.
        if (p.io_type != 0 && p.io_type != 1) continue;
        const bool output = p.io_type == 1;
        auto pin = std::make_unique<KYLIOPININFO>();
        pin->head.owner = box.get();
        pin->head.parentNode = box->head.node;
        // An unnamed output that is third in the list becomes "Output 3", even if it is the box's
        // only output.
        const long long number = static_cast<long long>(i) + 1;
        pin->name = !p.name.empty() ? p.name
                    : output        ? DefaultName("IDS_OUTPUT_NAME", "Output %d", number)
                                    : DefaultName("IDS_INPUT_NAME", "Input %d", number);
        pin->position = static_cast<int>(i);
        pin->io_id = p.io_id;
        pin->ioKind = p.io_type;
        // The type is part of a point's identity because inputs and outputs are kept in separate
        // lists and looked up separately.
        const TREENODEINFO info = UnitInfo(h.host->guid, model.iobox_id, p.io_id, p.io_type);
        const int image = output ? kImgPointEnabled : 10;
        pin->head.node = Insert(box->head.node, output ? 205 : 204, 0, pin->name, image, image, false, info);
        for (const KYLCAMLINK& link : p.cameras) LinkCamera(h, link, pin->head.node, pin->cameras, info);
        (output ? box->outputs : box->inputs).push_back(std::move(pin));
    }
    h.nodes.ioboxes.push_back(std::move(box));
}
