/*
 * Hands log records to one worker thread, which handles them in the order they were appended.
 * Append and Stop change the flags under the lock and signal; Run takes one record per pass and
 * calls the handler outside the lock, so appending can go on meanwhile. Create must come first, as
 * records appended before it are discarded.
 */
#include "app/LumboxLogThread.h"

#include "platform/DebugLog.h"
#include "platform/ThreadSignalStack.h"

CLumboxLogThread::~CLumboxLogThread() { Stop(); }

bool CLumboxLogThread::Create(Handler handler) {
    if (m_thread.joinable()) return true;
    m_handler = std::move(handler);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_exit = false;
        m_work = false;
    }
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        KYL_ERR("Create Lumbox Work Thread Fail!");
        return false;
    }
    return true;
}

void CLumboxLogThread::Append(Record record) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_thread.joinable() || m_exit) return;
    m_queue.push_back(std::move(record));
    m_work = true;
    m_cond.notify_one();
}

void CLumboxLogThread::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_exit = true;
        m_cond.notify_one();
    }
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.clear();
}

void CLumboxLogThread::Run() {
    kyl::InstallThreadSignalStack();
    for (;;) {
        Record record;
        bool taken = false;
        {
            // Every append sets the work event and a pass that leaves records behind sets it
            // again, so there is nothing to poll for: the thread sleeps until one of the two.
            std::unique_lock<std::mutex> lock(m_lock);
            m_cond.wait(lock, [this] { return m_exit || m_work; });
            // Exit is tested before the queue, so a stop waits only for a record already being
            // handled, not for the backlog.
            if (m_exit) return;
            m_work = false;
            if (!m_queue.empty()) {
                record = std::move(m_queue.front());
                m_queue.pop_front();
                taken = true;
            }
        }
        if (taken && m_handler) m_handler(record);
        std::lock_guard<std::mutex> lock(m_lock);
        // With three records queued and no new ones, this sets the flag after the first and second
        // pass, and the third leaves it false.
        if (!m_queue.empty()) m_work = true;
    }
}
