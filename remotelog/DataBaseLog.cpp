/*
 * Stamps operator actions and live-view events with the current time and hands them to the log
 * module over one client handle. The write functions fill a TOWERLOG and pass it to Send, which
 * builds the record and executes it. SystemLog_Initialize opens the handle and sends the connect
 * record over it; SystemLog_Close shuts it again. The callback object has to outlive the open
 * handle, so both functions uninitialise the handle before they let go of the object.
 */
#include "remotelog/DataBaseLog.h"

#include <atomic>
#include <ctime>
#include <memory>

#include "abi/remotelog/RemoteLogRecords.h"
#include "platform/DebugLog.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/RemoteLogModule.h"

using namespace remotelog;

namespace {

std::unique_ptr<CDataBaseLog> g_callback;  // window thread
std::atomic<int> g_handle{0};              // written by the window thread, read by the writers

constexpr int32_t kEventAction = 110;
constexpr int32_t kEventLiveView = 50;

// Takes the log by reference because it fills in the code and the time itself; callers leave those
// fields alone.
void Send(TOWERLOG& log, int32_t eventCode) {
    log.eventCode = eventCode;
    // The time comes from the UTC clock directly: local time pushed back through the
    // daylight-saving rule comes out one hour off in the repeated autumn hour.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    log.seconds = now.tv_sec;
    // Whole milliseconds within the second, cut off and not rounded: 987654321 ns gives 987, so
    // the value stays within 0 to 999.
    log.milliseconds = uint32_t(now.tv_nsec / 1000000);
    RECORD rec = BuildTowerLog(log);
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    // Without an Execute entry the record is dropped silently; the writers return nothing, so
    // their callers can't tell.
    if (api.Execute) api.Execute(g_handle.load(), rec.data());
}

}  // namespace

int CDataBaseLog::OnQnCmdCallback(const uint8_t* cmd) {
    // The size test comes first, so a record shorter than the header is ignored before its command
    // id is read.
    if (RecordSizeOf(cmd) >= kHeaderSize && GetU16(cmd, kOffCommandId) == REMOTELOGDLL_CB_SQLSVR_STATUS)
        KYL_LOG("nSQLSvrStatus %d", GetI32(cmd, 36));
    return 0;
}

// True means that a handle was opened and the connect record handed over; the result of Execute is
// not looked at. An incomplete module returns false before the old handle is touched.
bool SystemLog_Initialize() {
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    if (!api.Complete()) return false;
    // The old handle closes before its callback object goes, so the module never calls a
    // deleted object.
    if (g_handle.load() && api.Uninit) api.Uninit(g_handle.load());
    // Cleared before the new Init, so a failed one leaves 0 here and not the closed handle.
    g_handle = 0;
    g_callback = std::make_unique<CDataBaseLog>();
    const int handle = api.Init(g_callback.get());
    if (handle == 0) return false;
    g_handle = handle;
    CONNECTDATA server = RemoteLog_LogServer();
    // Set on the local copy, so the settings the log server was read from keep their own client
    // kind.
    server.clientKind = kClientSystemLog;
    RECORD rec = BuildConnect(server);
    api.Execute(handle, rec.data());
    return true;
}

// Can be called again without harm: the second call finds handle 0 and an empty pointer.
void SystemLog_Close() {
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    if (g_handle.load() && api.Uninit) api.Uninit(g_handle.load());
    g_handle = 0;
    g_callback.reset();
}

int SystemLog_Handle() { return g_handle.load(); }

void SystemLog_WriteText(const std::string& text, const kyl::GUID& user) {
    TOWERLOG log;
    log.user = user;
    log.message = text;
    Send(log, kEventAction);
}

// The host and device are folded into one target text: host "A", address "B" and device "C" give
// "A (B), C".
void SystemLog_WriteAction(const std::string& action, const std::string& hostName, const std::string& hostAddress,
                           const std::string& device, const kyl::GUID& user) {
    TOWERLOG log;
    log.user = user;
    log.message = action;
    log.target = hostName + " (" + hostAddress + "), " + device;
    Send(log, kEventAction);
}

void SystemLog_WriteActionEx(const std::string& action, const std::string& hostName,
                             const std::string& hostAddress, const std::string& device1,
                             const std::string& device2, const kyl::GUID& user) {
    TOWERLOG log;
    log.user = user;
    log.message = action;
    log.target = hostName + " (" + hostAddress + "), " + device1 + ", " + device2;
    Send(log, kEventAction);
}

void SystemLog_WriteLiveView(const std::string& text1, const std::string& text2, const std::string& text3,
                             const std::string& text4, const kyl::GUID& user) {
    SystemLog_WriteLiveViewEx(text1, text2, text3, text4, "", user);
}

// The first two texts land in message and target, the same fields the action writers use; the
// event code tells the two sorts of record apart.
void SystemLog_WriteLiveViewEx(const std::string& text1, const std::string& text2, const std::string& text3,
                               const std::string& text4, const std::string& text5, const kyl::GUID& user) {
    TOWERLOG log;
    log.user = user;
    log.message = text1;
    log.target = text2;
    log.text3 = text3;
    log.text4 = text4;
    log.text5 = text5;
    Send(log, kEventLiveView);
}
