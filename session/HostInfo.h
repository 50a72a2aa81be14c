#pragma once
// KYLHOSTINFO: one server of the host list file. The device tree owns a record once it
// shows the host; the live-view host list reads it.
#include "platform/Guid.h"
#include "webclient/DeviceList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KYLCONTROLLERINFO;
struct KYLLPRINFO;
struct KYLIOBOXINFO;
struct KYLDVRINFO;

inline constexpr uint8_t KYLHOST_KIND_NEW = 254;
inline constexpr uint8_t KYLHOST_KIND_FILE = 7;  // every record read from the host list file

struct KYLHOSTINFO {
    uint16_t wMark = 1;
    uint16_t wReserved = 0;
    void* hTreeItem = nullptr;   // set by the device tree when it shows the host
    void* pTreeOwner = nullptr;  // set by the device tree
    uint32_t dwReserved = 0;
    uint8_t byHostKind = KYLHOST_KIND_NEW;
    // Defaults of a record made in code; a record read from the file carries what the file
    // says (0 when absent).
    uint16_t wVideoPort = 5611;
    uint16_t wDataPort = 0;
    uint16_t wVLogPort = 5552;
    uint16_t wWebPort = 80;
    uint16_t wExtraPort = 56000;  // never set from the file
    kyl::GUID guid;
    std::string HostGUID;  // exactly as it stands in the file
    std::string HostName;
    std::string Address;
    std::string SpareText;  // always empty
    std::string LoginID;
    std::string LoginPW;
    // Filled by the device tree; the pointed-to records belong to the tree.
    KYLDEVICELIST DeviceList;
    std::vector<KYLCONTROLLERINFO*> Controllers;
    std::vector<KYLLPRINFO*> Lprs;
    std::vector<KYLIOBOXINFO*> IoBoxes;
    std::vector<KYLDVRINFO*> Dvrs;
    uint8_t byFlag = 0;
    uint8_t byReserved[16] = {};
};

using KYLHOSTINFOLIST = std::vector<std::unique_ptr<KYLHOSTINFO>>;
