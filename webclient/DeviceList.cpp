#include "webclient/DeviceList.h"

#include <algorithm>
#include <utility>

#include "webclient/JsonRead.h"

void ClearDeviceList(KYLDEVICELIST& list) {
    list.fullList = true;
    list.ctrls.clear();
    list.lprs.clear();
    list.ioboxes.clear();
    list.dvrs.clear();
    list.changes.clear();
}

// The records hold values and no pointers, so the copy shares nothing with its source; the
// full-list flag and the change list are copied too.
KYLDEVICELIST CopyDeviceList(const KYLDEVICELIST& list) { return list; }

namespace {

// Linear scan giving the address of the first matching element, const when the container is const.
// The address holds only until the vector is resized or reassigned.
template <typename List, typename Pred>
auto FirstMatch(List& items, Pred pred) -> decltype(&items.front()) {
    for (auto& item : items)
        if (pred(item)) return &item;
    return nullptr;
}

}  // namespace

const KYLCTRLDATA* FindController(const KYLDEVICELIST& list, int32_t ctrlId) {
    return FirstMatch(list.ctrls, [&](const KYLCTRLDATA& c) { return c.ctrl_id == ctrlId; });
}

const KYLDOORDATA* FindDoor(const KYLDEVICELIST& list, int32_t ctrlId, int32_t drId) {
    // The first controller with the id is the one that counts, as for the controller look-up.
    const KYLCTRLDATA* ctrl = FindController(list, ctrlId);
    if (!ctrl) return nullptr;
    return FirstMatch(ctrl->doors, [&](const KYLDOORDATA& d) { return d.dr_id == drId; });
}

const KYLLPRDATA* FindLpr(const KYLDEVICELIST& list, int32_t lprId) {
    return FirstMatch(list.lprs, [&](const KYLLPRDATA& l) { return l.lpr_id == lprId; });
}

// Only the first unit with the id is searched: if two units have id 5 and the lane stands under
// the second, the result is null.
const KYLLANEDATA* FindLane(const KYLDEVICELIST& list, int32_t lprId, int32_t landId) {
    const KYLLPRDATA* lpr = FindLpr(list, lprId);
    if (!lpr) return nullptr;
    return FirstMatch(lpr->lanes, [&](const KYLLANEDATA& l) { return l.land_id == landId; });
}

const KYLIOBOXDATA* FindIoBox(const KYLDEVICELIST& list, int32_t ioboxId) {
    return FirstMatch(list.ioboxes, [&](const KYLIOBOXDATA& b) { return b.iobox_id == ioboxId; });
}

const KYLIODATA* FindIoPoint(const KYLDEVICELIST& list, int32_t ioboxId, int32_t ioId, int32_t ioType) {
    const KYLIOBOXDATA* box = FindIoBox(list, ioboxId);
    if (!box) return nullptr;
    // Id and type must both match, so point 3 of type 0 and point 3 of type 1 are different
    // records.
    return FirstMatch(box->points,
                      [&](const KYLIODATA& p) { return p.io_id == ioId && p.io_type == ioType; });
}

// The non-const look-ups run the const ones and cast the result back, which is allowed because the
// list came in non-const. Without std::as_const the call would pick this same overload and recurse
// without end.
KYLCTRLDATA* FindController(KYLDEVICELIST& list, int32_t ctrlId) {
    return const_cast<KYLCTRLDATA*>(FindController(std::as_const(list), ctrlId));
}
KYLDOORDATA* FindDoor(KYLDEVICELIST& list, int32_t ctrlId, int32_t drId) {
    return const_cast<KYLDOORDATA*>(FindDoor(std::as_const(list), ctrlId, drId));
}
KYLLPRDATA* FindLpr(KYLDEVICELIST& list, int32_t lprId) {
    return const_cast<KYLLPRDATA*>(FindLpr(std::as_const(list), lprId));
}
KYLLANEDATA* FindLane(KYLDEVICELIST& list, int32_t lprId, int32_t landId) {
    return const_cast<KYLLANEDATA*>(FindLane(std::as_const(list), lprId, landId));
}
KYLIOBOXDATA* FindIoBox(KYLDEVICELIST& list, int32_t ioboxId) {
    return const_cast<KYLIOBOXDATA*>(FindIoBox(std::as_const(list), ioboxId));
}
KYLIODATA* FindIoPoint(KYLDEVICELIST& list, int32_t ioboxId, int32_t ioId, int32_t ioType) {
    return const_cast<KYLIODATA*>(FindIoPoint(std::as_const(list), ioboxId, ioId, ioType));
}

namespace {

std::vector<KYLCAMLINK> ReadCamLinks(const Json::Value& obj, const char* key) {
    std::vector<KYLCAMLINK> out;
    if (const Json::Value* arr = FindArray(obj, key)) {
        out.reserve(arr->size());
        // The braces fill KYLCAMLINK by position; both members are integers, so reordering them in
        // the struct would swap the ids without a compile error.
        for (const Json::Value& e : *arr)
            out.push_back({ReadRecordInt(e, "dvr_id"), ReadRecordInt(e, "cam_id")});
    }
    return out;
}

KYLDOORDATA ReadDoor(const Json::Value& e) {
    KYLDOORDATA d;
    d.dr_id = ReadRecordInt(e, "dr_id");
    d.name = ReadRecordString(e, "name");
    d.dr_work_mode = ReadRecordString(e, "dr_work_mode");
    d.dr_status = ReadStringList(e, "dr_status");
    d.cameras = ReadCamLinks(e, "dvr");
    // The key "input" is used twice: here for the door's array, and inside each element for a
    // number.
    if (const Json::Value* inputs = FindArray(e, "input")) {
        d.inputs.reserve(inputs->size());
        for (const Json::Value& in : *inputs)
            d.inputs.push_back(
                {ReadRecordInt(in, "input"), ReadRecordInt(in, "i_id"), ReadRecordString(in, "name")});
    }
    return d;
}

// Reads the controller's own fields, then runs ReadDoor on each element of "door". A door does not
// store its controller's id, so its place in this vector is the only link between them.
KYLCTRLDATA ReadController(const Json::Value& e) {
    KYLCTRLDATA c;
    c.ctrl_id = ReadRecordInt(e, "ctrl_id");
    c.name = ReadRecordString(e, "name");
    c.ctrl_type = ReadRecordString(e, "ctrl_type");
    c.ctrl_version = ReadRecordString(e, "ctrl_version");
    c.ctrl_sync_mode = ReadRecordString(e, "ctrl_sync_mode");
    c.ctrl_pri_stop_alarm = ReadRecordInt(e, "ctrl_pri_stop_alarm");
    c.ctrl_pri_clear_events = ReadRecordInt(e, "ctrl_pri_clear_events");
    c.ctrl_pri_door_op = ReadRecordInt(e, "ctrl_pri_door_op");
    c.ctrl_status = ReadStringList(e, "ctrl_status");
    if (const Json::Value* doors = FindArray(e, "door")) {
        c.doors.reserve(doors->size());
        for (const Json::Value& d : *doors) c.doors.push_back(ReadDoor(d));
    }
    return c;
}

KYLLANEDATA ReadLane(const Json::Value& e) {
    KYLLANEDATA l;
    l.land_id = ReadRecordInt(e, "land_id");
    l.name = ReadRecordString(e, "name");
    l.lane_work_mode = ReadRecordString(e, "lane_work_mode");
    l.land_dir = ReadRecordInt(e, "land_dir");
    l.land_parking = ReadRecordInt(e, "land_parking");
    l.lane_status = ReadStringList(e, "lane_status");
    l.recogCameras = ReadCamLinks(e, "recog_dvr");
    l.overviewCameras = ReadCamLinks(e, "overview_dvr");
    return l;
}

KYLLPRDATA ReadLpr(const Json::Value& e) {
    KYLLPRDATA l;
    l.lpr_id = ReadRecordInt(e, "lpr_id");
    l.name = ReadRecordString(e, "name");
    l.lpr_type = ReadRecordString(e, "lpr_type");
    l.lpr_sync_mode = ReadRecordString(e, "lpr_sync_mode");
    l.lpr_version = ReadRecordString(e, "lpr_version");
    l.lpr_pri_lane_op = ReadRecordInt(e, "lpr_pri_lane_op");
    l.lpr_status = ReadStringList(e, "lpr_status");
    if (const Json::Value* lanes = FindArray(e, "lane")) {
        l.lanes.reserve(lanes->size());
        for (const Json::Value& lane : *lanes) l.lanes.push_back(ReadLane(lane));
    }
    return l;
}

KYLIODATA ReadIoPoint(const Json::Value& e) {
    KYLIODATA p;
    p.io_id = ReadRecordInt(e, "io_id");
    p.io_type = ReadRecordInt(e, "io_type");
    p.name = ReadRecordString(e, "name");
    p.io_trigger_mode = ReadRecordInt(e, "io_trigger_mode");
    p.io_status = ReadStringList(e, "io_status");
    p.cameras = ReadCamLinks(e, "dvr");
    return p;
}

KYLIOBOXDATA ReadIoBox(const Json::Value& e) {
    KYLIOBOXDATA b;
    b.iobox_id = ReadRecordInt(e, "iobox_id");
    b.name = ReadRecordString(e, "name");
    b.iobox_type = ReadRecordString(e, "iobox_type");
    b.iobox_pri_io_op = ReadRecordInt(e, "iobox_pri_io_op");
    b.iobox_status = ReadStringList(e, "iobox_status");
    if (const Json::Value* points = FindArray(e, "io")) {
        b.points.reserve(points->size());
        for (const Json::Value& p : *points) b.points.push_back(ReadIoPoint(p));
    }
    return b;
}

KYLDVRDATA ReadDvr(const Json::Value& e) {
    KYLDVRDATA d;
    d.dvr_id = ReadRecordInt(e, "dvr_id");
    d.name = ReadRecordString(e, "name");
    d.dvr_type = ReadRecordString(e, "dvr_type");
    d.brand = ReadRecordInt(e, "brand");
    d.username = ReadRecordString(e, "username");
    d.password = ReadRecordString(e, "password");
    d.address = ReadRecordString(e, "address");
    d.port = ReadRecordInt(e, "port");
    d.viewlog_port = ReadRecordInt(e, "viewlog_port");
    d.cmd_port = ReadRecordInt(e, "cmd_port");
    d.rtsp_port = ReadRecordInt(e, "rtsp_port");
    d.rtsp_command = ReadRecordString(e, "rtsp_command");
    d.camera = ReadStringList(e, "camera");
    return d;
}

// Appends to out without clearing it, so filling the same list twice would hold each record twice.
// When FindArray yields null, out stays as it was.
template <typename T, typename Reader>
void ReadArray(const Json::Value& root, const char* key, std::vector<T>& out, Reader read) {
    if (const Json::Value* arr = FindArray(root, key)) {
        out.reserve(arr->size());
        for (const Json::Value& e : *arr) out.push_back(read(e));
    }
}

}  // namespace

// The order of these calls does not matter, since camera links are stored as plain ids and not
// resolved against the recorders. The full-list flag and the change list are left alone.
void DeviceListFromJson(const Json::Value& root, KYLDEVICELIST& list) {
    ReadArray(root, "ctrl", list.ctrls, ReadController);
    ReadArray(root, "lpr", list.lprs, ReadLpr);
    ReadArray(root, "iobox", list.ioboxes, ReadIoBox);
    ReadArray(root, "dvr", list.dvrs, ReadDvr);
}

namespace {

// The state of one touched device before the reply, kept until the whole reply is merged:
// only the net difference counts, so an entry that is undone later in the same reply, or
// that repeats what the list already holds, is no change.
struct TouchedDevice {
    KYLDEVICECHANGE key;
    // Stays valid through the merge because entries assign to fields in place and no device vector
    // grows or shrinks.
    const std::vector<std::string>* status = nullptr;  // points into the merged list
    const std::string* workMode = nullptr;             // doors only
    std::vector<std::string> statusBefore;
    std::string workModeBefore;
};

// Saves each device's state before its first change and compares at the end. A door that goes from
// "open" to "closed" and back to "open" within one reply is saved once, as "open", and so is not
// reported.
class StatusMerge {
public:
    explicit StatusMerge(bool track) : m_track(track) {}

    // Must be called before the new status is written, or the saved state would already be the new
    // one. status and workMode must stay alive until Finish has run.
    void Touch(const KYLDEVICECHANGE& key, const std::vector<std::string>& status,
               const std::string* workMode) {
        if (!m_track) return;
        for (const TouchedDevice& t : m_touched)
            if (t.key == key) return;  // the first touch holds the state before the reply
        TouchedDevice t;
        t.key = key;
        t.status = &status;
        t.workMode = workMode;
        t.statusBefore = status;
        if (workMode) t.workModeBefore = *workMode;
        m_touched.push_back(std::move(t));
    }

    void Finish(std::vector<KYLDEVICECHANGE>& out) const {
        out.clear();
        for (const TouchedDevice& t : m_touched) {
            const bool modeChanged = t.workMode && *t.workMode != t.workModeBefore;
            // The words are compared in sequence, so the same words in another order count as a
            // change.
            if (*t.status != t.statusBefore || modeChanged) out.push_back(t.key);
        }
    }

private:
    bool m_track;
    std::vector<TouchedDevice> m_touched;
};

}  // namespace

bool MergeStatusReply(const Json::Value& root, KYLDEVICELIST& list, std::vector<KYLDEVICECHANGE>* changes) {
    // With a null changes pointer Touch returns at once and copies nothing; the list is merged all
    // the same.
    StatusMerge merge(changes != nullptr);
    bool entries = false;
    // Sections run in the order of the calls below, not of the reply's keys, so the change list
    // has controllers first and IO points last.
    auto forEach = [&](const char* key, auto apply) {
        if (const Json::Value* arr = FindArray(root, key)) {
            for (const Json::Value& e : *arr) {
                apply(e);
                entries = true;  // an entry counts even when it matches no record
            }
        }
    };
    forEach("ctrl", [&](const Json::Value& e) {
        const int32_t id = ReadRecordInt(e, "ctrl_id");
        if (KYLCTRLDATA* c = FindController(list, id)) {
            merge.Touch({KYLDEVKIND::ctrl, id, -1, -1}, c->ctrl_status, nullptr);
            c->ctrl_status = ReadStringList(e, "ctrl_status");
        }
    });
    // A door entry names its controller too, since doors are looked up within one controller. The
    // work mode is passed along so that a change of mode alone is also reported.
    forEach("door", [&](const Json::Value& e) {
        const int32_t id = ReadRecordInt(e, "ctrl_id"), sub = ReadRecordInt(e, "dr_id");
        if (KYLDOORDATA* d = FindDoor(list, id, sub)) {
            merge.Touch({KYLDEVKIND::door, id, sub, -1}, d->dr_status, &d->dr_work_mode);
            d->dr_status = ReadStringList(e, "dr_status");
            d->dr_work_mode = ReadRecordString(e, "dr_work_mode");
        }
    });
    forEach("lpr", [&](const Json::Value& e) {
        const int32_t id = ReadRecordInt(e, "lpr_id");
        if (KYLLPRDATA* l = FindLpr(list, id)) {
            merge.Touch({KYLDEVKIND::lpr, id, -1, -1}, l->lpr_status, nullptr);
            l->lpr_status = ReadStringList(e, "lpr_status");
        }
    });
    // Only the status words are merged; a lane's work mode stays as the whole reply set it.
    forEach("lane", [&](const Json::Value& e) {
        const int32_t id = ReadRecordInt(e, "lpr_id"), sub = ReadRecordInt(e, "land_id");
        if (KYLLANEDATA* l = FindLane(list, id, sub)) {
            merge.Touch({KYLDEVKIND::lane, id, sub, -1}, l->lane_status, nullptr);
            l->lane_status = ReadStringList(e, "lane_status");
        }
    });
    forEach("iobox", [&](const Json::Value& e) {
        const int32_t id = ReadRecordInt(e, "iobox_id");
        if (KYLIOBOXDATA* b = FindIoBox(list, id)) {
            merge.Touch({KYLDEVKIND::iobox, id, -1, -1}, b->iobox_status, nullptr);
            b->iobox_status = ReadStringList(e, "iobox_status");
        }
    });
    forEach("io", [&](const Json::Value& e) {
        const int32_t id = ReadRecordInt(e, "iobox_id"), sub = ReadRecordInt(e, "io_id"),
                      type = ReadRecordInt(e, "io_type");
        if (KYLIODATA* p = FindIoPoint(list, id, sub, type)) {
            merge.Touch({KYLDEVKIND::io, id, sub, type}, p->io_status, nullptr);
            p->io_status = ReadStringList(e, "io_status");
        }
    });
    // Runs after the last section, when entries that undo earlier ones have been applied too.
    if (changes) merge.Finish(*changes);
    return entries;
}
