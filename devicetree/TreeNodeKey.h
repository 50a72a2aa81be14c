#pragma once
// What names a tree node across rebuilds and reconnects: node ids are never reused, so the
// operator's expanded branches and selection are kept by what the node stands for instead.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/Guid.h"

struct TREENODEKEY {
    int kind = 0;  // node kind (300 host, 2 controller list, 1 controller, 3 door, ... 13 camera)
    kyl::GUID hostGuid;
    int deviceId = -1;  // ctrl_id, lpr_id or iobox_id of the node or its unit
    int subId = -1;     // dr_id, lane id or io_id
    int ioKind = -1;    // points: 0 input, 1 output
    // Cameras: the video device and the camera number. A camera linked from several doors has
    // one node under each; the ids above tell them apart.
    kyl::GUID cameraGuid;
    int camera = -1;
    bool operator==(const TREENODEKEY&) const = default;
};

struct TREENODEKEYHASH {
    size_t operator()(const TREENODEKEY& k) const noexcept {
        // FNV-1a over the fields; the GUID bytes are read field by field (no padding read).
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t v) {
            for (int i = 0; i < 8; ++i) {
                h ^= (v >> (i * 8)) & 0xFF;
                h *= 1099511628211ull;
            }
        };
        auto guid = [&mix](const kyl::GUID& g) {
            mix(g.Data1 | (uint64_t(g.Data2) << 32) | (uint64_t(g.Data3) << 48));
            uint64_t tail = 0;
            for (int i = 0; i < 8; ++i) tail |= uint64_t(g.Data4[i]) << (i * 8);
            mix(tail);
        };
        mix(uint64_t(uint32_t(k.kind)) | (uint64_t(uint32_t(k.deviceId)) << 32));
        mix(uint64_t(uint32_t(k.subId)) | (uint64_t(uint32_t(k.ioKind)) << 32));
        mix(uint32_t(k.camera));
        guid(k.hostGuid);
        guid(k.cameraGuid);
        return static_cast<size_t>(h);
    }
};
