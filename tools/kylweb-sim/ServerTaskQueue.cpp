#include "tools/kylweb-sim/ServerTaskQueue.h"

namespace kylsim {

void CServerTaskQueue::enqueue(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pending;
    }
    auto job = [this, fn = std::move(fn)]() {
        fn();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_pending == 0) m_done.notify_all();
    };
    if (!m_pool.Post(job)) {
        // No thread to run it on: run it here rather than leak the accepted socket.
        job();
    }
}

void CServerTaskQueue::shutdown() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_pending == 0; });
}

}  // namespace kylsim
