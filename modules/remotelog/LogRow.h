#pragma once
// One line of the log list as the module shows and stores it, made from a log record.
// Plain C++: the store, the model and the tests share it.
#include <cstdint>
#include <string>
#include <vector>

#include "abi/remotelog/RemoteLogRecords.h"
#include "platform/Guid.h"

namespace rlmod {

// status: an alarm condition the program reports itself (a door's alarm flag, a host not
// answering, a live stream lost), not a log of the server's.
enum class Category : int { none = -1, access = 0, alarm = 1, event = 2, lpr = 3, iobox = 5, status = 7 };

// Alarm states of an operator console: a row that is no alarm, an alarm nobody acknowledged
// yet, an acknowledged alarm.
enum class AckState : int { none = 0, unacknowledged = 1, acknowledged = 2 };

struct LOGROW {
    int64_t rowId = 0;  // order of arrival; the store's key
    Category category = Category::none;
    kyl::GUID host;
    int32_t logId = -1;
    int64_t receivedMs = 0;  // module clock, UTC milliseconds
    std::string time;        // the log's own time text
    // The log's UTC time text when it gives one: the server's zone for the tooltip. Held in
    // memory only; a row read back from the store shows its time as the server's own.
    std::string utc;
    std::string server;      // host name
    std::string address;
    std::string place;    // door, lane or IO point
    std::string subject;  // person or plate
    std::string message;
    std::string card;
    bool alarm = false;
    int32_t deviceId = -1;  // controller, LPR unit or IO box
    int32_t pointId = -1;   // door, lane or IO point
    std::string playback;   // reference text of the "Playback" link
    std::string snapshot;   // reference text of the "Snapshot" link
    std::string photoPath;
    std::vector<uint8_t> plate;  // JPEG of the plate crop
    AckState ack = AckState::none;
    std::string ackUser;  // GUID text
    int64_t ackMs = 0;
    std::string ackNote;
    // A status row's source (remotelog::StatusAlarmKind; 0 for a log) and the bit of its mask.
    int32_t alarmKind = 0;
    int32_t alarmBit = -1;
    kyl::GUID deviceGuid;  // stream alarms: the video device
    // False once a status alarm's condition has cleared ("returned to normal"); a log alarm
    // stays active until it is acknowledged.
    bool active = true;
    // The log's message code (log_msg_id): with the category it names the alarm's kind, which
    // sets its priority. -1 for a status row or a log without one.
    int32_t code = -1;
    // Shelved while shelvedUntilMs is later than now: out of the count and the flashing until
    // then. 0 when not shelved (an unshelve clears all three).
    int64_t shelvedUntilMs = 0;
    std::string shelvedBy;  // GUID text of the operator
    std::string shelvedReason;
};

// Rows are the same log when host, category and log id agree.
std::string RowKey(const kyl::GUID& host, Category category, int32_t logId);
inline std::string RowKey(const LOGROW& r) { return RowKey(r.host, r.category, r.logId); }

Category CategoryOfCommand(uint16_t commandId);
// The command of the camera callback for a row of this category (2003 to 2007).
uint16_t CamerasCommandOf(Category category);
const char* CategoryName(Category category);

// How many bits of its mask a status alarm source has (8 for a door, 3 for a host, 1 for a
// stream).
int StatusAlarmBits(remotelog::StatusAlarmKind kind);
// The log id of a status alarm: a non-negative 31-bit FNV-1a hash of its source and bit, so
// every desk gives the same alarm the same key.
int32_t StatusAlarmLogId(const remotelog::STATUSALARM& alarm, int bit);
// The row of bit of a status alarm as raised at nowMs (UTC milliseconds; rowId left to the
// caller): texts from the record, the module's English words where it gives none.
LOGROW StatusAlarmRow(const remotelog::STATUSALARM& alarm, int bit, int64_t nowMs);

// A new entry's row (rowId and receivedMs left to the caller). False for an update record.
bool RowFromRecord(const remotelog::LOGRECORD& rec, LOGROW& out);

// An operator-action record as stored.
struct ACTIONROW {
    std::string user;  // GUID text
    int32_t eventCode = 0;
    int64_t seconds = 0;
    uint32_t milliseconds = 0;
    std::string message, target, text3, text4, text5;
};
ACTIONROW ActionFromTowerLog(const remotelog::TOWERLOG& log);

}  // namespace rlmod
