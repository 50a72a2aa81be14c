/*
 * Changes two flags under one mutex and then wakes all waiters, so a wait cannot miss a change
 * between its check and its sleep; queueing checks the flags under the same mutex.
 */
#include "webclient/ClientRunState.h"

#include <chrono>

void CClientRunState::SetRunning(bool running) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = running;
    }
    m_cond.notify_all();
}

void CClientRunState::SetClosed(bool closed) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = closed;
    }
    m_cond.notify_all();
}

void CClientRunState::WaitWhileRunning(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping, so a call made while paused or closed returns at
    // once.
    m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running || m_closed; });
}

bool CClientRunState::WaitForRunning(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_running || m_closed; });
    return m_running && !m_closed;
}

bool CClientRunState::Push(CWorkerThread& thread, void* item, bool front, bool evenWhenPaused) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || !(m_running || evenWhenPaused)) return false;
    return thread.PushWork(item, front);
}
