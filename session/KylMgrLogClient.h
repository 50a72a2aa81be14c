#pragma once
// Streams one host's logs: long-polls GET_LOGS, starts the plate and photo downloads the new
// logs name, and hands each reply's list to the owner on a thread of its own. Also fetches a
// log's snapshot for the program's own viewer (with the session's token, which never leaves
// the process) and turns a log's playback text into a playback request.
// Never logs in: it polls only while the host holds the token and client GUID that the
// device status client obtained.
//
// Built into its own library (kyllogclient), not kylwebclient: it owns the two image
// clients, and the images library already links kylwebclient.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "session/SnapshotTitles.h"
#include "webclient/ClientRunState.h"
#include "webclient/KylHostData.h"
#include "webclient/KylMgrLogClientCallback.h"
#include "webclient/KylMgrWebClient.h"
#include "webclient/LogRecords.h"
#include "webclient/WorkerThread.h"

class CKylMgrCarPlateClient;
class CKylMgrUsrPhotoClient;
class CSnapshotDownload;

class CKylMgrLogClient : public CKylMgrWebClient {
public:
    // Work kinds.
    static constexpr int32_t WORK_CONNECT = 1;       // GetLog queue, front: reconnect
    static constexpr int32_t WORK_GETLOGS = 2;       // GetLog queue, back: one long poll
    static constexpr int32_t WORK_UPDATELOGS = 3;    // UpdateLog queue, back: images, then OnLogs
    static constexpr int32_t WORK_OPENSNAPSHOT = 4;  // Service queue, back: fetch, then OnSnapshot
    static constexpr int32_t WORK_PLAYBACKINFO = 5;  // Service queue, back: parse and deliver

    static constexpr int kReconnectPauseMs = 1000;
    // System identifiers remembered as delivered: far more than the newest logs a new log-in
    // gets again (one poll's worth, ten).
    static constexpr size_t kSystemIdsKept = 256;
    // No tick: the work procedures do nothing on one, so the threads sleep until work comes.
    static constexpr int kThreadTickMs = CWorkerThread::kInfinite;

    CKylMgrLogClient();
    ~CKylMgrLogClient() override;

    // Binds to the host session and the callback (which also serves both image clients),
    // initialises the image clients and starts the three threads, disabled.
    bool Initial(KYLHOSTDATA* host, CKylMgrLogClientCallback* callback);
    // Pauses, disconnects, unbinds, drops queued work, stops the three threads and then the
    // image clients. After it returns no callback of this client or its image clients arrives.
    void Uninitial();

    // Session start and restart: sets the running flag and the three threads' enabled
    // flags, queues a reconnect at the front and starts both image clients. False when not
    // initialised.
    bool Start();
    // Session stop or restart: clears the running and enabled flags of this client and of
    // both image clients without waiting; work already running finishes.
    void Pause();
    // Ends every request this client and both image clients are waiting on, from any thread
    // and without waiting (a close that stops many sessions at once wakes them all first).
    void CancelAllRequests();

    // Window thread; both only queue work. False, and nothing queued, unless running.
    bool RequestSnapshot(const std::string& fileName);
    bool RequestPlayback(const std::string& playbackText);

    bool IsRunning() const { return m_state.IsRunning(); }
    bool IsInitialisedClient() const { return m_clientInitialised.load(); }
    // Reconnects made so far (for tests and diagnostics).
    uint64_t GetConnectCount() const { return m_connectCount.load(); }

    CKylMgrCarPlateClient& GetCarPlateClient() { return *m_carPlateClient; }
    CKylMgrUsrPhotoClient& GetUsrPhotoClient() { return *m_usrPhotoClient; }

protected:
    int OnKylMgrWebClient_Command(int32_t action, void* data) override;
    void OnError(int32_t code, const char* text, int32_t action) override;

    // UpdateLog thread: one image request per log, handed to the owned image clients.
    virtual bool RequestCarPlateImage(const KYLLPRLOG& lprLog);
    virtual bool RequestUsrPhoto(const KYLACCESSLOG& accessLog);

private:
    struct WorkItem;

    static void WorkProc(int kind, void* owner, void* item);
    void DoWork(WorkItem* item);
    void DoConnect();
    void DoGetLogs();
    void DoUpdateLogs(KYLLOGLIST& logs);
    // Fetches and delivers (fetched or not); false when there was no token to fetch with.
    bool DoSnapshot(const std::string& fileName);
    // Ends the snapshot fetch in progress, if any, without waiting for it.
    void CancelSnapshot();
    void DropReplayedSystemLogs(KYLLOGLIST& logs);

    // Queues a new item. Refused while paused, except a list of new logs: its identifiers
    // are already recorded, so it waits in the queue for the restart instead of being lost.
    bool Push(int32_t kind, bool front, const KYLLOGLIST* logs = nullptr, const std::string* text = nullptr);

    std::atomic<bool> m_clientInitialised{false};  // window thread writes; any reads
    // Running flag (session thread writes; workers read), ordered against queueing; its
    // wait is the reconnect pause. Open from Initial to Uninitial: closed, it queues nothing.
    CClientRunState m_state;
    std::atomic<CKylMgrLogClientCallback*> m_callback{nullptr};  // window thread writes

    // Created with the client and destroyed with it; Initial/Uninitial run on the window
    // thread, the UpdateLog thread requests images between them.
    std::unique_ptr<CKylMgrCarPlateClient> m_carPlateClient;
    std::unique_ptr<CKylMgrUsrPhotoClient> m_usrPhotoClient;

    CWorkerThread m_getLogThread;
    CWorkerThread m_updateLogThread;
    CWorkerThread m_serviceThread;

    // Set by the reply hooks while a poll of the GetLog thread runs, so the work procedure
    // can tell a poll that ended with no continuation (a reply that was not JSON, an empty
    // body) from one that queued the next step. GetLog thread only.
    std::atomic<bool> m_exchangeAnswered{false};
    std::atomic<uint64_t> m_connectCount{0};  // GetLog thread writes; any reads
    // The host's last system identifier when the current poll was sent. GetLog thread only.
    int32_t m_systemIdBeforePoll = -1;
    // The newest system identifiers delivered, to tell a log sent again after a new log-in
    // from one a lost reply took away. GetLog thread only.
    std::set<int32_t> m_systemDelivered;

    // The log texts the snapshot viewer is titled with: the UpdateLog thread remembers them,
    // the Service thread looks them up.
    CSnapshotTitles m_titles;
    std::mutex m_snapshotLock;                        // taken alone
    CSnapshotDownload* m_snapshotDownload = nullptr;  // guarded by m_snapshotLock; Service thread's fetch
};
