#pragma once
// The live-view host list as this program fills it: one entry from each video device record of
// the device tree (the file's layout is abi/lumbox/LumboxHostList.h).
#include <cstdint>
#include <string>
#include <vector>

#include "abi/lumbox/LumboxHostList.h"

struct VIDEODEVICECOPY;

namespace lumbox {

// Host type of a device kind; -1 for kinds not written (4, 7, above 9).
int32_t HostTypeOfKind(int kind);
// One host entry from a video device record as this program holds it; false when its kind is
// not written. The option flags of this program's records are 0, so one address is written.
bool HostFromVideoDevice(const VIDEODEVICECOPY& device, LUMBOXHOST& out);
// The host's option flags: 0x10 or 0x40 write every address of the list, otherwise the one
// address; 0x10 sets PPTZ, 0x40 without 0x10 sets group camera.
void SetOptionFlags(LUMBOXHOST& host, uint16_t flags, const std::vector<std::string>& addressList,
                    const std::string& address);
std::vector<LUMBOXHOST> HostsFromVideoDevices(const std::vector<VIDEODEVICECOPY>& devices);

}  // namespace lumbox
