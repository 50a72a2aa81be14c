#pragma once
// One background thread with a first-in first-out work queue and an optional periodic tick.
// A thread without a tick sleeps until work, an enable or a stop arrives: an idle console
// watching hundreds of servers must not wake thousands of threads every second.

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

class CWorkerThread {
public:
    // kind is kWorkTick (item null) or kWorkItem; the procedure owns and releases the item.
    using WorkProc = void (*)(int kind, void* owner, void* item);

    static constexpr int kWorkTick = 0;
    static constexpr int kWorkItem = 1;
    static constexpr int kInfinite = -1;
    // Steps below the process's own nice value (see SetLowPriority).
    static constexpr int kLowPriorityNice = 10;

    CWorkerThread();
    ~CWorkerThread();

    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // tickMs is the idle interval between kWorkTick calls; kInfinite for none.
    // The thread name shows in debuggers cut to 15 characters.
    bool Start(const std::string& name, void* owner, WorkProc proc, int tickMs);
    // Waits for a running work procedure to return; queued pointers are dropped, not released.
    // Must not be called from the worker thread.
    void Stop();
    // Queues at the back, or at the front when front is true. False when not running.
    bool PushWork(void* item, bool front = false);
    // Takes the first queued item, or null.
    void* GetWork();

    // While disabled the thread neither ticks nor takes work; items may still be queued, and
    // enabling wakes the thread to take them.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled.load(); }
    // Before Start: the thread runs at a lower scheduling priority (kLowPriorityNice), so under
    // a full CPU its work (image downloads and crops) yields to the threads that bring
    // alarms and door states to the operator.
    void SetLowPriority(bool low) { m_lowPriority = low; }
    bool IsRunning() const { return m_running.load(); }
    const std::string& GetName() const { return m_name; }

private:
    enum class Wake { none, stop, work, timeout };

    void Run();
    Wake WaitForEvents();
    bool TakeFirst(void*& item);  // false when the queue mutex could not be taken in time

    std::atomic<bool> m_running{false};  // written by the owner, read by the thread
    std::atomic<bool> m_enabled{false};  // written by the owner only
    bool m_lowPriority = false;          // written before the thread starts
    WorkProc m_proc = nullptr;           // written before the thread starts and after it ends
    std::string m_name;                  // same
    void* m_owner = nullptr;             // same

    std::list<void*> m_queue;  // guarded by m_queueMutex
    std::timed_mutex m_queueMutex;

    // The two auto-reset events, stop first (it wins when both are set).
    std::mutex m_eventMutex;
    std::condition_variable m_eventCond;
    bool m_stopSignalled = false;  // guarded by m_eventMutex
    bool m_workSignalled = false;  // guarded by m_eventMutex

    std::atomic<int> m_tickMs{kInfinite};
    int m_baseNice = 0;    // the process's nice value, read by Start
    std::thread m_thread;  // owner thread only
};
