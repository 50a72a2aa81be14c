#pragma once
// The bytes of every record that crosses the log-list module boundary: built by the program
// and read by the module, or the other way round. Plain functions, no Qt, no locks.
//
// Choices where the layouts leave a detail open, the same on both sides:
// - a wide text is cut to its field and always keeps a terminating 0 unit (a 128-character
//   field holds 127 characters), never splitting a surrogate pair;
// - a plate image larger than its 128000-byte field is refused: the update goes out with
//   size 0 and no bytes, never a cut JPEG that would draw half a plate;
// - photo and plate updates carry the sender GUID at 36 like new entries do;
// - int64 fields hold the log's 32-bit value sign-extended; reading takes the low 32 bits.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "abi/remotelog/QnCmd.h"
#include "platform/Guid.h"
#include "webclient/LogRecords.h"

namespace remotelog {

using RECORD = std::vector<uint8_t>;

// The sender GUID every log record carries at 36.
kyl::GUID SenderGuid();

// Header: a zeroed record of size bytes with id, magic, size and value set.
RECORD NewRecord(uint16_t commandId, size_t size, uint32_t commandValue);
// Id of a record whose magic and size field are right for len bytes; -1 otherwise.
int CommandIdOf(const uint8_t* cmd, size_t len);
// Size field of a record with the right magic; 0 otherwise (callers that only get a
// pointer read the header first).
uint32_t RecordSizeOf(const uint8_t* cmd);

void PutI32(uint8_t* rec, size_t off, int32_t v);
void PutI64(uint8_t* rec, size_t off, int64_t v);
void PutGuid(uint8_t* rec, size_t off, const kyl::GUID& g);
void PutWide(uint8_t* rec, size_t off, size_t chars, const std::string& text);
int32_t GetI32(const uint8_t* rec, size_t off);
int64_t GetI64(const uint8_t* rec, size_t off);
uint16_t GetU16(const uint8_t* rec, size_t off);
kyl::GUID GetGuid(const uint8_t* rec, size_t off);
std::string GetWide(const uint8_t* rec, size_t off, size_t chars);

struct CONNECTDATA {
    int32_t clientKind = kClientAdapter;
    int32_t port = 8591;
    std::string address = "127.0.0.1";
    std::string account;
    std::string password;
};
RECORD BuildConnect(const CONNECTDATA& data);
bool ReadConnect(const uint8_t* rec, size_t len, CONNECTDATA& out);

RECORD BuildPreTransMsg(uint32_t msgKey);

struct CREATEDATA {
    uint32_t parentWnd = 0;
    int32_t value = 1;
    uint32_t resultWnd = 0;
};
RECORD BuildCreate(uint32_t parentWnd, int32_t value);
bool ReadCreate(const uint8_t* rec, size_t len, CREATEDATA& out);
void WriteCreateResult(uint8_t* rec, uint32_t listWnd);

struct LOGHOST {
    kyl::GUID guid;
    std::string name;
    std::string address;
};

RECORD BuildAccessRecord(const LOGHOST& host, const KYLACCESSLOG& log);
RECORD BuildAlarmRecord(const LOGHOST& host, const KYLALARMLOG& log);
RECORD BuildEventRecord(const LOGHOST& host, const KYLEVENTLOG& log);
RECORD BuildIoBoxRecord(const LOGHOST& host, const KYLIOBOXLOG& log);
RECORD BuildLprRecord(const LOGHOST& host, const KYLLPRLOG& log);
// The photo of an access log: its file path in ch_photo.
RECORD BuildPhotoUpdate(const kyl::GUID& hostGuid, int32_t logId, const std::string& photoPath);
// The plate image of an LPR log; jpeg larger than the field goes out as size 0 (see above).
RECORD BuildPlateUpdate(const kyl::GUID& hostGuid, int32_t logId, const std::string& logTime,
                        const std::string& snapshotName, const uint8_t* jpeg, size_t size);

// One log record as the module reads it.
struct LOGRECORD {
    uint16_t commandId = 0;
    bool update = false;  // command value 0x00650002
    kyl::GUID sender;
    LOGHOST host;
    int32_t kindCode = 0;
    std::variant<KYLACCESSLOG, KYLALARMLOG, KYLEVENTLOG, KYLIOBOXLOG, KYLLPRLOG> log;
    std::vector<uint8_t> plateImage;  // LPR updates only
};
// False for anything but one of the five log records of its exact size.
bool ReadLogRecord(const uint8_t* rec, size_t len, LOGRECORD& out);

// The operator-action record.
struct TOWERLOG {
    kyl::GUID user;
    int32_t eventCode = 110;
    int64_t seconds = 0;  // since 1970 UTC
    uint32_t milliseconds = 0;
    std::string message;  // 88
    std::string text5;    // 600
    std::string target;   // 1112 (target or second text)
    std::string text3;    // 1624
    std::string text4;    // 2316
    std::string stamp;    // 2572, read only
};
// seconds/milliseconds are used as given; the stamp text is made from them.
RECORD BuildTowerLog(const TOWERLOG& log);
bool ReadTowerLog(const uint8_t* rec, size_t len, TOWERLOG& out);
// "%lu%03u" of the 32-bit seconds and the milliseconds.
std::string TimeStampText(int64_t seconds, uint32_t milliseconds);

// An alarm condition the program sees itself, as a level (record 206). The module turns each
// set bit into an alarm of its own and each cleared one into a return to normal; the program
// sends a source's whole mask whenever it changes, and once for every source it knows from
// the first device list or state (a clear mask then returns what a stored alarm left active).
enum class StatusAlarmKind : int32_t { door = 1, host = 2, stream = 3 };
// Door mask bits, in the order of the door table: alarm, forced open, duress, tamper, fire,
// held open, tailgating, urgent code.
inline constexpr int kDoorAlarmFlags = 8;
// Host mask bits: not answering, lost (logged out by the server), refused (log-in refused).
// Stream mask bit 0: the live stream is lost.
struct STATUSALARM {
    StatusAlarmKind kind = StatusAlarmKind::door;
    kyl::GUID host;         // the site the device belongs to
    int32_t deviceId = -1;  // door: controller id; stream: the camera's number (0-based)
    int32_t pointId = -1;   // door: door id; stream: -1
    uint32_t mask = 0;
    kyl::GUID deviceGuid;  // stream: the video device (DVR or camera) GUID
    std::string server;    // 128 chars each
    std::string device;    // controller or video device name
    std::string point;     // door or camera name
    std::string reason;    // 256 chars: why, in the operator's language ("" when none)
    // The text of each set bit in the operator's language (door: "Forced Open"...), 64 chars
    // each; "" lets the module use its own words.
    std::string bitText[kDoorAlarmFlags];
};
RECORD BuildStatusAlarm(const STATUSALARM& alarm);
bool ReadStatusAlarm(const uint8_t* rec, size_t len, STATUSALARM& out);

// Records the module sends back.
RECORD BuildClick(uint16_t commandId, const kyl::GUID& hostGuid, const std::string& logRef);
RECORD BuildCameras(uint16_t commandId, uint32_t rowKey);
RECORD BuildStatus(int32_t status);

// The device of the alarm the operator went to (record 2010).
struct SELECTDEVICE {
    kyl::GUID host;
    int32_t category = -1;   // the log category of the row, or 7 for a status alarm
    int32_t statusKind = 0;  // StatusAlarmKind for a status alarm, 0 for a log
    int32_t deviceId = -1;
    int32_t pointId = -1;
    kyl::GUID deviceGuid;  // stream alarms
};
RECORD BuildSelectDevice(const SELECTDEVICE& select);
bool ReadSelectDevice(const uint8_t* rec, size_t len, SELECTDEVICE& out);

// The row behind a camera record, as the module lays it out (zeroed, only what is read set).
struct CAMERAROW {
    kyl::GUID hostGuid;
    int32_t logId = -1;
    int32_t deviceId = -1;  // controller, LPR unit or IO box
    int32_t pointId = -1;   // door, lane or IO point
};
// commandId 2003 to 2007; empty for any other.
std::vector<uint8_t> BuildCameraRow(uint16_t commandId, const CAMERAROW& row);
// The size of the row of commandId 2003 to 2007; 0 for any other.
size_t CameraRowSize(uint16_t commandId);
// Reads a row the module keeps alive for the call; false for an unknown command or a row of
// fewer bytes than its command's layout (nothing is read then).
bool ReadCameraRow(uint16_t commandId, const uint8_t* row, size_t rowBytes, CAMERAROW& out);

}  // namespace remotelog
