#pragma once
// The device tree panel's model: every host with its devices as node records, the video device
// records (DVRs and their cameras) the live-view programs and playback read, and what the
// status words of each snapshot mean for the operator. Plain C++ under one lock; every change
// returns the tree edits that show it, and nothing here waits for the window thread.
//
// Threads: AddHost, UpdateHost and DeleteHost run on the thread that loads the host list;
// ApplyDeviceList, ResetIcon and SetHostConnState on the panel's "HostList" thread; the
// look-ups on any thread. Every call takes the model's lock for its whole length and returns
// copies; the only call out while holding it is the text look-up (the language's own lock,
// taken alone), which must never call back into the model.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devicetree/StatusAlarms.h"
#include "devicetree/TreeEdits.h"
#include "platform/Guid.h"
#include "session/HostInfo.h"
#include "webclient/DeviceList.h"
#include "webclient/KylMgrDevStatusClientCallback.h"

// One camera of a video device, as a value.
struct VIDEOCAMERACOPY {
    kyl::GUID deviceGuid;
    int number = 0;  // 0-based position in the device's camera list
    std::string name;
    std::string address;
};

// A video device record (one DVR of a host) as a value: what the live-view host list, the
// playback request and the live-view log entries need.
struct VIDEODEVICECOPY {
    kyl::GUID guid;
    uint8_t kind = 0;  // DVR 0, VIDEOSERVER 1, IPCAMERA 2, COMPACTDVR 3
    kyl::GUID hostGuid;
    std::string hostName;
    std::string hostAddress;
    int dvrId = -1;
    std::string name;
    std::string address;
    std::string user;
    std::string password;
    uint16_t ports[3] = {0, 0, 0};  // after the port-swap test
    uint16_t brand = 0;
    uint16_t rtspPort = 0;    // 0: the recorder speaks no RTSP
    std::string rtspCommand;  // its live command, "%d" for the camera
    std::vector<VIDEOCAMERACOPY> cameras;
};

// {device GUID, camera number}: a camera bound to a door, lane or IO point.
struct CAMERAREF {
    kyl::GUID deviceGuid;
    int number = 0;
    bool operator==(const CAMERAREF&) const = default;
};

// What a node is, for the panel's gestures and menus.
struct TREENODEINFO {
    int kind = 0;   // 0 when the node is unknown
    int value = 0;  // camera number for camera nodes
    kyl::GUID hostGuid;
    int deviceId = -1;                // ctrl_id, lpr_id or iobox_id of the node or its unit
    int subId = -1;                   // dr_id, lane id or io_id
    int ioKind = -1;                  // points: 0 input, 1 output
    std::optional<CAMERAREF> camera;  // camera nodes
};

// What the operation menus need of a node, as values: its host, what the node shows, and the
// model record copy of its unit (controller for controllers and doors, LPR unit for units and
// lanes, IO box for boxes and points).
struct TREENODEDETAIL {
    TREENODEINFO info;
    std::string text;
    std::string unitText;  // the tree text of the unit a door, lane or IO point belongs to
    int image = 0;
    DOORFLAGS flags;       // doors
    bool hasHost = false;  // the node's host is still in the model
    std::string hostName;
    std::string hostAddress;
    uint8_t hostKind = 0;
    int controllerCount = 0;  // controller records of the host
    std::optional<KYLCTRLDATA> controller;
    std::optional<KYLLPRDATA> lpr;
    std::optional<KYLIOBOXDATA> iobox;
};

class CHostTreeModel {
public:
    // Language look-up (key -> text, empty when the language has none); tests pass their own.
    using TextFn = std::function<std::string(const std::string& key)>;
    // The camera list file (its "[DeviceList]" and "[QuorvaneProduct]" keys) for the port-swap
    // test; empty: "QuorIPCamXList.ini" in the system settings folder.
    explicit CHostTreeModel(TextFn text = {}, std::string cameraListFile = {});
    ~CHostTreeModel();
    CHostTreeModel(const CHostTreeModel&) = delete;
    CHostTreeModel& operator=(const CHostTreeModel&) = delete;

    // A new host node at the root (text: host name, image 1, state image). The model owns the
    // record from here on.
    TREEEDITS AddHost(std::unique_ptr<KYLHOSTINFO> host);
    // Ports and texts of the stored host with the same GUID; its node shows the new name.
    // *found false (and no edits) when there is no such host.
    TREEEDITS UpdateHost(const KYLHOSTINFO& host, bool* found = nullptr);
    // The host's subtree and records; its video devices leave the video device list. No edits
    // for a host that is not there.
    TREEEDITS DeleteHost(const kyl::GUID& hostGuid);
    // A snapshot of one host: a full list (fullList) rebuilds the host's devices first (DVR
    // GUIDs kept for the same id and address); then the status words of every device (or, in a
    // change-only snapshot, of the devices its change set names) become texts, images and door
    // flags. Only what differs from what the tree shows gives an edit. *rebuilt tells whether
    // the device list was rebuilt (the live-view host list is then written again).
    TREEEDITS ApplyDeviceList(const kyl::GUID& hostGuid, const KYLDEVICELIST& snapshot,
                              bool* rebuilt = nullptr);
    // Back to the idle image: deviceKind 1 controller (18), 4 LPR unit (24), 7 IO box (9).
    TREEEDITS ResetIcon(const kyl::GUID& hostGuid, int deviceKind, int deviceId);
    // The server connection of a host: host node image and bracket text, and whether its
    // devices' last status is stale (it is once the connection failed or was refused).
    TREEEDITS SetHostConnState(const kyl::GUID& hostGuid, const KYLCONNSTATUS& status);
    // The live-view icon of a camera's node (the last one made for it): state 0 image 2, 1 image 4,
    // 2 image 3; any other state, or a camera the device does not have, changes nothing.
    TREEEDITS SetCameraViewState(int number, const kyl::GUID& deviceGuid, int state);
    // Everything, at close.
    TREEEDITS Clear();
    // Where ApplyDeviceList and SetHostConnState send the status alarm records of doors and
    // hosts (after the lock is released, on their own thread). Set before hosts arrive.
    void SetStatusAlarmSink(STATUSALARMSINK sink) { m_alarmSink = std::move(sink); }

    // Look-ups.
    std::optional<TREENODEINFO> NodeInfo(uint64_t nodeId) const;
    std::optional<TREENODEDETAIL> NodeDetail(uint64_t nodeId) const;
    bool GetDoorCameras(const kyl::GUID& host, int ctrlId, int doorId, std::vector<CAMERAREF>& out) const;
    bool GetLaneCameras(const kyl::GUID& host, int lprId, int laneId, std::vector<CAMERAREF>& out) const;
    bool GetIOCameras(const kyl::GUID& host, int ioboxId, int ioId, std::vector<CAMERAREF>& out) const;
    std::optional<VIDEODEVICECOPY> FindVideoDevice(const kyl::GUID& deviceGuid) const;
    std::optional<VIDEODEVICECOPY> GetVideoDevice(int dvrId, const kyl::GUID& hostGuid) const;
    std::vector<VIDEODEVICECOPY> VideoDevices() const;
    // The node of a camera (the last one made for it); 0 when none.
    uint64_t CameraNode(const kyl::GUID& deviceGuid, int number) const;
    // The tooltip of a node: the door's alarm lines, or the host's refusal message; empty
    // otherwise. door: true for a door node (its tooltip is used even when empty).
    std::string Tooltip(uint64_t nodeId, bool* door = nullptr) const;
    size_t HostCount() const;
    // Distinct texts the nodes hold, each once however many nodes show it.
    size_t TextsHeld() const;
    bool HasHost(const kyl::GUID& hostGuid) const;
    // The tree text of a host's device node of this kind and ids (subId -1 for units); "" when
    // there is none.
    std::string DeviceText(const kyl::GUID& hostGuid, int kind, int deviceId, int subId) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;  // guarded by m_lock
    mutable std::mutex m_lock;
    STATUSALARMSINK m_alarmSink;  // written before hosts arrive, then only read
};
