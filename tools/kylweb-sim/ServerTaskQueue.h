#pragma once
// The HTTP library's task queue for one listening socket, running its connections on
// the shared pool; shutdown waits only for this socket's connections.
#include <httplib.h>

#include <condition_variable>
#include <mutex>

#include "tools/kylweb-sim/SimThreadPool.h"

namespace kylsim {

class CServerTaskQueue : public httplib::TaskQueue {
public:
    explicit CServerTaskQueue(CSimThreadPool& pool) : m_pool(pool) {}
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    CSimThreadPool& m_pool;
    std::mutex m_mutex;
    std::condition_variable m_done;  // guarded by m_mutex
    int m_pending = 0;               // guarded by m_mutex
};

}  // namespace kylsim
