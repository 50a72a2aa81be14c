#pragma once
// The program's one adapter to the log-list module: it opens a client handle, sends the
// connect record, asks for the list window, turns each host's new logs, photos and plate
// images into module records, and turns the module's callbacks into RemoteLogCallback calls.
//
// Threads and locks: the free functions below run on the window thread (create, destroy,
// create UI, forwarded messages) and on the session threads (logs, photos, plates). They take
// the adapter lock only to check that the adapter exists and to queue a copy of their data:
// no caller ever waits for a record to be built or for the module. Records are built and
// executed on "RemoteLog_Input", which also runs the owner's callback slots; status alarms on
// "RemoteLog_Usr", so they never queue behind logs. The module may
// call back on any thread; the adapter copies what it needs and queues it. The adapter lock is
// taken alone.
#include <cstdint>
#include <string>
#include <vector>

#include "abi/remotelog/RemoteLogRecords.h"
#include "platform/Guid.h"
#include "remotelog/RemoteLogCallback.h"
#include "webclient/LogRecords.h"

// The log server named in the connect records of both clients (account and password come from
// the settings file; see ReadLogServerSettings).
void RemoteLog_SetLogServer(const remotelog::CONNECTDATA& server);
remotelog::CONNECTDATA RemoteLog_LogServer();
// [RemoteLog] Account (default "Quorvane") and Password (default empty) of the settings
// file. A file that holds a password is made owner-only (0600) if it was readable by others.
// [LogServer] Address, Port, Account and Password override those defaults (Port 5432 when the
// engine is PostgreSQL).
remotelog::CONNECTDATA ReadLogServerSettings(const std::string& settingsPath);
// [LogServer] Engine: "sqlite" (default: the module's own file) or "postgresql" (a shared site
// store); Database: the PostgreSQL database (default "kylremotelog"). The connect record has no
// field for them: they reach the module as its options LogServerEngine and LogServerDatabase.
struct LOGSERVERSETTINGS {
    std::string engine = "sqlite";
    std::string database = "kylremotelog";
};
LOGSERVERSETTINGS ReadLogServerOptions(const std::string& settingsPath);

bool RemoteLog_Create();
// Joins the adapter's threads, then closes the handle, then deletes the adapter.
void RemoteLog_Destroy();
// The owner's callback object (nullptr to clear); set under the adapter lock.
void RemoteLog_SetCallback(RemoteLogCallback* owner);
// The created list window's handle, 0 when none.
uint32_t RemoteLog_CreateUI(uint32_t parentWnd, int32_t value);
void RemoteLog_PreTranslateMessage(uint32_t msgKey);
void RemoteLog_UpdateLogs(const kyl::GUID& hostGuid, const std::string& hostName, const std::string& hostAddress,
                          const KYLLOGLIST& logs);
// Any thread: a snapshot fetched as if its link were clicked (the owner's snapshot slot, on
// "RemoteLog_Input"), so a window never waits for a session.
void RemoteLog_RequestSnapshot(const kyl::GUID& hostGuid, const std::string& snapshot);
void RemoteLog_UpdateUsrPhoto(const kyl::GUID& hostGuid, const std::string& hostName,
                              const std::string& hostAddress, const std::string& imageName, int32_t logId,
                              const std::string& photoPath);
// The plate bytes are copied; the record is built and sent on "RemoteLog_Input".
void RemoteLog_UpdateLPRCarPlate(const kyl::GUID& hostGuid, const std::string& hostName,
                                 const std::string& hostAddress, int32_t logId, const std::string& logTime,
                                 const std::string& snapshotName, const uint8_t* image, uint32_t size);
// Status alarms (record 206), from any thread: queued in order to "RemoteLog_Usr", which sends
// nothing else, and executed there at once. A module that refuses them (one that knows only
// the older records) is told nothing more after one debug line.
void RemoteLog_SendStatusAlarms(std::vector<remotelog::STATUSALARM> alarms);
// True while an adapter with an open client handle exists.
bool RemoteLog_IsOpen();
// Waits until every item queued so far has been handled (tests and the benchmark).
void RemoteLog_Flush();
