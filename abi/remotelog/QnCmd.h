#pragma once
// The command records exchanged with the log-list module, the callback object it calls back
// through, and the three exports it offers. Both sides of the boundary include this file.
#include <cstddef>
#include <cstdint>

namespace remotelog {

constexpr uint16_t kMagic = 0xD97E;
constexpr size_t kHeaderSize = 36;

// Header offsets shared by every record.
constexpr size_t kOffSenderSlot = 0;
constexpr size_t kOffCommandId = 4;
constexpr size_t kOffMagic = 6;
constexpr size_t kOffSize = 8;
constexpr size_t kOffCommandValue = 12;

enum : uint16_t {
    REMOTELOGDLL_CMD_SQLSVR_IOCP_CONNECT_DATA = 0,
    REMOTELOGDLL_CMD_UI_PRETRANSMSG_DATA = 51,
    REMOTELOGDLL_CMD_TOWER_LOG_DATA = 102,
    REMOTELOGDLL_CMD_KYLMGR_CREATE_DATA = 200,
    REMOTELOGDLL_CMD_KYLMGR_LOG_ACCESS_DATA = 201,
    REMOTELOGDLL_CMD_KYLMGR_LOG_ALARM_DATA = 202,
    REMOTELOGDLL_CMD_KYLMGR_LOG_EVENT_DATA = 203,
    REMOTELOGDLL_CMD_KYLMGR_LOG_IOBOX_DATA = 204,
    REMOTELOGDLL_CMD_KYLMGR_LOG_LPR_DATA = 205,
    // An alarm condition the program sees itself (a door's alarm flags, a host not answering,
    // a live stream lost), as a level: the module keeps the alarm's state from it. Additive: a
    // module that does not know it refuses it, and the tree still shows the condition.
    REMOTELOGDLL_CMD_KYLMGR_STATUS_ALARM_DATA = 206,
    // Module to program.
    REMOTELOGDLL_CB_SQLSVR_STATUS = 1000,
    REMOTELOGDLL_CB_CLICK_PLAYBACK = 2001,
    REMOTELOGDLL_CB_CLICK_SNAPSHOT = 2002,
    REMOTELOGDLL_CB_ACCESS_CAMERAS = 2003,
    REMOTELOGDLL_CB_ALARM_CAMERAS = 2004,
    REMOTELOGDLL_CB_EVENT_CAMERAS = 2005,
    REMOTELOGDLL_CB_LPR_CAMERAS = 2006,
    REMOTELOGDLL_CB_IOBOX_CAMERAS = 2007,
    // The operator went to an alarm (F8, the band, the problems view): the program shows its
    // device in the tree. Additive, like 206.
    REMOTELOGDLL_CB_SELECT_DEVICE = 2010,
    // The operator asked to export a row's recording (its "Export" entry): the program knows
    // the recorder. Laid out as 2001, host GUID and playback reference. Additive, like 206.
    REMOTELOGDLL_CB_CLICK_EXPORT = 2011,
};

constexpr size_t kConnectSize = 240;
constexpr size_t kPreTransMsgSize = 40;
constexpr size_t kTowerLogSize = 2852;
constexpr size_t kCreateSize = 328;
constexpr size_t kAccessSize = 21920;
constexpr size_t kAlarmSize = 6020;
constexpr size_t kEventSize = 5780;
constexpr size_t kIoBoxSize = 6016;
constexpr size_t kLprSize = 157408;
constexpr size_t kStatusAlarmSize = 2388;

constexpr uint32_t kValueNewEntry = 0x00020001;
constexpr uint32_t kValueUpdate = 0x00650002;
constexpr uint32_t kValueCreate = 0x012D0004;

// Log kind codes at offset 68 of the log records.
constexpr int32_t kKindAccess = 500;
constexpr int32_t kKindAlarm = 550;
constexpr int32_t kKindEvent = 600;
constexpr int32_t kKindIoBox = 650;
constexpr int32_t kKindLpr = 700;

// Client kinds of the connect record.
constexpr int32_t kClientAdapter = 1;
constexpr int32_t kClientSystemLog = 6;

constexpr size_t kPlateImageMax = 128000;

// Records the module sends back. The link records (2001/2002, and 2011) end after their reference text
// field: 576 + 260 bytes (the tables leave the size open; both sides use this one).
constexpr size_t kClickSize = 836;
constexpr size_t kClickRefOffset = 576;
constexpr size_t kClickRefBytes = 260;
// The camera records (2003 to 2007) carry only the row key at 36.
constexpr size_t kCamerasSize = 40;
constexpr size_t kStatusSize = 40;
constexpr size_t kSelectDeviceSize = 84;
// The module's rows behind the camera records: big enough for the furthest offset each names.
constexpr size_t kAccessRowSize = 21984;
constexpr size_t kAlarmRowSize = 6104;
constexpr size_t kLprRowSize = 5372;
constexpr size_t kIoBoxRowSize = 6612;

}  // namespace remotelog

// The callback object of one client handle. Slot 0 of its table is OnQnCmdCallback; nothing
// else is virtual, so the module can call it without knowing the program's class.
struct QN_CMD_CALLBACK {
    virtual int OnQnCmdCallback(const uint8_t* cmd) = 0;

protected:
    ~QN_CMD_CALLBACK() = default;
};

extern "C" {
// 0 on failure.
int RemoteLogDll_Init(QN_CMD_CALLBACK* callback);
void RemoteLogDll_Uninit(int handle);
int RemoteLogDll_Execute(int handle, uint8_t* cmd);
// Optional: settings the program passes before the first Init ("DataFolder", "StyleFolder").
// A module without it keeps its own defaults.
int RemoteLogDll_SetOption(const char* name, const char* value);
}
