#pragma once
// One host session: the shared data of one server and its three web-service clients (device
// status, logs with their image clients, operations). It has no thread of its own; the
// owner starts, restarts and stops it on one thread, inside the session map's lock.
#include <string>

#include "session/HostCallbackGate.h"
#include "session/KylMgrLogClient.h"
#include "webclient/KylHostData.h"
#include "webclient/KylMgrDevOpClient.h"
#include "webclient/KylMgrDevStatusClient.h"
#include "webclient/KylMgrHostCallback.h"

class CKylMgrHost {
public:
    CKylMgrHost();
    // Stops the session first if the owner has not.
    ~CKylMgrHost();
    CKylMgrHost(const CKylMgrHost&) = delete;
    CKylMgrHost& operator=(const CKylMgrHost&) = delete;

    // Copies the connection data in, initialises the clients and sets them running. A
    // client that fails to initialise is left inactive; the session still starts.
    bool Start(const KYLHOSTCONNINFO& connInfo, CKylMgrHostCallback* callback);
    // Pauses every client, takes the new connection data (the device list and the last log
    // identifiers stay) and sets the initialised clients running again, with a new log-in.
    void Restart(const KYLHOSTCONNINFO& connInfo);
    // Pauses every client, then uninitialises status, log and operation client in that
    // order. After it returns no callback of this session arrives. Safe to repeat.
    void Stop();

    // The steps of a close that stops many sessions at once with one deadline: pause every
    // client and end every request it is waiting on (never blocks); take the log and
    // operation clients down; then the log-out with what is left of the deadline; then Stop,
    // which takes the status client down without sending another. On a full processor the
    // tear-downs of a thousand sessions then run while their servers keep silent, instead
    // of after the deadline.
    void BeginStop();
    void StopAllButStatus();
    bool LogoutWithin(unsigned timeoutMs);
    // For a stop left behind at the deadline: nothing of this session reaches the receiver
    // given to Start any more, whenever the stop ends.
    void CloseCallbacks();

    // The log client's answers; false unless it is running.
    bool GetLogSnapshot(const std::string& logReference);
    bool GetLogPlayback(const std::string& logReference);
    // Queues an operator's operation; false unless the operation client is running.
    bool PushOperation(const KYLDEVOPREQ& request);

    KYLHOSTCONNINFO CopyConnInfo() { return m_hostData.CopyConnInfo(); }
    KYLHOSTDATA& GetHostData() { return m_hostData; }
    CKylMgrDevStatusClient& GetDevStatusClient() { return m_devStatusClient; }
    CKylMgrLogClient& GetLogClient() { return m_logClient; }
    CKylMgrDevOpClient& GetDevOpClient() { return m_devOpClient; }

private:
    // How long abandoning a stop waits for a report already inside the receiver.
    static constexpr int kCallbackCloseWaitMs = 200;

    void PauseClients();
    void StartClients();

    // Declaration order is the required destruction order in reverse: the operation, log
    // and status clients go before the shared data they point into.
    CKylMgrHostCallback* m_callback = nullptr;  // owner thread only; not owned
    CHostCallbackGate m_callbackGate;           // the clients report through it to m_callback
    KYLHOSTDATA m_hostData;                     // its own locks guard it
    CKylMgrDevStatusClient m_devStatusClient;
    CKylMgrLogClient m_logClient;
    CKylMgrDevOpClient m_devOpClient;
};
