#pragma once
// One host's hardware as the web service describes it: controllers with doors, LPR units with
// lanes, IO boxes with their points, DVRs with cameras. Plain value types: copying a record
// copies everything below it. Texts stay as the service sent them (UTF-8 bytes).

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

// A camera that shows a door, lane or IO point; both ids refer to a KYLDVRDATA of the same list.
struct KYLCAMLINK {
    int32_t dvr_id = 0;
    int32_t cam_id = 0;
};

struct KYLINPUTDATA {
    int32_t input = 0;
    int32_t i_id = 0;
    std::string name;
};

struct KYLDOORDATA {
    int32_t dr_id = -1;
    std::string name;
    std::string dr_work_mode;
    std::vector<std::string> dr_status;
    std::vector<KYLCAMLINK> cameras;   // the door's "dvr"
    std::vector<KYLINPUTDATA> inputs;  // the door's "input"
};

struct KYLCTRLDATA {
    int32_t ctrl_id = -1;
    std::string name;
    std::string ctrl_type;
    std::string ctrl_sync_mode;
    std::string ctrl_version;
    int32_t ctrl_pri_stop_alarm = 0;  // operator rights
    int32_t ctrl_pri_clear_events = 0;
    int32_t ctrl_pri_door_op = 0;
    std::vector<std::string> ctrl_status;
    std::vector<KYLDOORDATA> doors;
};

// The service spells the lane's id, direction and parking keys "land".
struct KYLLANEDATA {
    int32_t land_id = 0;
    std::string name;
    std::string lane_work_mode;
    int32_t land_dir = 0;
    int32_t land_parking = 0;
    std::vector<std::string> lane_status;
    std::vector<KYLCAMLINK> recogCameras;     // "recog_dvr"
    std::vector<KYLCAMLINK> overviewCameras;  // "overview_dvr"
};

struct KYLLPRDATA {
    int32_t lpr_id = 0;
    std::string name;
    std::string lpr_type;
    std::string lpr_sync_mode;
    std::string lpr_version;
    int32_t lpr_pri_lane_op = 0;
    std::vector<std::string> lpr_status;
    std::vector<KYLLANEDATA> lanes;
};

struct KYLIODATA {
    int32_t io_id = -1;
    int32_t io_type = 0;  // 1 for an output
    std::string name;
    int32_t io_trigger_mode = 0;
    std::vector<std::string> io_status;
    std::vector<KYLCAMLINK> cameras;  // the point's "dvr"
};

struct KYLIOBOXDATA {
    int32_t iobox_id = -1;
    std::string name;
    std::string iobox_type;
    int32_t iobox_pri_io_op = 0;
    std::vector<std::string> iobox_status;
    std::vector<KYLIODATA> points;  // "io"
};

// The recorder's user name and password are what the live-view programs log in with; they
// come from the service and are kept in memory only.
struct KYLDVRDATA {
    int32_t dvr_id = -1;
    std::string name;
    std::string dvr_type;
    int32_t brand = 0;
    std::string username;
    std::string password;
    std::string address;
    int32_t port = 0;
    int32_t viewlog_port = 0;
    int32_t cmd_port = 0;
    // A recorder that speaks RTSP names its port and its live command ("%d": the camera);
    // absent (0, empty) for the others.
    int32_t rtsp_port = 0;
    std::string rtsp_command;
    std::vector<std::string> camera;
};

// The kinds of device a status reply can change.
enum class KYLDEVKIND { none, ctrl, door, lpr, lane, iobox, io };

// One device whose status words (or, for a door, work mode) a status reply changed. id is
// the device's own id (ctrl_id, lpr_id, iobox_id); subId the door's, lane's or point's id
// within it (-1 for the unit itself); ioType the point's io_type (-1 for other kinds).
struct KYLDEVICECHANGE {
    KYLDEVKIND kind = KYLDEVKIND::none;
    int32_t id = -1;
    int32_t subId = -1;
    int32_t ioType = -1;

    bool operator==(const KYLDEVICECHANGE&) const = default;
    auto operator<=>(const KYLDEVICECHANGE&) const = default;
};

struct KYLDEVICELIST {
    // True while the list was rebuilt from the whole device reply and not yet delivered;
    // false in copies that carry only status changes.
    bool fullList = true;
    // In a copy that carries status changes: the devices whose status words or work mode
    // differ from the previous delivery, each once, in the order the reply first named them.
    // Empty in full lists (everything is new there) and in the host's own list.
    std::vector<KYLDEVICECHANGE> changes;
    std::vector<KYLCTRLDATA> ctrls;
    std::vector<KYLLPRDATA> lprs;
    std::vector<KYLIOBOXDATA> ioboxes;
    std::vector<KYLDVRDATA> dvrs;
};

// Empties the four lists and sets the full-list flag.
void ClearDeviceList(KYLDEVICELIST& list);
KYLDEVICELIST CopyDeviceList(const KYLDEVICELIST& list);

// Look-ups scan in list order and return the first match, or null.
KYLCTRLDATA* FindController(KYLDEVICELIST& list, int32_t ctrlId);
KYLDOORDATA* FindDoor(KYLDEVICELIST& list, int32_t ctrlId, int32_t drId);
KYLLPRDATA* FindLpr(KYLDEVICELIST& list, int32_t lprId);
KYLLANEDATA* FindLane(KYLDEVICELIST& list, int32_t lprId, int32_t landId);
KYLIOBOXDATA* FindIoBox(KYLDEVICELIST& list, int32_t ioboxId);
KYLIODATA* FindIoPoint(KYLDEVICELIST& list, int32_t ioboxId, int32_t ioId, int32_t ioType);
const KYLCTRLDATA* FindController(const KYLDEVICELIST& list, int32_t ctrlId);
const KYLDOORDATA* FindDoor(const KYLDEVICELIST& list, int32_t ctrlId, int32_t drId);
const KYLLPRDATA* FindLpr(const KYLDEVICELIST& list, int32_t lprId);
const KYLLANEDATA* FindLane(const KYLDEVICELIST& list, int32_t lprId, int32_t landId);
const KYLIOBOXDATA* FindIoBox(const KYLDEVICELIST& list, int32_t ioboxId);
const KYLIODATA* FindIoPoint(const KYLDEVICELIST& list, int32_t ioboxId, int32_t ioId, int32_t ioType);

// Merges the status arrays ("ctrl", "door", "lpr", "lane", "iobox", "io") of one status reply
// into list. True when the reply held at least one status entry (even one that matches no
// device). When changes is given it receives the devices whose status words or work mode
// now differ from before the merge; an entry that repeats the current state, or a later
// entry that undoes an earlier one, changes nothing. Never throws.
bool MergeStatusReply(const Json::Value& root, KYLDEVICELIST& list, std::vector<KYLDEVICECHANGE>* changes);

// Fills a cleared list from the object of a whole device reply ("ctrl", "lpr", "iobox",
// "dvr"). The envelope is not looked at. Never throws.
void DeviceListFromJson(const Json::Value& root, KYLDEVICELIST& list);
