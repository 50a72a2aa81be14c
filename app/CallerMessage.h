#pragma once
// The caller message record (KYLMA_HIMSG): what the assistant and the application that started
// it hand each other through the copy-data channel, byte for byte (little-endian):
//
//   0   260  instance name, zero-terminated (at most 259 characters)
//   260   4  sender's window handle
//   264   4  record version, always 1
//   268   4  record size: 308, or 292 for the device GUID record
//   272   2  sub-type
//   274   2  class
//   276  32  payload (16 in the device GUID record), zero when unused
//
// The channel frame carries tag 0x4B594C41 ("KYLA"), the record size as its length and the
// sender's handle as the message parameter. Plain C++: the caller stand-in uses it too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Guid.h"

namespace kylma {

inline constexpr uint32_t kCallerTag = 0x4B594C41;  // "KYLA"
inline constexpr uint32_t kHiMsgVersion = 1;
inline constexpr uint32_t kHiMsgSize = 308;
inline constexpr uint32_t kHiMsgDeviceSize = 292;
inline constexpr size_t kHiMsgNameBytes = 260;
inline constexpr size_t kHiMsgPayloadOffset = 276;

// Types: class in the high 16 bits, sub-type in the low 16 bits.
inline constexpr uint32_t KYLMA_HIMSG_APP_EXIT = 0x00000000;
inline constexpr uint32_t KYLMA_HIMSG_APP_READY = 0x00010000;
inline constexpr uint32_t KYLMA_HIMSG_APP_SHOW = 0x00020000;
inline constexpr uint32_t KYLMA_HIMSG_DEVICE_GUID = 0x00070000;
inline constexpr uint32_t KYLMA_HIMSG_RELOAD_HOSTLIST = 0x00080001;
inline constexpr uint32_t KYLMA_HIMSG_UPDATE_TITLE = 0x00080004;

struct KYLMA_HIMSG {
    std::string instanceName;  // cut to 259 bytes when encoded
    uint32_t senderWnd = 0;
    uint32_t version = kHiMsgVersion;
    uint32_t size = kHiMsgSize;
    uint16_t subType = 0;
    uint16_t msgClass = 0;
    std::array<uint8_t, 32> payload{};  // only the first 16 bytes travel in a 292-byte record

    uint32_t Type() const { return (uint32_t(msgClass) << 16) | subType; }
    // The first 32-bit payload value (the show flag of KYLMA_HIMSG_APP_SHOW).
    uint32_t PayloadU32() const;
};

// The record size the type calls for: 292 for the device GUID record, 308 for every other.
uint32_t HiMsgSizeForType(uint32_t type);

// A record of the given type with its size, version 1 and a zero payload.
KYLMA_HIMSG MakeHiMsg(uint32_t type, const std::string& instanceName, uint32_t senderWnd);
KYLMA_HIMSG MakeShowMsg(bool show, const std::string& instanceName, uint32_t senderWnd);
KYLMA_HIMSG MakeDeviceGuidMsg(const kyl::GUID& device, const std::string& instanceName, uint32_t senderWnd);
// The device GUID of a 292-byte record (the first 16 payload bytes, in the GUID's binary layout).
kyl::GUID HiMsgDeviceGuid(const KYLMA_HIMSG& msg);

// The bytes of the record: msg.size bytes (292 or 308; any other size encodes as 308).
std::vector<uint8_t> EncodeHiMsg(const KYLMA_HIMSG& msg);
// Reads a record of 292 or 308 bytes; false for any other length. The fields are taken as
// they stand: CheckHiMsg says whether the record is acceptable.
bool DecodeHiMsg(const uint8_t* data, size_t size, KYLMA_HIMSG& msg);

enum class HiMsgCheck { ok, badVersion, badSize, badSender };
// A received record is acceptable when its version is 1, its size field and its length are
// the size of its type, and (expectedSender non-zero) it names that sender.
HiMsgCheck CheckHiMsg(const KYLMA_HIMSG& msg, size_t receivedBytes, uint32_t expectedSender);
const char* HiMsgCheckText(HiMsgCheck check);

// "APP_EXIT", "APP_READY", ... or "UNKNOWN".
const char* HiMsgTypeName(uint32_t type);

}  // namespace kylma
