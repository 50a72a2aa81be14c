/*
 * Turns messages into fixed-size byte records and reads them back. Each Build function starts with
 * Make, which sizes the record by RecordSizeForType and fills the common header in bytes 0 to 19;
 * the type's own values follow from byte 20. A receiver needs CheckIncoming first and then the
 * Read function that fits the type, since the Read functions test only pointer and length. Offsets
 * are spelled out on both sides, so a layout change must touch the Build function, the Read
 * function and the size table together.
 */
#include "abi/lumbox/LumboxMsg.h"

#include <cstring>

namespace lumbox {

namespace {

// Stores the lowest byte first whatever the machine's own byte order: 52 (0x34) becomes 34 00 00
// 00.
void Put32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Get32(const uint8_t* at) {
    // The casts come before the shifts because a byte promoted to int and shifted by 24 could run
    // into the sign bit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// type must be one that RecordSizeForType knows; for another the record would be empty, with no
// room for the header. Body bytes that the caller does not fill stay 0.
Record Make(uint32_t type, int32_t index, uint32_t window) {
    const uint32_t size = RecordSizeForType(type);
    Record r(size, 0);
    Put32(&r[0], static_cast<uint32_t>(index));
    Put32(&r[4], window);
    Put32(&r[8], kVersion);
    Put32(&r[12], size);
    Put32(&r[16], type);
    return r;
}

// Puts rect at bytes 20 to 35 and values at 36 to 51, which exactly fills a 52-byte record (20 +
// 16 + 16).
void PutReady(Record& r, const LUMBOXREADY& ready) {
    for (int i = 0; i < 4; ++i) Put32(&r[20 + 4 * i], static_cast<uint32_t>(ready.rect[i]));
    for (int i = 0; i < 4; ++i) Put32(&r[36 + 4 * i], ready.values[i]);
}

}  // namespace

// Sizes include the header, so 20 means a record without a body. 0 is the mark by which
// CheckIncoming recognises an unknown type.
uint32_t RecordSizeForType(uint32_t type) {
    switch (type) {
        case LUMBOX_MSG_APP_EXIT: return 52;
        case LUMBOX_MSG_APP_READY: return 52;
        case LUMBOX_MSG_CMD_REDRAW: return 20;
        case LUMBOX_MSG_CMD_UPDATE_HOST: return 20;
        case LUMBOX_MSG_CMD_UPDATE_OPTION: return 36;
        case LUMBOX_MSG_APP_UPDATE_LAYOUT: return 36;
        case LUMBOX_MSG_APP_DROPOBJ: return 64;
        case LUMBOX_MSG_APP_VIEWLOG: return 52;
        case LUMBOX_MSG_LOG: return kLogRecordSize;
        case LUMBOX_MSG_CMD_LOCATECAM: return 44;
        default: return 0;
    }
}

OptionBlock DefaultOptionBlock() {
    return {1, 0, 0, 0, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
}

// Takes 16 bytes: the first three fields lowest byte first, Data4 unchanged. A Data2 of 0x1234
// puts 34 at byte 4 and 12 at byte 5.
void WriteGuid(uint8_t* at, const kyl::GUID& g) {
    Put32(at, g.Data1);
    at[4] = static_cast<uint8_t>(g.Data2);
    at[5] = static_cast<uint8_t>(g.Data2 >> 8);
    at[6] = static_cast<uint8_t>(g.Data3);
    at[7] = static_cast<uint8_t>(g.Data3 >> 8);
    std::memcpy(at + 8, g.Data4, 8);
}

kyl::GUID ReadGuid(const uint8_t* at) {
    kyl::GUID g;
    g.Data1 = Get32(at);
    g.Data2 = static_cast<uint16_t>(at[4] | at[5] << 8);
    g.Data3 = static_cast<uint16_t>(at[6] | at[7] << 8);
    std::memcpy(g.Data4, at + 8, 8);
    return g;
}

Record BuildExit(int32_t index, uint32_t window, const LUMBOXREADY& ready) {
    Record r = Make(LUMBOX_MSG_APP_EXIT, index, window);
    PutReady(r, ready);
    return r;
}

Record BuildReady(int32_t index, uint32_t window, const LUMBOXREADY& ready) {
    Record r = Make(LUMBOX_MSG_APP_READY, index, window);
    PutReady(r, ready);
    return r;
}

Record BuildRedraw(int32_t index, uint32_t window) { return Make(LUMBOX_MSG_CMD_REDRAW, index, window); }

Record BuildUpdateHost(int32_t index, uint32_t window) {
    return Make(LUMBOX_MSG_CMD_UPDATE_HOST, index, window);
}

Record BuildUpdateOption(int32_t index, uint32_t window, const OptionBlock& options) {
    Record r = Make(LUMBOX_MSG_CMD_UPDATE_OPTION, index, window);
    // The record has 36 - 20 = 16 bytes left for the options, so OptionBlock must not grow without
    // the size table.
    std::memcpy(&r[20], options.data(), options.size());
    return r;
}

Record BuildDropObj(int32_t index, uint32_t window, const LUMBOXDROP& drop) {
    Record r = Make(LUMBOX_MSG_APP_DROPOBJ, index, window);
    Put32(&r[20], static_cast<uint32_t>(drop.x));
    Put32(&r[24], static_cast<uint32_t>(drop.y));
    // The three values lie at 28, 32 and 36. The GUID then takes bytes 40 to 55, so camera starts
    // at 56 and last ends the record at 64.
    for (int i = 0; i < 3; ++i) Put32(&r[28 + 4 * i], static_cast<uint32_t>(drop.values[i]));
    WriteGuid(&r[40], drop.owner);
    Put32(&r[56], static_cast<uint32_t>(drop.camera));
    Put32(&r[60], static_cast<uint32_t>(drop.last));
    return r;
}

Record BuildLog(int32_t index, uint32_t window, const LUMBOXLOG& log) {
    Record r = Make(LUMBOX_MSG_LOG, index, window);
    Put32(&r[20], static_cast<uint32_t>(log.code));
    WriteGuid(&r[24], log.host);
    // The GUID at 24 is 16 bytes long, so camera follows at 40.
    Put32(&r[40], static_cast<uint32_t>(log.camera));
    return r;
}

Record BuildUpdateLayout(int32_t index, uint32_t window) {
    // The 16 bytes after the header go out as zeros.
    return Make(LUMBOX_MSG_APP_UPDATE_LAYOUT, index, window);
}

Record BuildViewLog(int32_t index, uint32_t window) { return Make(LUMBOX_MSG_APP_VIEWLOG, index, window); }

Record BuildLocateCam(int32_t index, uint32_t window) {
    Record r = Make(LUMBOX_MSG_CMD_LOCATECAM, index, window);
    // Bytes 20 to 39 stay 0; this last field has all bits set, which is -1 when read as an
    // int32_t.
    Put32(&r[40], 0xFFFFFFFFu);
    return r;
}

std::optional<LUMBOX_MSG_HEADER> ReadHeader(const uint8_t* data, size_t size) {
    // Only makes sure that the bytes are there; whether the fields make sense is left to
    // CheckIncoming.
    if (!data || size < kHeaderSize) return std::nullopt;
    LUMBOX_MSG_HEADER h;
    h.index = static_cast<int32_t>(Get32(data));
    h.window = Get32(data + 4);
    h.version = Get32(data + 8);
    h.size = Get32(data + 12);
    h.type = Get32(data + 16);
    return h;
}

std::optional<LUMBOXREADY> ReadReady(const uint8_t* data, size_t size) {
    // A longer buffer is accepted and its tail ignored. The type is not looked at, so exit
    // records, which share this layout, can be read here too.
    if (!data || size < 52) return std::nullopt;
    LUMBOXREADY ready;
    // The cast brings negative coordinates back: 0xFFFFFFF6 becomes -10.
    for (int i = 0; i < 4; ++i) ready.rect[i] = static_cast<int32_t>(Get32(data + 20 + 4 * i));
    for (int i = 0; i < 4; ++i) ready.values[i] = Get32(data + 36 + 4 * i);
    return ready;
}

std::optional<LUMBOXDROP> ReadDropObj(const uint8_t* data, size_t size) {
    if (!data || size < 64) return std::nullopt;
    LUMBOXDROP d;
    d.x = static_cast<int32_t>(Get32(data + 20));
    d.y = static_cast<int32_t>(Get32(data + 24));
    for (int i = 0; i < 3; ++i) d.values[i] = static_cast<int32_t>(Get32(data + 28 + 4 * i));
    d.owner = ReadGuid(data + 40);
    d.camera = static_cast<int32_t>(Get32(data + 56));
    d.last = static_cast<int32_t>(Get32(data + 60));
    return d;
}

std::optional<LUMBOXLOG> ReadLog(const uint8_t* data, size_t size) {
    if (!data || size < kLogRecordSize) return std::nullopt;
    LUMBOXLOG log;
    log.code = static_cast<int32_t>(Get32(data + 20));
    log.host = ReadGuid(data + 24);
    log.camera = static_cast<int32_t>(Get32(data + 40));
    return log;
}

std::optional<OptionBlock> ReadUpdateOption(const uint8_t* data, size_t size) {
    if (!data || size < 36) return std::nullopt;
    OptionBlock o;
    std::memcpy(o.data(), data + 20, o.size());
    return o;
}

Check CheckIncoming(const uint8_t* data, size_t size) {
    const auto h = ReadHeader(data, size);
    if (!h) return Check::tooShort;
    // Only 0 and 1 name an instance: a negative index would reach before the instance array.
    if (h->index != 0 && h->index != 1) return Check::badIndex;
    const uint32_t expected = RecordSizeForType(h->type);
    if (expected == 0) return Check::unknownType;
    // The size stated in the header and the number of bytes received must both match: a redraw
    // record that states 20 but arrives as 24 bytes is badSize.
    if (h->size != expected || size != expected) return Check::badSize;
    return Check::ok;
}

}  // namespace lumbox
