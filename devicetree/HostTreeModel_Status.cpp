// What a snapshot's status words and the server connection look like on the tree.
#include "devicetree/HostTreeModel.h"

#include <cstdio>
#include <ctime>

#include "devicetree/HostTreeModelImpl.h"

// Shows a door's work mode and flags. The label is built anew from the stored name, not from the
// text on the node, so modes don't pile up behind it.
void CHostTreeModel::Impl::ApplyDoor(KYLDOORINFO& node, const KYLDOORDATA& door) {
    SetText(node.head.node, node.name + "  [" + Text(door.dr_work_mode) + "]");
    // The old flags must be copied before they are overwritten: NoteDoorAlarm compares this copy
    // with node.flags to decide whether an alarm is due.
    const DOORFLAGS before = node.flags;
    node.flags = DoorFlagsFromWords(door.dr_status);
    SetFlags(node.head.node, node.flags);
    if (alarms) NoteDoorAlarm(node, before);
}

// Takes over a controller's new data and refreshes its label and image. withDoors is set in a full
// pass; when only the controller is listed as changed it is false, because doors arrive as changes
// of their own.
void CHostTreeModel::Impl::ApplyController(KYLCONTROLLERINFO& node, const KYLCTRLDATA& ctrl, bool withDoors) {
    node.model = ctrl;
    if (withDoors)
        for (const KYLDOORDATA& d : ctrl.doors)
            for (const auto& door : node.doors)
                if (door->dr_id == d.dr_id) {
                    // Doors are paired by dr_id, not by position, and one the tree doesn't have is
                    // passed over.
                    ApplyDoor(*door, d);
                    break;
                }
    SetText(node.head.node,
            DeviceLabel(node.name, StatusTextKey(ControllerStatusWord(ctrl.ctrl_status)), text));
    // The image now shown is an input to choosing the next one, so the node has to be found first;
    // a node missing from the map gets no image edit.
    auto it = nodes.find(node.head.node);
    if (it != nodes.end()) SetImage(node.head.node, ControllerConnImage(ctrl.ctrl_status, it->second.image));
}

void CHostTreeModel::Impl::ApplyLpr(KYLLPRINFO& node, const KYLLPRDATA& lpr) {
    node.model = lpr;
    SetText(node.head.node, DeviceLabel(node.name, StatusTextKey(LprStatusWord(lpr.lpr_status)), text));
    auto it = nodes.find(node.head.node);
    if (it != nodes.end()) SetImage(node.head.node, LprConnImage(lpr.lpr_status, it->second.image));
}

// A point shows its status by image alone; its text stays the name given when it was built.
void CHostTreeModel::Impl::ApplyPoint(KYLIOPININFO& node, const KYLIODATA& point) {
    auto it = nodes.find(node.head.node);
    if (it != nodes.end()) SetImage(node.head.node, IoPointImage(point.io_status, it->second.image));
}

// The host is passed in because points are found through its node records by point id and box id,
// not by walking this box.
void CHostTreeModel::Impl::ApplyIoBox(TREEHOSTENTRY& h, KYLIOBOXINFO& node, const KYLIOBOXDATA& box,
                                      bool withPoints) {
    node.model = box;
    if (withPoints)
        for (const KYLIODATA& p : box.points) {
            KYLIOPININFO* pin = p.io_type == 0   ? HostList_FindInput(h.nodes, p.io_id, box.iobox_id)
                                : p.io_type == 1 ? HostList_FindOutput(h.nodes, p.io_id, box.iobox_id)
                                                 : nullptr;
            if (pin) ApplyPoint(*pin, p);
        }
    SetText(node.head.node, DeviceLabel(node.name, StatusTextKey(IoBoxStatusWord(box.iobox_status)), text));
    auto it = nodes.find(node.head.node);
    if (it != nodes.end()) SetImage(node.head.node, IoBoxConnImage(box.iobox_status, it->second.image));
}

// Brings the nodes in line with the snapshot's status words. With everything set, or with no list
// of changes, it goes through all units; otherwise it touches only the listed ones. Items without
// a node are skipped, as adding nodes is Rebuild's work.
void CHostTreeModel::Impl::StatusPass(TREEHOSTENTRY& h, const KYLDEVICELIST& list, bool everything) {
    if (everything || list.changes.empty()) {
        // Everything is compared (fresh nodes need all of it); only differences become edits.
        for (const KYLCTRLDATA& c : list.ctrls)
            if (auto* node = HostList_FindController(h.nodes, c.ctrl_id)) ApplyController(*node, c, true);
        for (const KYLLPRDATA& l : list.lprs)
            if (auto* node = HostList_FindLPR(h.nodes, l.lpr_id)) ApplyLpr(*node, l);
        for (const KYLIOBOXDATA& b : list.ioboxes)
            if (auto* node = HostList_FindIOBox(h.nodes, b.iobox_id)) ApplyIoBox(h, *node, b, true);
        return;
    }
    // id names the unit, and subId the door or point inside it. An entry takes effect only if both
    // the snapshot and the tree have the item.
    for (const KYLDEVICECHANGE& ch : list.changes) {
        switch (ch.kind) {
            case KYLDEVKIND::ctrl:
                if (const KYLCTRLDATA* c = FindController(list, ch.id))
                    if (auto* node = HostList_FindController(h.nodes, ch.id))
                        ApplyController(*node, *c, false);
                break;
            case KYLDEVKIND::door:
                // The two lookups take their ids in opposite order. For door 2 of controller 4, id
                // is 4 and subId is 2: the snapshot is asked for (4, 2), the tree for (2, 4).
                if (const KYLDOORDATA* d = FindDoor(list, ch.id, ch.subId))
                    if (auto* node = HostList_FindDoor(h.nodes, ch.subId, ch.id)) ApplyDoor(*node, *d);
                break;
            case KYLDEVKIND::lpr:
                if (const KYLLPRDATA* l = FindLpr(list, ch.id))
                    if (auto* node = HostList_FindLPR(h.nodes, ch.id)) ApplyLpr(*node, *l);
                break;
            case KYLDEVKIND::iobox:
                if (const KYLIOBOXDATA* b = FindIoBox(list, ch.id))
                    if (auto* node = HostList_FindIOBox(h.nodes, ch.id)) ApplyIoBox(h, *node, *b, false);
                break;
            case KYLDEVKIND::io:
                if (const KYLIODATA* p = FindIoPoint(list, ch.id, ch.subId, ch.ioType)) {
                    KYLIOPININFO* pin = ch.ioType == 0   ? HostList_FindInput(h.nodes, ch.subId, ch.id)
                                        : ch.ioType == 1 ? HostList_FindOutput(h.nodes, ch.subId, ch.id)
                                                         : nullptr;
                    if (pin) ApplyPoint(*pin, *p);
                }
                break;
            default:  // lanes carry no status in the tree
                break;
        }
    }
}

// Sets or clears the stale mark on units and their doors, lanes and points; host, category and
// camera nodes are left alone. Rebuild calls it too, because new nodes start without the mark of a
// host that is already stale.
void CHostTreeModel::Impl::MarkStale(TREEHOSTENTRY& h, bool stale) {
    for (const auto& c : h.nodes.controllers) {
        SetStale(c->head.node, stale);
        for (const auto& d : c->doors) SetStale(d->head.node, stale);
    }
    for (const auto& l : h.nodes.lprs) {
        SetStale(l->head.node, stale);
        for (const auto& lane : l->lanes) SetStale(lane->head.node, stale);
    }
    for (const auto& b : h.nodes.ioboxes) {
        SetStale(b->head.node, stale);
        for (const auto& p : b->inputs) SetStale(p->head.node, stale);
        for (const auto& p : b->outputs) SetStale(p->head.node, stale);
    }
}

// A host "Gate" that is connecting reads "Gate  [Connecting...]"; once logged in, stateText is
// empty and the bare name remains.
std::string CHostTreeModel::Impl::HostLabel(const TREEHOSTENTRY& h) const {
    return h.stateText.empty() ? h.host->HostName : h.host->HostName + "  [" + h.stateText + "]";
}

// Turns wall-clock milliseconds into local time of day, dropping the fraction: 3723000 gives
// 01:02:03 where local time is UTC. A time that can't be converted gives dashes.
static std::string LocalClock(int64_t wallMs) {
    const time_t t = static_cast<time_t>(wallMs / 1000);
    struct tm local {};
    if (!localtime_r(&t, &local)) return "--:--:--";
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

// Shows a connection change on the host node and returns the edits for it. The result is empty for
// an unknown host and for states that leave the node as it is. The failure states keep image 0.
TREEEDITS CHostTreeModel::SetHostConnState(const kyl::GUID& hostGuid, const KYLCONNSTATUS& status) {
    TREEEDITS out;
    HOSTNODESTATE state = HOSTNODESTATE::none;
    int image = 0;
    switch (status.state) {
        case KYLCONNSTATE::connecting:
            state = HOSTNODESTATE::connecting;
            image = 7;
            break;
        case KYLCONNSTATE::loggedIn:
            state = HOSTNODESTATE::up;
            image = 16;
            break;
        case KYLCONNSTATE::loginRefused: state = HOSTNODESTATE::loginRefused; break;
        case KYLCONNSTATE::connectionFailed: state = HOSTNODESTATE::lost; break;
        case KYLCONNSTATE::notAnswering: state = HOSTNODESTATE::notAnswering; break;
        default:  // waiting before a new log-in, or stopped: the node keeps what it shows
            return out;
    }

    // The batch must be declared before the lock: locals are destroyed in reverse order, so the
    // lock goes first. Swapped, the alarms would go out with m_lock still held.
    CStatusAlarmBatch alarms(m_alarmSink);  // sent once the lock is released
    std::lock_guard<std::mutex> lock(m_lock);
    Impl& m = *m_impl;
    TREEHOSTENTRY* h = m.FindHost(hostGuid);
    if (!h) return out;
    // This runs before the comparison below and does not depend on it; h->alarmMask, kept by
    // NoteHostAlarm, carries what was last reported.
    if (alarms.Records()) m.NoteHostAlarm(*h, status, *alarms.Records());
    m.Begin(out);
    // A repeated status with the same state, time and message adds no setHostState edit.
    if (h->state != state || h->sinceMs != status.sinceMs || h->message != status.text) {
        h->state = state;
        h->sinceMs = status.sinceMs;
        h->message = status.text;
        TREEEDIT e;
        e.op = TREEEDIT::Op::setHostState;
        e.id = h->node;
        e.hostState = state;
        e.sinceMs = status.sinceMs;
        e.text = status.text;
        out.push_back(std::move(e));
    }
    switch (state) {
        case HOSTNODESTATE::connecting:
            h->stateText = m.TextOr("IDS_HOST_CONNECTING", "Connecting...");
            h->tooltip.clear();
            break;
        case HOSTNODESTATE::up:
            h->stateText.clear();
            h->tooltip.clear();
            break;
        case HOSTNODESTATE::loginRefused:
            h->stateText = m.TextOr("IDS_HOST_LOGIN_REFUSED", "Log-in refused");
            // A refusal with the text "Bad password" gives the tooltip "Log-in refused: Bad
            // password"; without a text, the tooltip repeats the state.
            h->tooltip = status.text.empty() ? h->stateText : h->stateText + ": " + status.text;
            break;
        // If no answer was ever recorded, lastGoodMs is 0 and the clock shows sinceMs instead.
        case HOSTNODESTATE::notAnswering:
            // Since the last answer: that is how old the devices' states shown may be.
            h->stateText =
                FormatTextString(m.TextOr("IDS_HOST_NOT_ANSWERING", "Not answering since %s"),
                                 LocalClock(status.lastGoodMs ? status.lastGoodMs : status.sinceMs));
            h->tooltip.clear();
            break;
        // Only the lost state gets here, since the states that map to none have already returned.
        default:
            h->stateText = FormatTextString(m.TextOr("IDS_HOST_CONNECTION_LOST", "Connection lost since %s"),
                                            LocalClock(status.sinceMs));
            h->tooltip.clear();
            break;
    }
    m.SetText(h->node, m.HostLabel(*h));
    m.SetImage(h->node, image);
    const bool stale = state == HOSTNODESTATE::loginRefused || state == HOSTNODESTATE::lost ||
                       state == HOSTNODESTATE::notAnswering;
    // Connecting leaves the marks as they are. In the run lost, connecting, logged in, the devices
    // stay stale until the log-in succeeds; without the second test they would look current as
    // soon as a new attempt began.
    if (stale != h->stale && state != HOSTNODESTATE::connecting) {
        // The host remembers the mark so that Rebuild can put it on new nodes.
        h->stale = stale;
        m.MarkStale(*h, stale);
    }
    m.End();
    return out;
}
