/*
 * Calls WatchDogTick after each period on its own thread, until the stop flag ends the wait early.
 */
#include "liveview/LumboxWatchDog.h"

#include <pthread.h>

#include <chrono>

// A derived class must stop the thread in its own destructor: by now its WatchDogTick override is
// gone.
CLumboxWatchDog::~CLumboxWatchDog() { StopWatchDog(); }

bool CLumboxWatchDog::StartWatchDog(uint32_t periodMs) {
    if (m_thread.joinable()) return true;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = false;
    }
    try {
        m_thread = std::thread([this, periodMs] { Run(periodMs); });
    } catch (...) {
        return false;
    }
    return true;
}

void CLumboxWatchDog::StopWatchDog() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_cond.notify_all();
    m_thread.join();
}

void CLumboxWatchDog::Run(uint32_t periodMs) {
    pthread_setname_np(pthread_self(), "LumboxWatchDog");
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_cond.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return m_stop; })) return;
        }
        // Runs with m_lock released, so a stop can be signalled meanwhile; the join waits for this
        // tick.
        WatchDogTick();
    }
}
