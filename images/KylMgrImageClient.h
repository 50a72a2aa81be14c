#pragma once
// What the user photo and car plate clients share: a pool of request slots, a download
// thread ("..._GetImg") and a hand-over thread ("..._DoImg"), and three kinds of work.
// A request travels log client thread -> GetImg (download and save) -> DoImg (result to
// the callback) -> slot released; the queues carry each hand-over.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "images/SnapshotInfo.h"
#include "images/SnapshotPool.h"
#include "platform/DebugLog.h"
#include "webclient/ClientRunState.h"
#include "webclient/KylHostData.h"
#include "webclient/KylMgrWebClient.h"
#include "webclient/WorkerThread.h"

class CKylMgrImageClient : public CKylMgrWebClient {
public:
    static constexpr int32_t WORK_CONNECT = 1;  // GetImg queue, front: reconnect
    static constexpr int32_t WORK_GETIMG = 2;   // GetImg queue, back: download one image
    static constexpr int32_t WORK_DOIMG = 3;    // DoImg queue, back: hand the result over

    // No tick: the work procedures do nothing on one, so the threads sleep until work comes.
    static constexpr int kThreadTickMs = CWorkerThread::kInfinite;
    static constexpr int kReconnectPauseMs = 1000;
    // A download that could not even be sent (no token yet) waits this long before it goes
    // back to the queue, so the thread does not spin until the session logs in.
    static constexpr int kUnsentRetryPauseMs = 1000;

    ~CKylMgrImageClient() override;

    // Disconnects, unbinds, releases every queued item, stops both threads and deletes every
    // slot; no callback runs after it returns. Not from one of the client's own threads.
    void Uninitial();
    // Session start (after each log-in): running, both threads enabled, a reconnect first.
    // Does nothing when not initialised.
    void Start();
    // Session stop: clears the running flag and both threads' enabled flags. Queued work
    // keeps its place until the next Start or Uninitial.
    void Pause();

    bool IsInitialisedClient() const { return m_clientInitialised.load(); }
    bool IsRunning() const { return m_state.IsRunning(); }
    // The host's folder for this client's files; empty before Initial, or when start-up set
    // no base folder (nothing is saved then).
    std::string GetFolder();
    size_t GetSlotPoolSize() { return m_pool.Size(); }
    size_t GetSlotsInUse() { return m_pool.InUse(); }

protected:
    // className names the log lines ("CKylMgrUsrPhotoClient::..."); the threads are named
    // threadPrefix + "_GetImg" and "_DoImg"; action is the download source.
    CKylMgrImageClient(const char* className, const char* threadPrefix, int32_t action);

    // The shared part of Initial once the arguments were checked: base Initial, folder,
    // pool and threads. Logs "Fail!" and returns false on failure.
    bool InitialImageClient(KYLHOSTDATA* host, const std::string& baseFolder);

    PSNAPSHOTINFO GetSpareSnapshotInfo();
    void ReleaseSnapshotInfo(PSNAPSHOTINFO slot);
    // Queues a WORK_GETIMG item for the slot; false (slot released) when it cannot be queued.
    bool QueueDownload(PSNAPSHOTINFO slot);

    int OnKylMgrWebClient_Command(int32_t action, void* data) override;
    void OnError(int32_t code, const char* text, int32_t action) override;

    // GetImg thread, inside the download: store the bytes, set the slot's file path.
    virtual bool SaveImage(const char* data, size_t length, PSNAPSHOTINFO slot) = 0;
    // GetImg thread, just before a download is sent.
    virtual void OnBeforeDownload(PSNAPSHOTINFO slot) {}
    // GetImg thread, as the bytes arrive, before the save.
    virtual void OnImageReceived() {}
    // DoImg thread: hand the result over; the base releases the slot afterwards.
    virtual void DeliverImage(PSNAPSHOTINFO slot) = 0;

    // Debug line under "<className>::<method>".
    void LogLine(kyl::LogKind kind, const char* method, int line, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));

    const char* ClassName() const { return m_className; }

private:
    struct WorkItem {
        CKylMgrImageClient* client = nullptr;
        int32_t kind = 0;
        PSNAPSHOTINFO slot = nullptr;
    };

    static void WorkProc(int kind, void* owner, void* item);
    void DoWork(WorkItem* item);
    void DoConnect();
    void DoGetImg(WorkItem* item);
    void DoDoImg(WorkItem* item);
    bool PushWork(int32_t kind, PSNAPSHOTINFO slot, bool front);
    void DrainAndStop(CWorkerThread& thread);

    const char* const m_className;
    const std::string m_threadPrefix;
    const int32_t m_action;

    std::atomic<bool> m_clientInitialised{false};  // owner thread writes; any thread reads
    // Running flag (session thread writes; workers read) and its waits; closed by
    // Uninitial to cut the waits short. Queueing here does not go through it.
    CClientRunState m_state;

    std::mutex m_folderLock;  // taken alone
    std::string m_folder;     // guarded by m_folderLock

    CSnapshotPool m_pool;

    // Written by the download hooks and read after the download returns; both run on the
    // GetImg thread, inside DoGetImg.
    bool m_slotHandled = false;
    bool m_errorReported = false;
    bool m_tooLarge = false;  // the download passed the byte cap

    CWorkerThread m_getImgThread;
    CWorkerThread m_doImgThread;
};
