#pragma once
// The records behind the device tree's nodes (controllers with doors, LPR units with lanes, IO
// boxes with points, DVRs) and the video device records the live-view programs are configured
// from, with their initial states and the look-ups by device id. They live inside the tree's
// model only; nothing outside it ever holds a pointer to one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicetree/TreeEdits.h"
#include "platform/Guid.h"
#include "webclient/DeviceList.h"

struct KYLHOSTINFO;
struct KYLDVRINFO;
struct tagTARNHDEVICEINFO;
struct tagTARNHMODULEINFO;

// The head every device node record starts with. Tree items are node ids of the model (0: none).
struct KYLNODEHEAD {
    uint16_t wMark = 0;
    uint16_t wReserved = 0;
    uint64_t node = 0;
    uint64_t parentNode = 0;
    void* owner = nullptr;  // host record for units, the parent node record for doors, lanes, points
};

// One link from a door, lane or IO point to a camera of a video device.
struct KYLDEVCAM {
    KYLDVRINFO* dvr = nullptr;
    int dvrId = -1;
    int camId = -1;
    tagTARNHMODULEINFO* camera = nullptr;
};

struct KYLDOORINFO {
    KYLNODEHEAD head;
    std::vector<KYLDEVCAM> cameras;
    std::string name;
    int position = -1;
    int dr_id = -1;
    DOORFLAGS flags;  // the ten status flags, all clear
};

struct KYLCONTROLLERINFO {
    KYLNODEHEAD head;
    std::vector<std::unique_ptr<KYLDOORINFO>> doors;
    std::string name;
    int position = -1;
    int ctrl_id = -1;
    KYLCTRLDATA model;
};

struct KYLLANEINFO {
    KYLNODEHEAD head;
    std::vector<KYLDEVCAM> cameras;
    std::string name;
    int position = -1;
    int lane_id = -1;
};

struct KYLLPRINFO {
    KYLNODEHEAD head;
    std::vector<std::unique_ptr<KYLLANEINFO>> lanes;
    std::string name;
    int position = -1;
    int lpr_id = -1;
    KYLLPRDATA model;
};

struct KYLIOPININFO {
    KYLNODEHEAD head;
    std::vector<KYLDEVCAM> cameras;
    std::string name;
    int position = -1;
    int io_id = -1;
    int ioKind = 0;  // 0 input, 1 output
};

struct KYLIOBOXINFO {
    KYLNODEHEAD head;
    std::vector<std::unique_ptr<KYLIOPININFO>> inputs;
    std::vector<std::unique_ptr<KYLIOPININFO>> outputs;
    std::string name;
    int position = -1;
    int iobox_id = -1;
    KYLIOBOXDATA model;
};

// One camera of a video device.
struct tagTARNHMODULEINFO {
    uint16_t wType = 511;
    uint16_t wReserved = 0;
    uint64_t node = 0;        // the last camera node made for it
    uint64_t parentNode = 0;  // that node's parent
    const kyl::GUID* deviceGuid = nullptr;
    int number = 0;  // 0-based position in the device's camera list
    std::string name;
    std::string address;
    uint32_t dwReserved = 0;
    uint16_t wReserved2 = 0;
};

// One DVR of a host as the live-view host list and playback see it. Fields this program does
// not fill keep their initial values; the live-view host list writer reads them as they are.
struct tagTARNHDEVICEINFO {
    uint16_t wMark = 0;
    uint16_t wReserved = 0;
    uint64_t node = 0;
    uint64_t parentNode = 0;
    KYLHOSTINFO* host = nullptr;
    uint8_t kind = 0;  // DVR 0, VIDEOSERVER 1, IPCAMERA 2, COMPACTDVR 3
    uint16_t ports[3] = {0, 0, 0};
    kyl::GUID guid;
    std::string text1, text2, text3;
    std::string name;
    std::string address;
    std::string text4;
    std::string user;
    std::string password;
    std::vector<std::unique_ptr<tagTARNHMODULEINFO>> cameras;
    uint16_t portWords[4] = {4550, 5550, 0, 80};
    uint16_t brand = 0;
    uint32_t value1 = 0, value2 = 0;
    uint8_t byValue = 0;
    uint16_t wValue1 = 0;
    uint32_t value3 = 0;
    uint16_t wValue2 = 0;
    uint32_t value4 = 0;
    kyl::GUID guid2;
    std::string text5, text6, text7;
    std::vector<std::string> list1, list2, list3;
    std::vector<std::string> list4;
    // The recorder's RTSP port and live command when it speaks RTSP (0 and empty otherwise),
    // for the live-view host list.
    uint16_t rtspPort = 0;
    std::string rtspCommand;
    KYLDVRINFO* dvr = nullptr;
};

// A DVR of a host: no tree node of its own; it owns its video device record.
struct KYLDVRINFO {
    KYLNODEHEAD head;
    std::string name;
    int position = -1;
    int dvr_id = -1;
    KYLDVRDATA model;
    std::unique_ptr<tagTARNHDEVICEINFO> device;
};

// The node records of one host, in snapshot order.
struct KYLHOSTNODES {
    std::vector<std::unique_ptr<KYLCONTROLLERINFO>> controllers;
    std::vector<std::unique_ptr<KYLLPRINFO>> lprs;
    std::vector<std::unique_ptr<KYLIOBOXINFO>> ioboxes;
    std::vector<std::unique_ptr<KYLDVRINFO>> dvrs;
};

// Look-ups walk their list in order and return the first match, or null. In the two-level
// look-ups only the first unit with the parent id is searched.
KYLCONTROLLERINFO* HostList_FindController(const KYLHOSTNODES& host, int ctrlId);
KYLDOORINFO* HostList_FindDoor(const KYLHOSTNODES& host, int doorId, int ctrlId);
KYLLPRINFO* HostList_FindLPR(const KYLHOSTNODES& host, int lprId);
KYLLANEINFO* HostList_FindLane(const KYLHOSTNODES& host, int laneId, int lprId);
KYLIOBOXINFO* HostList_FindIOBox(const KYLHOSTNODES& host, int ioboxId);
KYLIOPININFO* HostList_FindInput(const KYLHOSTNODES& host, int ioId, int ioboxId);
KYLIOPININFO* HostList_FindOutput(const KYLHOSTNODES& host, int ioId, int ioboxId);
const KYLIODATA* HostList_FindOutputModel(const std::vector<KYLIODATA>& points, int ioId);
KYLDVRINFO* HostList_FindDvr(const KYLHOSTNODES& host, int dvrId);

// Device kind from dvr_type ("DVR" 0, "VIDEOSERVER" 1, "IPCAMERA" 2, "COMPACTDVR" 3); -1 for
// any other type.
int HostList_DvrKind(const std::string& dvrType);

// Whether a DVR of this brand takes its command port first: fixed brands first, then the
// camera list file's "[DeviceList] Dev<brand>" (holding "PELCO" in any case) and its
// "[QuorvaneProduct] PD<i>" keys (i from 2 below "Num", low 16 bits compared).
// An empty path means "QuorIPCamXList.ini" in the system settings folder.
bool HostList_IsPortSwapBrand(uint16_t brand, const std::string& cameraListFile = {});
