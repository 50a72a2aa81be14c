#pragma once
// "LumboxHost.rec": the video hosts and cameras the live-view children show. JSON printed by
// cJSON with the members in a fixed order, every byte's 4-bit halves exchanged. The file holds
// recorder log-ins, so it is created 0600 and replaced atomically.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Guid.h"

namespace lumbox {

struct LUMBOXCAMERA {
    std::string name;
    std::string ip;  // always empty in what this program writes
    bool ptz = false;
    uint8_t fisheye = 0;
    bool pptz = false;
    bool vr = false;
    bool face = false;
    bool groupCam = false;
    bool permit = true;
    bool active = true;
    bool thermal = false;
    bool oneWay = false;
    bool mic = false;
    bool dynamicMarking = false;
    int32_t stream = -1;
    bool operator==(const LUMBOXCAMERA&) const = default;
};

struct LUMBOXHOST {
    kyl::GUID guid;
    int32_t type = 0;
    std::string name;
    std::vector<LUMBOXCAMERA> cameras;
    std::string loginId;
    std::string loginPassword;
    std::vector<std::string> addresses;
    std::string mac;
    uint32_t videoPort = 0;
    uint32_t dataPort = 0;
    uint32_t logViewPort = 0;
    uint8_t curStream = 0;
    uint32_t optionMask = 0;
    uint8_t useAuth = 0;
    uint8_t saveAccount = 0;
    uint8_t pptz = 0;
    uint8_t groupCam = 0;
    kyl::GUID initGuid;
    uint16_t ipCamIndex = 0;
    std::string ipCamGuid;
    std::string rtspCommand;
    // The recorder's RTSP port; 0: its video port. Written ("wRtspPort", after
    // "strRtspCommand") only when set, so a list without RTSP recorders reads as before.
    uint32_t rtspPort = 0;
    bool operator==(const LUMBOXHOST&) const = default;
};

// The formatted JSON text, before the transform; empty when it cannot be printed.
std::string HostListJson(const std::vector<LUMBOXHOST>& hosts);
// ((b & 0x0F) << 4) | (b >> 4) on every byte; its own inverse.
void NibbleSwap(std::string& bytes);

// Writes the file: a 0600 temporary file beside it, every write checked, then renamed over the
// old one. False, with the old file untouched, when anything fails.
bool LumboxHostList_Save(const std::string& path, const std::vector<LUMBOXHOST>& hosts);
// The child's side: reads and parses the file. False, with the reason in *error, when it cannot
// be read or is not the expected JSON.
bool LumboxHostList_Load(const std::string& path, std::vector<LUMBOXHOST>& hosts, std::string* error = nullptr);
bool LumboxHostList_Parse(const std::string& json, std::vector<LUMBOXHOST>& hosts, std::string* error = nullptr);

}  // namespace lumbox
