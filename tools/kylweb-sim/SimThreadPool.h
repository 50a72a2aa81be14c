#pragma once
// One pool of small-stack threads shared by every virtual server: a thread is taken
// per connection (the HTTP library serves a connection on one thread for its whole
// keep-alive life, and a held long poll blocks its thread), so the pool grows on
// demand and idle threads leave after a while.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kylsim {

class CSimThreadPool {
public:
    explicit CSimThreadPool(size_t stackBytes = 512 * 1024, int idleExitMs = 20000);
    ~CSimThreadPool();
    CSimThreadPool(const CSimThreadPool&) = delete;
    CSimThreadPool& operator=(const CSimThreadPool&) = delete;

    // Runs fn on an idle thread, or on a new one when none is idle. False after Shutdown
    // or when no thread could be created and none is idle.
    bool Post(std::function<void()> fn);
    // Waits until every posted job has finished and every thread has left.
    void Shutdown();

    size_t ThreadCount() const;
    size_t PeakThreadCount() const;

private:
    static void* ThreadMain(void* arg);
    void Run();

    size_t m_stackBytes;
    int m_idleExitMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_jobReady;        // guarded by m_mutex
    std::condition_variable m_allGone;         // guarded by m_mutex
    std::deque<std::function<void()>> m_jobs;  // guarded by m_mutex
    size_t m_threads = 0;                      // guarded by m_mutex
    size_t m_idle = 0;                         // guarded by m_mutex
    size_t m_peakThreads = 0;                  // guarded by m_mutex
    bool m_shutdown = false;                   // guarded by m_mutex
};

}  // namespace kylsim
