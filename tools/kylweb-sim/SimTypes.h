#pragma once
// Plain records shared by the simulator's parts and its public API.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kylsim {

// Log categories in the order the log reply lists them.
enum class LogCategory { access = 0, alarm, event, lpr, system, iobox };
constexpr int kLogCategoryCount = 6;
const char* LogCategoryName(LogCategory c);      // "access", "alarm", ...
const char* LogCategoryReplyKey(LogCategory c);  // "access_log", "alarm_log", ...
bool LogCategoryFromName(const std::string& name, LogCategory& out);

// Kinds of status-carrying devices, named as the status reply names its arrays.
enum class DeviceKind { none = 0, ctrl, door, lpr, lane, iobox, io };
const char* DeviceKindName(DeviceKind k);
bool DeviceKindFromName(const std::string& name, DeviceKind& out);

// Identifies one status-carrying device: ctrl (id), door (id = ctrl_id, subId = dr_id),
// lpr (id), lane (id = lpr_id, subId = land_id), iobox (id), io (id = iobox_id, subId = io_id, ioType).
struct DeviceRef {
    DeviceKind kind = DeviceKind::none;
    int id = -1;
    int subId = -1;
    int ioType = 0;
};

struct Account {
    std::string username;
    std::string password;
};

// Fault switches of one server; all off by default.
struct FaultSettings {
    bool refuseLogin = false;       // LOGIN answers success 0, errcode -1
    int httpStatus = 0;             // 0: normal; else every request answers this status (404, 500, ...)
    int delayMs = 0;                // every reply waits this long first
    bool cutBody = false;           // replies announce their full length, send half and close
    bool resetConnection = false;   // connections are reset without a reply
    bool malformedJson = false;     // web-service replies are not valid JSON
    bool wrongTypes = false;        // integers arrive as strings and strings as numbers
    bool down = false;              // the port is closed; connections are refused
    bool silent = false;            // requests are read and never answered while the switch is on
    bool stallBody = false;         // replies send their headers and half the body, then wait
    bool resendLast = false;        // log replies repeat the client's last records, alarms twice
    bool refuseOperations = false;  // door, lane and IO box operations answer success 0, errcode 21
    int slowMs = 0;                 // 0: off; else every reply leaves this long after its request came
    bool cutPath = false;           // nothing passes either way; the connections stay open
};

// What one virtual server holds and how busy it is.
struct ServerScenario {
    int controllers = 3;
    int doorsPerController = 2;
    int lprUnits = 2;
    int lanesPerLpr = 2;
    int ioboxes = 2;
    int inputsPerIobox = 2;
    int outputsPerIobox = 2;
    int dvrsPerType = 1;  // DVRs of each of the four types
    int camerasPerDvr = 4;
    int cardHolders = 24;
    // Logs per second, by category (access, alarm, event, lpr, system, iobox).
    std::array<double, kLogCategoryCount> logRates{1.0, 0.2, 0.5, 0.5, 0.1, 0.3};
    double statusChangesPerSecond = 0.2;
    std::vector<Account> accounts{{"admin", "admin"}};
    FaultSettings faults;  // switched on from the start
    int dvrVideoPort = 0;  // the recorders' video port (set by the simulator; 0: the fixed 6036)
    int dvrViewlogPort = 0;  // their log-view port, recordings (set by the simulator; 0: the fixed 6038)
    // With video, the recorders also speak RTSP/H.264 ("video": {"protocol": "rtsp"}), each on a
    // port of its own (RtspServer.h) that is also its log-view port; MJPEG stays served.
    bool rtspVideo = false;
    std::vector<int> dvrRtspPorts;  // by DVR, in device-list order (set by the simulator)
};

struct Scenario {
    int servers = 1;
    uint64_t seed = 1;
    std::string bindAddress = "127.0.0.1";
    int basePort = 0;      // 0: every server takes any free port; else server i listens on basePort + i
    int controlPort = -1;  // -1: no control port; 0: any free port
    int snapshotWidth = 1920;
    int snapshotHeight = 1080;
    int photoWidth = 240;
    int photoHeight = 320;
    int maxWaitSeconds = 60;  // upper bound for a client's wait_time
    int eventTickMs = 50;     // how often logs and status changes are generated
    ServerScenario server;
    std::vector<ServerScenario> perServer;  // optional overrides by server index
    // The recorders' live video (VideoStream.h): -1 none, the recorders keeping fixed ports so one
    // seed always gives the same device list; 0 any free port on bindAddress.
    int videoPort = -1;
    int recordingPort = 0;  // with video, the recorders' log-view port for recordings (0: any free)
    int videoWidth = 640;
    int videoHeight = 360;
    int videoFps = 10;
};

// One operation request the server received, with its arguments as sent.
struct OperationRecord {
    std::string action;  // "DOOR_OPERATION", "LANE_OPERATION", "IOBOX_IO_OPERATION"
    std::vector<std::pair<std::string, std::string>> args;
    bool accepted = false;
    int64_t timeMs = 0;  // CLOCK_REALTIME
};

struct ServerCounters {
    uint64_t logins = 0;
    uint64_t failedLogins = 0;
    uint64_t logouts = 0;
    uint64_t registrations = 0;
    uint64_t images = 0;
    uint64_t logsGenerated = 0;
    std::vector<std::pair<std::string, uint64_t>> requestsByAction;  // sorted by action name
};

int64_t RealtimeMs();

}  // namespace kylsim
