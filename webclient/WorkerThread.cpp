/*
 * Runs a caller's procedure on a single background thread, for queued pointers and for idle ticks.
 * PushWork and SetEnabled raise the work signal, Stop raises the stop signal, and the thread
 * sleeps in WaitForEvents until one arrives or the tick interval passes. Run then empties the
 * queue before it waits again. The queue and the signals have separate mutexes; PushWork takes the
 * queue's first and the signals' inside it.
 */
#include "webclient/WorkerThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/DebugLog.h"
#include "platform/ThreadSignalStack.h"

CWorkerThread::CWorkerThread() = default;

CWorkerThread::~CWorkerThread() { Stop(); }

bool CWorkerThread::Start(const std::string& name, void* owner, WorkProc proc, int tickMs) {
    // A second Start would orphan the first thread; the owner must Stop in between.
    if (m_thread.joinable() || m_running.load()) return false;

    m_tickMs.store(tickMs);
    m_proc = proc;
    m_running.store(true);
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_stopSignalled = false;
        m_workSignalled = false;
    }
    m_name = name;
    m_owner = owner;
    // Lowered from the main thread's value (the one `nice` gave the process), not the
    // starter's, so a worker that a lowered worker restarts is not lowered twice.
    errno = 0;
    const int processNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    // A nice value of -1 is legal, so only errno tells a failure apart; a failure counts as 0.
    m_baseNice = errno ? 0 : processNice;
    try {
        m_thread = std::thread(&CWorkerThread::Run, this);
    } catch (const std::system_error& e) {
        KYL_ERR("(Owner: %s %p) thread creation failed: %s", m_name.c_str(), m_owner, e.what());
        // No thread is joinable here, so this only resets the state and lets Start be tried again.
        // It follows the log line because it clears the name.
        Stop();
        return false;
    }
    return true;
}

void CWorkerThread::Stop() {
    // Cleared before the join so that Run leaves its queue loop after the current item instead of
    // working through the backlog.
    m_running.store(false);
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            m_stopSignalled = true;
        }
        m_eventCond.notify_all();
        if (m_thread.get_id() == std::this_thread::get_id()) {
            // Joining itself would abort the process; the loop ends once the procedure returns.
            KYL_ERR("(Owner: %s %p) Stop called from the worker thread", m_name.c_str(), m_owner);
            m_thread.detach();
            return;
        }
        m_thread.join();
    }
    {
        std::lock_guard<std::timed_mutex> lock(m_queueMutex);
        m_queue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_stopSignalled = false;
        m_workSignalled = false;
    }
    m_tickMs.store(0);
    // Run reads these fields without a lock, so they are reset only after the join.
    m_proc = nullptr;
    m_name.clear();
    m_owner = nullptr;
}

void CWorkerThread::SetEnabled(bool enabled) {
    // Stored before the signal, so the woken thread sees it. A push made while disabled has its
    // signal used up by Run, and this new one gets those items taken.
    m_enabled.store(enabled);
    if (!enabled) return;
    {
        std::lock_guard<std::mutex> ev(m_eventMutex);
        m_workSignalled = true;
    }
    m_eventCond.notify_all();
}

bool CWorkerThread::PushWork(void* item, bool front) {
    if (!m_running.load()) return false;
    std::unique_lock<std::timed_mutex> lock(m_queueMutex, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error&) {
        KYL_ERR("(Owner: %s %p push work fail!)", m_name.c_str(), m_owner);
        return false;
    }
    if (front)
        m_queue.push_front(item);
    else
        m_queue.push_back(item);
    {
        // The item is already queued when the signal rises. Several pushes may merge into one
        // signal, which suffices because Run takes items until none is left.
        std::lock_guard<std::mutex> ev(m_eventMutex);
        m_workSignalled = true;
    }
    m_eventCond.notify_all();
    return true;
}

void* CWorkerThread::GetWork() {
    if (!m_running.load()) return nullptr;
    void* item = nullptr;
    TakeFirst(item);
    return item;
}

// True with a null item means the queue was empty, so a queued null would look the same to Run.
bool CWorkerThread::TakeFirst(void*& item) {
    item = nullptr;
    std::unique_lock<std::timed_mutex> lock(m_queueMutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(100))) {
        KYL_ERR("(Owner: %s %p)", m_name.c_str(), m_owner);
        return false;
    }
    if (!m_queue.empty()) {
        item = m_queue.front();
        m_queue.pop_front();
    }
    return true;
}

CWorkerThread::Wake CWorkerThread::WaitForEvents() {
    std::unique_lock<std::mutex> lock(m_eventMutex);
    auto signalled = [this] { return m_stopSignalled || m_workSignalled; };
    const int tick = m_tickMs.load();
    // A negative tick waits without limit. Otherwise the interval starts afresh with each wait:
    // with 1000 ms and a push after 900, the next tick is due 1000 ms after that work is finished.
    if (tick < 0) {
        m_eventCond.wait(lock, signalled);
    } else if (!m_eventCond.wait_for(lock, std::chrono::milliseconds(tick), signalled)) {
        return Wake::timeout;
    }
    // Auto-reset: the event that ends the wait is consumed; stop wins over work.
    if (m_stopSignalled) {
        m_stopSignalled = false;
        return Wake::stop;
    }
    m_workSignalled = false;
    return Wake::work;
}

void CWorkerThread::Run() {
    // Linux allows 15 characters plus the terminator and rejects a longer name outright.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    // A stack overflow on this thread must still reach the crash handler.
    kyl::InstallThreadSignalStack();
    // On Linux a thread id limits the change to this thread. A base of 0 gives 10, while 12 would
    // give 22 and is capped at 19.
    if (m_lowPriority && ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                                       std::min(19, m_baseNice + kLowPriorityNice)) != 0)
        KYL_ERR("(Owner: %s %p) priority not lowered", m_name.c_str(), m_owner);
    for (;;) {
        const Wake wake = WaitForEvents();
        if (wake == Wake::stop) return;
        if (!m_enabled.load()) continue;
        if (wake == Wake::timeout && m_running.load() && m_proc) m_proc(kWorkTick, m_owner, nullptr);
        while (m_running.load()) {
            void* item = nullptr;
            if (!TakeFirst(item)) {
                break;
            }
            if (!item) break;
            m_proc(kWorkItem, m_owner, item);
        }
    }
}
