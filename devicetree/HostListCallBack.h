#pragma once
// What the device tree panel reports to its owner (the main window), on the window thread.
#include <cstdint>

#include "platform/Guid.h"

class CHostListCallBack {
public:
    // 1: the device list of a host was rebuilt (the live-view host list was written again)
    // 2: a camera was dropped outside the tree (HOSTLISTDROP)
    // 3: cameras to view (HOSTLISTVIEW)
    // 5: the panel's rectangle changed (HOSTLISTRECT, screen coordinates)
    // 6: a device GUID for the caller (kyl::GUID)
    // 7: a device operation request (from the operation menus)
    static constexpr int kRebuilt = 1;
    static constexpr int kDrop = 2;
    static constexpr int kView = 3;
    static constexpr int kResized = 5;
    static constexpr int kDeviceGuid = 6;
    static constexpr int kOperation = 7;

    virtual ~CHostListCallBack() = default;
    virtual void OnHostList_Command(int command, const void* data) = 0;
};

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

struct HOSTLISTVIEW {
    HOSTLISTVIEWENTRY entries[16];
    int count = 0;
};

struct HOSTLISTRECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
