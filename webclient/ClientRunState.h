#pragma once
// The running flag the web-service clients share between the session thread, which starts
// and pauses them, and their worker threads: the flag, the lock that orders its changes
// against queueing work, and the condition that cuts the clients' pauses short. Also the
// two item helpers of their work procedures.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/DebugLog.h"
#include "webclient/WorkerThread.h"

class CClientRunState {
public:
    // Sets or clears the running flag under the lock and wakes every wait.
    void SetRunning(bool running);
    bool IsRunning() const { return m_running.load(); }

    // Set for teardown (cleared again by the next initialisation): cuts the waits short and
    // refuses every guarded push.
    void SetClosed(bool closed);
    bool IsClosed() const { return m_closed.load(); }

    // Sleeps up to ms; returns early once the running flag is cleared or the state closed.
    void WaitWhileRunning(int ms);
    // Waits up to ms for the running flag to be set; true when it is and the state is open.
    bool WaitForRunning(int ms);

    // Queues item on thread, checked under the lock SetRunning takes, so nothing is queued
    // once a pause has begun: false, and nothing queued, while closed, while paused (unless
    // evenWhenPaused) or when the thread refuses it. The caller keeps a refused item.
    bool Push(CWorkerThread& thread, void* item, bool front, bool evenWhenPaused = false);

    // Push that deletes a refused item.
    template <class Item>
    bool PushOrDelete(CWorkerThread& thread, Item* item, bool front, bool evenWhenPaused = false) {
        if (Push(thread, item, front, evenWhenPaused)) return true;
        delete item;
        return false;
    }

private:
    std::atomic<bool> m_running{false};  // written under m_mutex; read anywhere
    std::atomic<bool> m_closed{false};   // same
    // Taken alone (and before a worker's queue mutex).
    std::mutex m_mutex;
    std::condition_variable m_cond;  // signalled on every change of either flag
};

// Deletes every item still queued on thread.
template <class Item>
void DeleteQueuedWork(CWorkerThread& thread) {
    while (void* item = thread.GetWork()) delete static_cast<Item*>(item);
}

// Body of a work procedure whose items (with owner and kind members) it owns: runs a queued
// item through run(item) when it has an owner, logs an exception under the name where, and
// deletes the item.
template <class Item, class Run>
void RunAndDeleteWork(int kind, void* item, const char* where, Run run) {
    if (kind != CWorkerThread::kWorkItem || !item) return;
    auto* work = static_cast<Item*>(item);
    if (work->owner) {
        try {
            run(work);
        } catch (...) {
            ::kyl::DebugLine(::kyl::LogKind::error, where, __LINE__, "(%p), work %d dropped",
                             static_cast<void*>(work->owner), work->kind);
        }
    }
    delete work;
}
