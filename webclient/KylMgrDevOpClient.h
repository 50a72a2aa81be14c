#pragma once
// Sends the operator's door, lane and IO box commands to one host, one at a time in arrival
// order, on its own thread. Never logs in: it sends only while the host holds the token and
// client GUID that the device status client obtained.

#include <atomic>
#include <cstdint>

#include "webclient/ClientRunState.h"
#include "webclient/KylHostData.h"
#include "webclient/KylMgrDevOpClientCallback.h"
#include "webclient/KylMgrWebClient.h"
#include "webclient/WorkerThread.h"

class CKylMgrDevOpClient : public CKylMgrWebClient {
public:
    static constexpr int32_t WORK_CONNECT = 1;    // front: reconnect to the host's web port
    static constexpr int32_t WORK_OPERATION = 2;  // back: send one operation

    static constexpr int kReconnectPauseMs = 1000;
    // No tick: the work procedures do nothing on one, so the threads sleep until work comes.
    static constexpr int kThreadTickMs = CWorkerThread::kInfinite;

    CKylMgrDevOpClient();
    ~CKylMgrDevOpClient() override;

    // Binds to the callback and the host session and starts the thread, disabled.
    bool Initial(CKylMgrDevOpClientCallback* callback, KYLHOSTDATA* host);
    // Disconnects, unbinds, drops queued operations and stops the thread; no callback
    // arrives after it returns.
    void Uninitial();

    // Session start and restart: sets the running flag and the thread's enabled flag and
    // queues a reconnect at the front. False when not initialised.
    bool Start();
    // Session stop or restart: clears the running flag and the thread's enabled flag.
    void Pause();

    // Queues a copy of the request when running; otherwise drops it. Window thread.
    // Every operation sent ends in OnDevOpResult with the request and how it ended: accepted,
    // refused (with the server's code and text), failed in the transport, not sendable.
    bool PushOperation(const KYLDEVOPREQ& request);

    bool IsRunning() const { return m_state.IsRunning(); }
    bool IsInitialisedClient() const { return m_clientInitialised.load(); }

protected:
    int OnKylMgrWebClient_Command(int32_t action, void* data) override;
    void OnError(int32_t code, const char* text, int32_t action) override;
    // Seen first so that a transport failure is not taken for a server's error code (both
    // reach OnError as a bare number).
    void OnRecvData(const char* data, size_t length, const std::string& url, void* tag) override;
    void OnRecvError(int result, const std::string& url, void* tag) override;

private:
    struct WorkItem;

    static void WorkProc(int kind, void* owner, void* item);
    void DoWork(WorkItem* item);
    void DoConnect();
    void DoOperation(const KYLDEVOPREQ& request);
    void Report(const KYLDEVOPREQ& request, const KYLDEVOPRESULT& result);
    bool Push(int32_t kind, bool front, const KYLDEVOPREQ* request = nullptr);

    std::atomic<bool> m_clientInitialised{false};  // window thread writes; any reads
    // Running flag (session thread writes; worker reads), ordered against queueing; its
    // wait is the reconnect pause.
    CClientRunState m_state;
    std::atomic<CKylMgrDevOpClientCallback*> m_callback{nullptr};  // window thread writes
    CWorkerThread m_opThread;

    // How the operation being sent ended so far. The hooks that fill it run inside the
    // builder's exchange, on the operation thread, which alone reads and writes these.
    KYLDEVOPRESULT m_opResult;
    bool m_opReplied = false;  // a reply arrived (whether or not it could be read)
};
