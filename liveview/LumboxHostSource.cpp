#include "liveview/LumboxHostSource.h"

#include "devicetree/HostTreeModel.h"

namespace lumbox {

int32_t HostTypeOfKind(int kind) {
    switch (kind) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 5: return 4;
        case 6: return 5;
        case 8: return 6;
        case 9: return 7;
        default: return -1;
    }
}

bool HostFromVideoDevice(const VIDEODEVICECOPY& d, LUMBOXHOST& h) {
    const int32_t type = HostTypeOfKind(d.kind);
    if (type < 0) return false;
    h = LUMBOXHOST{};
    h.guid = d.guid;
    h.type = type;
    h.name = d.name;
    for (const VIDEOCAMERACOPY& c : d.cameras) {
        LUMBOXCAMERA cam;
        cam.name = c.name;
        h.cameras.push_back(std::move(cam));
    }
    h.loginId = d.user;
    h.loginPassword = d.password;
    // This program's video device records carry no option flags: the one address is written.
    SetOptionFlags(h, 0, {}, d.address);
    h.videoPort = d.ports[0];
    h.dataPort = d.ports[1];
    h.logViewPort = d.ports[2];
    h.rtspCommand = d.rtspCommand;
    h.rtspPort = d.rtspPort;
    return true;
}

void SetOptionFlags(LUMBOXHOST& h, uint16_t flags, const std::vector<std::string>& addressList,
                    const std::string& address) {
    h.optionMask = flags;
    h.pptz = (flags & 0x10) ? 1 : 0;
    h.groupCam = ((flags & 0x40) && !(flags & 0x10)) ? 1 : 0;
    if (flags & 0x50)
        h.addresses = addressList;
    else
        h.addresses = {address};
}

std::vector<LUMBOXHOST> HostsFromVideoDevices(const std::vector<VIDEODEVICECOPY>& devices) {
    std::vector<LUMBOXHOST> hosts;
    for (const VIDEODEVICECOPY& d : devices) {
        LUMBOXHOST h;
        if (HostFromVideoDevice(d, h)) hosts.push_back(std::move(h));
    }
    return hosts;
}

}  // namespace lumbox
