#pragma once
// The command records the program hands to the single-player module, and the event records
// the module hands back, byte for byte (32-bit little-endian layout). Plain C++.
//
// Every record starts with the object's table slot (0 here: the module never reads it), the
// command word 0x71AD0000 | code, the code again, the record size and the 64-bit player handle.
// Where a field holds a pointer (the callback, its context, the channel array, the block of an
// event), it holds a 32-bit key of the process-wide handle table instead.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Guid.h"

inline constexpr uint32_t kQnspCommandWord = 0x71AD0000;

enum QNSPCODE : int32_t {
    QNSP_CMD_INITIAL = 0,
    QNSP_CMD_UNINITIAL = 1,
    QNSP_CMD_CREATE = 2,
    QNSP_CMD_RELEASE = 3,
    QNSP_CMD_WNDPOSITION = 4,
    QNSP_CMD_CONNECT = 5,
    QNSP_CMD_PLAY = 7,
    QNSP_CMD_QUERYEVENTS = 11,
    // This program's own addition, far from the codes above: ends the stream of a connection and
    // keeps its last picture. A resume or a seek is a new QNSP_Play on the same connection.
    QNSP_CMD_PAUSE = 100,
};

inline constexpr size_t kQnspInitialSize = 32;
inline constexpr size_t kQnspUninitialSize = 24;
inline constexpr size_t kQnspCreateSize = 88;
inline constexpr size_t kQnspReleaseSize = 24;
inline constexpr size_t kQnspWndPositionSize = 40;
inline constexpr size_t kQnspConnectSize = 468;
inline constexpr size_t kQnspPlaySize = 88;
inline constexpr size_t kQnspQueryEventsSize = 48;
inline constexpr size_t kQnspPauseSize = 32;
// Texts of the connect record: 128-byte fields, at most 127 characters and a zero.
inline constexpr size_t kQnspTextField = 128;

// Event codes the module reports through the callback.
inline constexpr int32_t kQnspEventConnection = 9999;
inline constexpr int32_t kQnspEventQuery = 10000;
inline constexpr int32_t kQnspEventLog = 10009;
// Connection states of event 9999 (any other value is an error code).
inline constexpr int32_t QNSP_CONNECT_OK = 0;
inline constexpr int32_t QNSP_CONNECT_CODEC_TOO_OLD = 5;
inline constexpr int32_t QNSP_CONNECT_CONNECTING = 6;
inline constexpr int32_t QNSP_CONNECT_DISCONNECT = 7;

struct QNSPRECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The platform's 16-byte time record.
struct QNSPSYSTEMTIME {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

using QNSPRECORD = std::vector<uint8_t>;

QNSPRECORD QNSP_Initial(bool userInterface);
QNSPRECORD QNSP_Uninitial();
// contextKey and callbackKey: handle-table keys of the playback window and its callback.
QNSPRECORD QNSP_Create(uint32_t parentWnd, uint32_t contextKey, uint32_t callbackKey, int32_t camera,
                       const QNSPRECT& video);
QNSPRECORD QNSP_Release(uint64_t player);
QNSPRECORD QNSP_WndPosition(uint64_t player, const QNSPRECT& video);

struct QNSPCONNECT {
    int32_t hostType = 0;
    int32_t port = 0;
    uint32_t channelsKey = 0;  // handle-table key of the array of channel (camera) numbers
    kyl::GUID hostGuid;
    std::string address;
    std::string loginId;
    std::string password;
};
// One channel; texts longer than 127 bytes are cut (never overrunning their field).
QNSPRECORD QNSP_Connect(uint64_t player, const QNSPCONNECT& c);
QNSPRECORD QNSP_Play(uint64_t player, int32_t connection, int32_t camera, const QNSPSYSTEMTIME& start,
                     const QNSPSYSTEMTIME& end);
QNSPRECORD QNSP_QueryEvents(uint64_t player, int32_t connection, const std::array<uint8_t, 16>& block);
// 24: connection identifier; 28: 1 (pause).
QNSPRECORD QNSP_Pause(uint64_t player, int32_t connection);

// What the module filled in after an accepted command.
uint64_t QnspPlayerOf(const QNSPRECORD& record);
int32_t QnspConnectionOf(const QNSPRECORD& connect);
// The module's answer into a record (the module's side, and tests).
void QnspSetPlayer(QNSPRECORD& record, uint64_t player);
void QnspSetConnection(QNSPRECORD& connect, int32_t connection);

// An event record as the callback receives it.
struct QNSPEVENT {
    int32_t code = 0;
    uint64_t player = 0;
    uint32_t context = 0;   // the key given in the create record; 0: the event is ignored
    int32_t state = 0;      // 9999: connection state; 10009: log type
    int32_t answer = 0;     // 10000: non-zero when the query must be answered
    uint32_t blockKey = 0;  // 10000: key of the 16-byte block to pass back
    std::string address;    // 10009
};
// False for a record too short for its header or its code's fields, or without the magic.
bool QnspReadEvent(const uint8_t* data, size_t size, QNSPEVENT& out);
// Builds an event record (the module's side, and tests); 128 bytes or more as the code needs.
QNSPRECORD QnspMakeEvent(const QNSPEVENT& event);

// Milliseconds since 1970 of a time record taken as written (calendar time, no time zone), and
// the record of such milliseconds: the program and the player reckon a requested range alike.
int64_t PlaybackCalendarMs(const QNSPSYSTEMTIME& t);
QNSPSYSTEMTIME PlaybackTimeOfMs(int64_t ms);
