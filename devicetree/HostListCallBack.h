#pragma once
// What the device tree panel reports to its owner (the main window), on the window thread.
#include <cstdint>
#include <variant>

#include "devicetree/DeviceOpMenu.h"
#include "platform/Guid.h"

// The device list of a host was rebuilt (the live-view host list was written again).
struct HOSTLISTREBUILT {};

// A camera was dropped outside the tree.
struct HOSTLISTDROP {
    int x = 0;
    int y = 0;
    int kind = 13;
    kyl::GUID device;
    int camera = 0;
};

struct HOSTLISTVIEWENTRY {
    kyl::GUID device;
    int camera = 0;
};

// Cameras to view.
struct HOSTLISTVIEW {
    HOSTLISTVIEWENTRY entries[16];
    int count = 0;
};

// The panel's rectangle changed, in screen coordinates.
struct HOSTLISTRECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A device GUID for the caller.
struct HOSTLISTDEVICEGUID {
    kyl::GUID device;
};

// One command of the panel, carrying its payload by value; a device operation request from
// the operation menus travels as its DEVOPREQUEST.
using HOSTLISTCOMMAND =
    std::variant<HOSTLISTREBUILT, HOSTLISTDROP, HOSTLISTVIEW, HOSTLISTRECT, HOSTLISTDEVICEGUID, DEVOPREQUEST>;

class CHostListCallBack {
public:
    virtual ~CHostListCallBack() = default;
    virtual void OnHostList_Command(const HOSTLISTCOMMAND& command) = 0;
};
