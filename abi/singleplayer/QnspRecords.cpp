/*
 * Builds and reads the byte records that pass between the program and the single-player module.
 * The command builders start from Header, which zeroes the record and writes the common first 24
 * bytes, then put their own values at fixed offsets. The player handle that comes back in a create
 * record and the connection identifier that comes back in a connect record are fetched with
 * QnspPlayerOf and QnspConnectionOf, then passed to the later builders. Events go through
 * QnspMakeEvent and QnspReadEvent, which must agree on offsets. Nothing is shared between calls.
 */
#include "abi/singleplayer/QnspRecords.h"

#include <algorithm>
#include <ctime>
#include <cstring>

namespace {

// The Put helpers write the low byte first whatever the host's byte order, and check no bounds:
// the caller's record must already reach past the last byte written.
void Put32(QNSPRECORD& r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(QNSPRECORD& r, size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put64(QNSPRECORD& r, size_t at, uint64_t v) {
    Put32(r, at, static_cast<uint32_t>(v));
    Put32(r, at + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t Get32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutRect(QNSPRECORD& r, size_t at, const QNSPRECT& rect) {
    Put32(r, at, static_cast<uint32_t>(rect.left));
    Put32(r, at + 4, static_cast<uint32_t>(rect.top));
    Put32(r, at + 8, static_cast<uint32_t>(rect.right));
    Put32(r, at + 12, static_cast<uint32_t>(rect.bottom));
}
void PutTime(QNSPRECORD& r, size_t at, const QNSPSYSTEMTIME& t) {
    // The day of the week sits between month and day in the record, so this order is part of the
    // layout.
    const uint16_t parts[8] = {t.year, t.month,  t.dayOfWeek, t.day,
                               t.hour, t.minute, t.second,    t.milliseconds};
    for (int i = 0; i < 8; ++i) Put16(r, at + 2 * static_cast<size_t>(i), parts[i]);
}
// At most field - 1 bytes and a zero; the rest of the field stays zero.
void PutText(QNSPRECORD& r, size_t at, size_t field, const std::string& text) {
    // One byte is held back for the terminator, which is never written: it is there because Header
    // zeroed the record.
    const size_t n = std::min(text.size(), field - 1);
    std::memcpy(r.data() + at, text.data(), n);
}
void PutGuid(QNSPRECORD& r, size_t at, const kyl::GUID& g) {
    Put32(r, at, g.Data1);
    Put16(r, at + 4, g.Data2);
    Put16(r, at + 6, g.Data3);
    std::memcpy(r.data() + at + 8, g.Data4, 8);
}

// size must be at least 24, the end of the player handle. Bytes 0 to 3 stay zero as the table
// slot. Code 5, for example, gives the word 0x71AD0005 at 4 and plain 5 at 8.
QNSPRECORD Header(int32_t code, size_t size, uint64_t player = 0) {
    QNSPRECORD r(size, 0);
    Put32(r, 4, kQnspCommandWord | static_cast<uint32_t>(code));
    Put32(r, 8, static_cast<uint32_t>(code));
    Put32(r, 12, static_cast<uint32_t>(size));
    Put64(r, 16, player);
    return r;
}

// The smallest record that carries every field an event code is read for.
size_t EventSize(int32_t code) {
    switch (code) {
        case kQnspEventConnection: return 44;
        case kQnspEventQuery: return 48;
        // The log text starts at 116, so one byte more is required; this also keeps size - 116
        // from wrapping in QnspReadEvent.
        case kQnspEventLog: return 116 + 1;
        default: return 28;
    }
}

}  // namespace

QNSPRECORD QNSP_Initial(bool userInterface) {
    QNSPRECORD r = Header(QNSP_CMD_INITIAL, kQnspInitialSize);
    Put32(r, 24, 1);
    Put32(r, 28, userInterface ? 1 : 0);
    return r;
}

QNSPRECORD QNSP_Uninitial() { return Header(QNSP_CMD_UNINITIAL, kQnspUninitialSize); }

QNSPRECORD QNSP_Create(uint32_t parentWnd, uint32_t contextKey, uint32_t callbackKey, int32_t camera,
                       const QNSPRECT& video) {
    // No player exists yet, so the handle at 16 goes out as 0 and is read back with QnspPlayerOf.
    QNSPRECORD r = Header(QNSP_CMD_CREATE, kQnspCreateSize);
    Put32(r, 24, 2);
    Put32(r, 28, 1);
    Put32(r, 32, 1);
    Put32(r, 36, parentWnd);
    Put32(r, 40, 0);
    Put32(r, 44, contextKey);
    Put32(r, 48, callbackKey);
    Put32(r, 52, static_cast<uint32_t>(camera));
    Put32(r, 56, 0xFFFFFFFFu);
    PutRect(r, 72, video);
    return r;
}

QNSPRECORD QNSP_Release(uint64_t player) { return Header(QNSP_CMD_RELEASE, kQnspReleaseSize, player); }

QNSPRECORD QNSP_WndPosition(uint64_t player, const QNSPRECT& video) {
    QNSPRECORD r = Header(QNSP_CMD_WNDPOSITION, kQnspWndPositionSize, player);
    PutRect(r, 24, video);
    return r;
}

QNSPRECORD QNSP_Connect(uint64_t player, const QNSPCONNECT& c) {
    QNSPRECORD r = Header(QNSP_CMD_CONNECT, kQnspConnectSize, player);
    Put32(r, 24, static_cast<uint32_t>(c.hostType));
    Put32(r, 28, 0);  // the connection identifier, filled by the module
    Put32(r, 32, static_cast<uint32_t>(c.port));
    Put32(r, 36, 1);
    Put32(r, 40, c.channelsKey);
    PutGuid(r, 52, c.hostGuid);
    // The three text fields lie end to end: 84 + 128 = 212, 212 + 128 = 340, and 340 + 128 = 468,
    // the record size. Widening one moves all that follow.
    PutText(r, 84, kQnspTextField, c.address);
    PutText(r, 212, kQnspTextField, c.loginId);
    PutText(r, 340, kQnspTextField, c.password);
    return r;
}

QNSPRECORD QNSP_Play(uint64_t player, int32_t connection, int32_t camera, const QNSPSYSTEMTIME& start,
                     const QNSPSYSTEMTIME& end) {
    QNSPRECORD r = Header(QNSP_CMD_PLAY, kQnspPlaySize, player);
    Put32(r, 24, static_cast<uint32_t>(connection));
    Put32(r, 28, static_cast<uint32_t>(camera));
    PutTime(r, 32, start);
    // The start time goes in twice, at 32 and 48, before the end time at 64.
    PutTime(r, 48, start);
    PutTime(r, 64, end);
    return r;
}

QNSPRECORD QNSP_QueryEvents(uint64_t player, int32_t connection, const std::array<uint8_t, 16>& block) {
    QNSPRECORD r = Header(QNSP_CMD_QUERYEVENTS, kQnspQueryEventsSize, player);
    Put32(r, 24, static_cast<uint32_t>(connection));
    // The 16 bytes are copied unchanged and fill 32 to 47, the end of the record.
    std::memcpy(r.data() + 32, block.data(), block.size());
    return r;
}

QNSPRECORD QNSP_Pause(uint64_t player, int32_t connection) {
    QNSPRECORD r = Header(QNSP_CMD_PAUSE, kQnspPauseSize, player);
    Put32(r, 24, static_cast<uint32_t>(connection));
    Put32(r, 28, 1);
    return r;
}

uint64_t QnspPlayerOf(const QNSPRECORD& r) {
    if (r.size() < 24) return 0;
    return uint64_t(Get32(r.data() + 16)) | uint64_t(Get32(r.data() + 20)) << 32;
}

int32_t QnspConnectionOf(const QNSPRECORD& r) {
    // Offset 28 means something else in other records, so anything shorter than a connect record
    // yields 0.
    return r.size() >= kQnspConnectSize ? static_cast<int32_t>(Get32(r.data() + 28)) : 0;
}

void QnspSetPlayer(QNSPRECORD& r, uint64_t player) {
    if (r.size() >= 24) Put64(r, 16, player);
}

void QnspSetConnection(QNSPRECORD& r, int32_t connection) {
    if (r.size() >= kQnspConnectSize) Put32(r, 28, static_cast<uint32_t>(connection));
}

bool QnspReadEvent(const uint8_t* data, size_t size, QNSPEVENT& out) {
    if (!data || size < 28) return false;
    // Decoding goes into a local event, so out keeps its old value whenever false is returned.
    QNSPEVENT e;
    e.code = static_cast<int32_t>(Get32(data + 8));
    if (size < EventSize(e.code)) return false;
    e.player = uint64_t(Get32(data + 16)) | uint64_t(Get32(data + 20)) << 32;
    e.context = Get32(data + 24);
    switch (e.code) {
        case kQnspEventConnection: e.state = static_cast<int32_t>(Get32(data + 40)); break;
        case kQnspEventQuery:
            e.blockKey = Get32(data + 40);
            e.answer = static_cast<int32_t>(Get32(data + 44));
            break;
        case kQnspEventLog: {
            e.state = static_cast<int32_t>(Get32(data + 40));
            const char* text = reinterpret_cast<const char*>(data + 116);
            // The length is bounded by the bytes left, so a text without a terminating zero ends
            // with the record.
            e.address.assign(text, strnlen(text, size - 116));
            break;
        }
        // An unknown code still succeeds, with only code, player and context set.
        default: break;
    }
    out = std::move(e);
    return true;
}

QNSPRECORD QnspMakeEvent(const QNSPEVENT& e) {
    // A log event gets the whole text field, 116 + 128 = 244 bytes, though the reader accepts 117
    // or more.
    const size_t size =
        e.code == kQnspEventLog ? 116 + kQnspTextField : std::max<size_t>(EventSize(e.code), 48);
    QNSPRECORD r = Header(e.code, size, e.player);
    Put32(r, 24, e.context);
    switch (e.code) {
        case kQnspEventConnection: Put32(r, 40, static_cast<uint32_t>(e.state)); break;
        case kQnspEventQuery:
            Put32(r, 40, e.blockKey);
            Put32(r, 44, static_cast<uint32_t>(e.answer));
            break;
        case kQnspEventLog:
            Put32(r, 40, static_cast<uint32_t>(e.state));
            PutText(r, 116, kQnspTextField, e.address);
            break;
        default: break;
    }
    return r;
}

// timegm takes the fields as UTC, so the machine's time zone and daylight saving never shift the
// result; dayOfWeek is ignored. 1970-01-02 00:00:01.500 gives 86401 * 1000 + 500 = 86401500.
int64_t PlaybackCalendarMs(const QNSPSYSTEMTIME& t) {
    tm c{};
    c.tm_year = t.year - 1900;
    c.tm_mon = t.month - 1;
    c.tm_mday = t.day;
    c.tm_hour = t.hour;
    c.tm_min = t.minute;
    c.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&c)) * 1000 + t.milliseconds;
}

QNSPSYSTEMTIME PlaybackTimeOfMs(int64_t ms) {
    // Floor division, so a moment before 1970 keeps its milliseconds positive.
    int64_t s = ms / 1000;
    int64_t rest = ms % 1000;
    // For ms = -1 the division gives s = 0 and rest = -1; this makes them -1 and 999, which is
    // 1969-12-31 23:59:59.999.
    if (rest < 0) rest += 1000, --s;
    const time_t seconds = static_cast<time_t>(s);
    tm o{};
    gmtime_r(&seconds, &o);
    QNSPSYSTEMTIME r;
    r.year = static_cast<uint16_t>(o.tm_year + 1900);
    r.month = static_cast<uint16_t>(o.tm_mon + 1);
    r.dayOfWeek = static_cast<uint16_t>(o.tm_wday);
    r.day = static_cast<uint16_t>(o.tm_mday);
    r.hour = static_cast<uint16_t>(o.tm_hour);
    r.minute = static_cast<uint16_t>(o.tm_min);
    r.second = static_cast<uint16_t>(o.tm_sec);
    r.milliseconds = static_cast<uint16_t>(rest);
    return r;
}
