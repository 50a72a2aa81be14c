#pragma once
// The watchdog thread of the live-view manager: wakes once a period until it is stopped; what
// it does on each wake is the manager's (the base does nothing).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CLumboxWatchDog {
public:
    CLumboxWatchDog() = default;
    virtual ~CLumboxWatchDog();
    CLumboxWatchDog(const CLumboxWatchDog&) = delete;
    CLumboxWatchDog& operator=(const CLumboxWatchDog&) = delete;

    // Starts the thread ("LumboxWatchDog") if it is not running.
    bool StartWatchDog(uint32_t periodMs);
    // Signals the stop event and joins. The caller must not hold a lock the thread's tick takes.
    void StopWatchDog();
    bool IsWatchDogRunning() const { return m_thread.joinable(); }

protected:
    // One wake of the thread; runs on "LumboxWatchDog".
    virtual void WatchDogTick() {}

private:
    void Run(uint32_t periodMs);

    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_stop = false;    // guarded by m_lock: the stop event
    std::thread m_thread;   // owner thread only
};
