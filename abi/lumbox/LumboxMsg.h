#pragma once
// The records exchanged with the live-view children over the copy-data channel (tag "LMBX").
// Every record starts with {index, window, version, size, type} as 32-bit little-endian values;
// the bodies follow at fixed offsets. Built and read with explicit little-endian accesses so
// the layout never depends on the compiler's packing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Guid.h"

namespace lumbox {

constexpr uint32_t kTag = 0x4C4D4258;  // "LMBX"
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 20;

constexpr uint32_t LUMBOX_MSG_APP_EXIT = 0x00000000;
constexpr uint32_t LUMBOX_MSG_APP_READY = 0x00010000;
constexpr uint32_t LUMBOX_MSG_CMD_REDRAW = 0x00020001;
constexpr uint32_t LUMBOX_MSG_CMD_UPDATE_HOST = 0x00080001;
constexpr uint32_t LUMBOX_MSG_CMD_UPDATE_OPTION = 0x00080002;
constexpr uint32_t LUMBOX_MSG_APP_UPDATE_LAYOUT = 0x00080004;
constexpr uint32_t LUMBOX_MSG_APP_DROPOBJ = 0x00090001;
constexpr uint32_t LUMBOX_MSG_APP_VIEWLOG = 0x000A0000;
constexpr uint32_t LUMBOX_MSG_LOG = 0x000B0000;
constexpr uint32_t LUMBOX_MSG_CMD_LOCATECAM = 0x000D0002;

constexpr uint32_t kLogRecordSize = 356;

// Class (high 16 bits) and subtype (low 16 bits) of a type value.
constexpr uint32_t TypeClass(uint32_t type) { return type >> 16; }
constexpr uint32_t TypeSubtype(uint32_t type) { return type & 0xFFFF; }

// The size a record of this type has; 0 for a type this program does not know.
uint32_t RecordSizeForType(uint32_t type);
// The largest record of any type, for the channel's size check of the tag.
constexpr uint32_t kMaxRecordSize = kLogRecordSize;

struct LUMBOX_MSG_HEADER {
    int32_t index = -1;
    uint32_t window = 0;
    uint32_t version = kVersion;
    uint32_t size = 0;
    uint32_t type = 0;
};

// The ready rectangle (left, top, right, bottom) and the four ready values.
struct LUMBOXREADY {
    int32_t rect[4] = {0, 0, 0, 0};
    uint32_t values[4] = {0, 0, 0, 0};
    bool operator==(const LUMBOXREADY&) const = default;
};

struct LUMBOXDROP {
    int32_t x = 0;
    int32_t y = 0;
    int32_t values[3] = {1, 1, 1};
    kyl::GUID owner;
    int32_t camera = 0;
    int32_t last = -1;
    bool operator==(const LUMBOXDROP&) const = default;
};

struct LUMBOXLOG {
    int32_t code = 0;
    kyl::GUID host;
    int32_t camera = 0;
};

// The option block this program always sends: 1, then 00 01 01 01 01 01 01 01 00 00 00 00.
using OptionBlock = std::array<uint8_t, 16>;
OptionBlock DefaultOptionBlock();

using Record = std::vector<uint8_t>;

// Builders: index and window go into the header; version 1 and the type's size are set.
Record BuildExit(int32_t index, uint32_t window, const LUMBOXREADY& ready);
Record BuildReady(int32_t index, uint32_t window, const LUMBOXREADY& ready);
Record BuildRedraw(int32_t index, uint32_t window);
Record BuildUpdateHost(int32_t index, uint32_t window);
Record BuildUpdateOption(int32_t index, uint32_t window, const OptionBlock& options);
Record BuildDropObj(int32_t index, uint32_t window, const LUMBOXDROP& drop);
Record BuildLog(int32_t index, uint32_t window, const LUMBOXLOG& log);
// Records only children send; built here for the child program and the tests.
Record BuildUpdateLayout(int32_t index, uint32_t window);
Record BuildViewLog(int32_t index, uint32_t window);
Record BuildLocateCam(int32_t index, uint32_t window);

// Readers: nullopt when the bytes are shorter than the record needs.
std::optional<LUMBOX_MSG_HEADER> ReadHeader(const uint8_t* data, size_t size);
std::optional<LUMBOXREADY> ReadReady(const uint8_t* data, size_t size);  // EXIT and READY bodies
std::optional<LUMBOXDROP> ReadDropObj(const uint8_t* data, size_t size);
std::optional<LUMBOXLOG> ReadLog(const uint8_t* data, size_t size);
std::optional<OptionBlock> ReadUpdateOption(const uint8_t* data, size_t size);

// The 16-byte GUID as it lies in memory on the Windows side: Data1, Data2, Data3 little-endian,
// then the eight Data4 bytes.
void WriteGuid(uint8_t* at, const kyl::GUID& g);
kyl::GUID ReadGuid(const uint8_t* at);

// Why a received record is refused, or ok.
enum class Check { ok, tooShort, badIndex, badSize, unknownType };
// A record from a child is used only when its index is 0 or 1, its header's size is the size
// of its type (and of the bytes received); unknown types are refused.
Check CheckIncoming(const uint8_t* data, size_t size);

}  // namespace lumbox
