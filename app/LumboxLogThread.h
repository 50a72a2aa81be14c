#pragma once
// The live-view log thread of the main window: the live-view children report what they do
// (play, close, link lost, video lost) as log records; the window appends each to this queue
// and the thread turns them, one per pass, into system-log entries and camera states. It must
// be stopped before the system log it writes to goes away.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CLumboxLogThread {
public:
    using Record = std::vector<uint8_t>;
    // Runs on the thread, without the queue lock.
    using Handler = std::function<void(const Record&)>;

    CLumboxLogThread() = default;
    ~CLumboxLogThread();
    CLumboxLogThread(const CLumboxLogThread&) = delete;
    CLumboxLogThread& operator=(const CLumboxLogThread&) = delete;

    // False, with "Create Lumbox Work Thread Fail!", when the thread cannot be started.
    bool Create(Handler handler);
    bool IsRunning() const { return m_thread.joinable(); }
    // Appends a copy under the queue lock and wakes the thread; any thread.
    void Append(Record record);
    // Sets the exit event and joins the thread; records not yet taken are dropped.
    void Stop();

private:
    void Run();

    Handler m_handler;  // written before the thread starts
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<Record> m_queue;  // guarded by m_lock
    bool m_work = false;         // guarded by m_lock: the auto-reset work event
    bool m_exit = false;         // guarded by m_lock: the exit event
    std::thread m_thread;        // owner thread only
};
