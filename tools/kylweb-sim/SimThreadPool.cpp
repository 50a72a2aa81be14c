/*
 * Runs posted jobs on detached threads, started when the queue outgrows the idle ones and ended
 * after an idle period. Post queues a job and wakes or starts a thread, whose Run loop takes jobs
 * in order. m_mutex guards the queue and counts and is released while a job runs.
 */
#include "tools/kylweb-sim/SimThreadPool.h"

#include <pthread.h>

#include <chrono>

namespace kylsim {

CSimThreadPool::CSimThreadPool(size_t stackBytes, int idleExitMs)
    : m_stackBytes(stackBytes), m_idleExitMs(idleExitMs) {}

CSimThreadPool::~CSimThreadPool() { Shutdown(); }

bool CSimThreadPool::Post(std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_shutdown) return false;
    m_jobs.push_back(std::move(fn));
    // A notified thread stays in m_idle until it wakes, hence the comparison with the whole queue:
    // one idle thread and one job already waiting make two jobs after the push, so a thread is
    // started.
    if (m_idle >= m_jobs.size()) {
        m_jobReady.notify_one();
        return true;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, m_stackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    ++m_threads;
    int rc = pthread_create(&tid, &attr, &CSimThreadPool::ThreadMain, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        --m_threads;
        // The lock has been held since push_back, so the last entry is still this job.
        if (m_threads == 0) {
            m_jobs.pop_back();
            return false;
        }
        return true;  // an existing thread takes it when it comes free
    }
    if (m_threads > m_peakThreads) m_peakThreads = m_threads;
    return true;
}

void* CSimThreadPool::ThreadMain(void* arg) {
    pthread_setname_np(pthread_self(), "kylweb-sim");
    static_cast<CSimThreadPool*>(arg)->Run();
    return nullptr;
}

void CSimThreadPool::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            // Tested only when the queue is empty, so jobs accepted before Shutdown still run.
            if (m_shutdown) break;
            ++m_idle;
            bool woke = m_jobReady.wait_for(lock, std::chrono::milliseconds(m_idleExitMs),
                                            [&] { return !m_jobs.empty() || m_shutdown; });
            --m_idle;
            if (!woke) break;
            continue;
        }
        std::function<void()> fn = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        try {
            fn();
        } catch (...) {
            // A job's failure must not take the pool thread (and the process) with it.
        }
        // Destroys the job's captures while the mutex is free, as their destructors may call the
        // pool.
        fn = nullptr;
        lock.lock();
    }
    --m_threads;
    // Detached threads cannot be joined, so this count is what Shutdown waits on.
    if (m_threads == 0) m_allGone.notify_all();
}

void CSimThreadPool::Shutdown() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_shutdown = true;
    m_jobReady.notify_all();
    m_allGone.wait(lock, [&] { return m_threads == 0; });
}

size_t CSimThreadPool::ThreadCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
}

size_t CSimThreadPool::PeakThreadCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peakThreads;
}

}  // namespace kylsim
