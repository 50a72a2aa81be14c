#pragma once
// Keeps one host's device list current: logs the host in (the token and client GUID every
// other client of the host uses come from here), fetches the device list, long-polls the
// status changes and hands every new list to the owner on a thread of its own.

#include <atomic>
#include <cstdint>

#include "webclient/ClientRunState.h"
#include "webclient/DeviceList.h"
#include "webclient/KylHostData.h"
#include "webclient/KylMgrDevStatusClientCallback.h"
#include "webclient/KylMgrWebClient.h"
#include "webclient/WorkerThread.h"

class CKylMgrDevStatusClient : public CKylMgrWebClient {
public:
    // Work kinds.
    static constexpr int32_t WORK_LOGIN = 1;          // Get queue, front: reconnect and log in
    static constexpr int32_t WORK_GETALLDEVICES = 2;  // Get queue, back
    static constexpr int32_t WORK_GETDEVSTATUS = 3;   // Get queue, back: one long poll
    static constexpr int32_t WORK_UPDATEDEVICES = 4;  // Update queue, back: deliver a list
    static constexpr int32_t WORK_CONNSTATE = 5;      // Update queue, back: deliver a connection state

    // A host that stays down fails once a second; the same failure is reported again only
    // this often, with the count of failures in a row.
    static constexpr int64_t kConnRepeatMs = 30000;

    static constexpr int kReloginPauseMs = 1000;
    // No tick: the work procedures do nothing on one, so the threads sleep until work comes.
    static constexpr int kThreadTickMs = CWorkerThread::kInfinite;

    CKylMgrDevStatusClient();
    ~CKylMgrDevStatusClient() override;

    // Binds to the host session and the callback and starts both threads, disabled.
    bool Initial(KYLHOSTDATA* host, CKylMgrDevStatusClientCallback* callback);
    // Logs out, disconnects, unbinds and stops both threads; pauses first if the caller did
    // not. After it returns no callback arrives.
    void Uninitial();

    // Session start and restart: sets the running flag and both threads' enabled flags and
    // queues a log-in at the front. False when not initialised.
    bool Start();
    // Session stop or restart: clears the running flag and both threads' enabled flags
    // without waiting; work already running finishes, queued work stays.
    void Pause();

    bool IsRunning() const { return m_state.IsRunning(); }
    bool IsInitialisedClient() const { return m_clientInitialised.load(); }

protected:
    int OnKylMgrWebClient_Command(int32_t action, void* data) override;
    void OnError(int32_t code, const char* text, int32_t action) override;
    void OnRecvError(int result, const std::string& url, void* tag) override;
    void OnSendTimeout(const std::string& url, void* tag) override;

private:
    struct WorkItem;

    static void WorkProc(int kind, void* owner, void* item);
    void DoWork(WorkItem* item);
    void DoLogin();
    void DoRequest(int32_t kind);
    void DeliverList(KYLDEVICELIST& list);  // hands the item's list over
    void DeliverConnState(const KYLCONNSTATUS& status);

    // Get thread (and the session thread at stop): records a state and queues its report.
    void NoteConnState(KYLCONNSTATE state, int32_t code = 0, const std::string& text = std::string());
    void NoteGoodExchange();

    // Queues a new item (with the list for WORK_UPDATEDEVICES, the state for WORK_CONNSTATE);
    // false, and nothing queued, while the client is paused or the thread refuses it.
    bool Push(int32_t kind, bool front, KYLDEVICELIST* list = nullptr, const KYLCONNSTATUS* conn = nullptr);

    std::atomic<bool> m_clientInitialised{false};  // window thread writes; any reads
    // Running flag (session thread writes; workers read), ordered against queueing; its
    // waits are the pauses of the log-in cycle.
    CClientRunState m_state;
    std::atomic<CKylMgrDevStatusClientCallback*> m_callback{nullptr};  // window thread writes
    CWorkerThread m_getThread;
    CWorkerThread m_updateThread;

    // Set by the reply hooks while an exchange of the Get thread runs, so the work
    // procedure can tell an exchange that ended with no continuation (a reply that was not
    // JSON, an empty body) from one that queued the next step. Written on the Get thread,
    // and by a failed log-out on the window thread.
    std::atomic<bool> m_exchangeAnswered{false};

    // Connection state. Written on the Get thread, and on the session thread once the Get
    // thread is paused (log-out and stop); guarded by m_connStateLock for the stop report.
    std::mutex m_connStateLock;  // taken alone
    KYLCONNSTATUS m_connStatus;  // guarded by m_connStateLock
    int64_t m_lastReportMs = 0;  // guarded by m_connStateLock; when m_connStatus was last queued
    // Set by the transport error hook so OnError can tell a transport failure (whose text is
    // the request address, token included, never reported) from a server's answer. Get
    // thread, and the session thread's log-out at stop.
    std::atomic<bool> m_transportError{false};
};
