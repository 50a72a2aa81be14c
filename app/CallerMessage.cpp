/*
 * Builds, serialises, reads back and checks the fixed-layout caller records. The Make functions
 * fill a KYLMA_HIMSG whose payload bytes are already in wire order, and EncodeHiMsg turns it into
 * 292 or 308 bytes. On the receiving side DecodeHiMsg copies the fields unjudged, so CheckHiMsg
 * has to run on the result, with the received length, before the fields are relied on. Integers
 * pass through the byte helpers, so the layout depends neither on the host's byte order nor on
 * struct padding.
 */
#include "app/CallerMessage.h"

#include <algorithm>
#include <cstring>

namespace kylma {
namespace {

// Shifts put the low byte first on any host: 308 (0x134) becomes 34 01 00 00. p needs four
// writable bytes but no alignment.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

uint32_t KYLMA_HIMSG::PayloadU32() const { return GetU32(payload.data()); }

uint32_t HiMsgSizeForType(uint32_t type) {
    // The whole 32-bit type is compared, so class 7 with sub-type 1 (0x00070001) gets 308.
    return type == KYLMA_HIMSG_DEVICE_GUID ? kHiMsgDeviceSize : kHiMsgSize;
}

KYLMA_HIMSG MakeHiMsg(uint32_t type, const std::string& instanceName, uint32_t senderWnd) {
    KYLMA_HIMSG msg;
    msg.instanceName = instanceName;
    msg.senderWnd = senderWnd;
    msg.size = HiMsgSizeForType(type);
    // Type() joins these two fields again: 0x00080004 splits into class 8 and sub-type 4.
    msg.msgClass = uint16_t(type >> 16);
    msg.subType = uint16_t(type & 0xFFFF);
    return msg;
}

KYLMA_HIMSG MakeShowMsg(bool show, const std::string& instanceName, uint32_t senderWnd) {
    KYLMA_HIMSG msg = MakeHiMsg(KYLMA_HIMSG_APP_SHOW, instanceName, senderWnd);
    PutU32(msg.payload.data(), show ? 1 : 0);
    return msg;
}

KYLMA_HIMSG MakeDeviceGuidMsg(const kyl::GUID& device, const std::string& instanceName, uint32_t senderWnd) {
    KYLMA_HIMSG msg = MakeHiMsg(KYLMA_HIMSG_DEVICE_GUID, instanceName, senderWnd);
    uint8_t* p = msg.payload.data();
    // The three integers are stored low byte first and Data4 is copied in order: 4 + 2 + 2 + 8
    // fills the 16 bytes that a 292-byte record carries.
    PutU32(p, device.Data1);
    PutU16(p + 4, device.Data2);
    PutU16(p + 6, device.Data3);
    std::memcpy(p + 8, device.Data4, 8);
    return msg;
}

// The type is not looked at; for any other record this returns whatever its first 16 payload bytes
// hold.
kyl::GUID HiMsgDeviceGuid(const KYLMA_HIMSG& msg) {
    const uint8_t* p = msg.payload.data();
    kyl::GUID g;
    g.Data1 = GetU32(p);
    g.Data2 = GetU16(p + 4);
    g.Data3 = GetU16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

std::vector<uint8_t> EncodeHiMsg(const KYLMA_HIMSG& msg) {
    // This normalised size, not msg.size, is also what goes into the size field, so field and
    // length agree.
    const uint32_t size = msg.size == kHiMsgDeviceSize ? kHiMsgDeviceSize : kHiMsgSize;
    // The zero fill supplies the name's terminator.
    std::vector<uint8_t> out(size, 0);
    const size_t nameBytes = std::min(msg.instanceName.size(), kHiMsgNameBytes - 1);
    std::memcpy(out.data(), msg.instanceName.data(), nameBytes);
    PutU32(&out[260], msg.senderWnd);
    PutU32(&out[264], msg.version);
    PutU32(&out[268], size);
    PutU16(&out[272], msg.subType);
    PutU16(&out[274], msg.msgClass);
    // Copies 308 - 276 = 32 or 292 - 276 = 16 bytes, never more than the payload array holds.
    std::memcpy(&out[kHiMsgPayloadOffset], msg.payload.data(), size - kHiMsgPayloadOffset);
    return out;
}

bool DecodeHiMsg(const uint8_t* data, size_t size, KYLMA_HIMSG& msg) {
    // Two exact lengths keep every fixed offset below in range. On false, msg is left untouched.
    if (!data || (size != kHiMsgSize && size != kHiMsgDeviceSize)) return false;
    const auto* name = reinterpret_cast<const char*>(data);
    msg.instanceName.assign(name, strnlen(name, kHiMsgNameBytes - 1));
    msg.senderWnd = GetU32(data + 260);
    msg.version = GetU32(data + 264);
    msg.size = GetU32(data + 268);
    msg.subType = GetU16(data + 272);
    msg.msgClass = GetU16(data + 274);
    // A short record fills only half the array; without this a reused msg would keep old bytes in
    // the other half.
    msg.payload.fill(0);
    std::memcpy(msg.payload.data(), data + kHiMsgPayloadOffset, size - kHiMsgPayloadOffset);
    return true;
}

HiMsgCheck CheckHiMsg(const KYLMA_HIMSG& msg, size_t receivedBytes, uint32_t expectedSender) {
    if (msg.version != kHiMsgVersion) return HiMsgCheck::badVersion;
    const uint32_t want = HiMsgSizeForType(msg.Type());
    // Both the claimed and the received size must fit the type: a device GUID record sent as 308
    // bytes fails even if its size field says 308.
    if (msg.size != want || receivedBytes != want) return HiMsgCheck::badSize;
    if (expectedSender != 0 && msg.senderWnd != expectedSender) return HiMsgCheck::badSender;
    return HiMsgCheck::ok;
}

const char* HiMsgCheckText(HiMsgCheck check) {
    switch (check) {
        case HiMsgCheck::ok: return "ok";
        case HiMsgCheck::badVersion: return "version is not 1";
        case HiMsgCheck::badSize: return "size does not match its type";
        case HiMsgCheck::badSender: return "sender is not the caller window";
    }
    return "?";
}

const char* HiMsgTypeName(uint32_t type) {
    switch (type) {
        case KYLMA_HIMSG_APP_EXIT: return "APP_EXIT";
        case KYLMA_HIMSG_APP_READY: return "APP_READY";
        case KYLMA_HIMSG_APP_SHOW: return "APP_SHOW";
        case KYLMA_HIMSG_DEVICE_GUID: return "DEVICE_GUID";
        case KYLMA_HIMSG_RELOAD_HOSTLIST: return "RELOAD_HOSTLIST";
        case KYLMA_HIMSG_UPDATE_TITLE: return "UPDATE_TITLE";
    }
    return "UNKNOWN";
}

}  // namespace kylma
