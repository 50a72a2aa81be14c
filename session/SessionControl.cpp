/*
 * Requests pass from the posting threads through a mutex-guarded queue to one worker loop, which
 * runs each outside the lock and hands a RESULT to the callback. A post is accepted only between a
 * successful Start and Shutdown; outside that span it answers 0. Shutdown empties the queue, joins
 * the worker and then stops the sessions that remain.
 */
#include "session/SessionControl.h"

#include <pthread.h>
#include <chrono>
#include <utility>

#include "platform/Allocator.h"
#include "platform/DebugLog.h"
#include "platform/ThreadSignalStack.h"

CSessionControl::CSessionControl(CTreeHostCallback* treeHost, CKylMgrHostCallback* hostCallback,
                                 ResultFn onResult)
    : m_sessions(treeHost, hostCallback), m_onResult(std::move(onResult)) {}

CSessionControl::~CSessionControl() { Shutdown(); }

bool CSessionControl::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Assigning to a std::thread that is still joinable calls std::terminate, so a thread that has
    // not been joined refuses the start even when m_running is already false.
    if (m_running || m_thread.joinable()) return false;
    m_running = true;
    try {
        m_thread = std::thread(&CSessionControl::Run, this);
    } catch (const std::system_error& e) {
        KYL_ERR("SessionControl thread creation failed: %s", e.what());
        m_running = false;
        return false;
    }
    return true;
}

uint64_t CSessionControl::Post(Item item) {
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) return 0;
        // Serials begin at 1, which leaves 0 to mean refused. The number and the place in the
        // queue are taken under one lock, so serials rise in the order the requests run.
        serial = item.serial = m_nextSerial++;
        m_queue.push_back(std::move(item));
    }
    m_cond.notify_one();
    return serial;
}

uint64_t CSessionControl::PostLoad(const std::string& path, const HOSTLISTLOADOPTIONS& options) {
    Item item;
    item.request = Request::load;
    item.path = path;
    item.options = options;
    return Post(std::move(item));
}

uint64_t CSessionControl::PostStopAll(int parallel) {
    Item item;
    item.request = Request::stopAll;
    item.parallel = parallel;
    return Post(std::move(item));
}

void CSessionControl::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_queue.clear();
    }
    m_cond.notify_one();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            KYL_ERR("Shutdown called from the SessionControl thread");
            m_thread.detach();
            return;
        }
        m_thread.join();
    }
    // Sessions a request left running stop here, on the caller's thread: the thread is gone.
    m_sessions.StopAll();
}

void CSessionControl::Run() {
    pthread_setname_np(pthread_self(), "SessionControl");
    kyl::InstallThreadSignalStack();
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // wait_for returns the predicate's value, so woken is false only when the whole period
            // passed with the thread still wanted and the queue empty. Each request restarts the
            // period.
            const bool woken = m_cond.wait_for(lock, m_releaseMemoryEvery,
                                               [this] { return !m_running || !m_queue.empty(); });
            if (!m_running) return;
            if (!woken) {
                // Catch-up bursts after an outage leave the allocator at their high-water
                // mark; what they freed goes back here, never on a thread that carries logs.
                lock.unlock();
                kyl::ReleaseFreeMemory();
                continue;
            }
            // The item is moved out so that the lock can go before Execute; posters are not held
            // up while a load runs.
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Execute(item);
    }
}

void CSessionControl::Execute(const Item& item) {
    const auto begin = std::chrono::steady_clock::now();
    RESULT result;
    result.request = item.request;
    result.serial = item.serial;
    // An exception leaving the thread function would end the program. Caught here, it leaves ok at
    // false, and the result is still reported under the request's serial.
    try {
        if (item.request == Request::load) {
            result.ok = m_sessions.LoadHostList(item.path, item.options);
        } else {
            m_sessions.StopAll(item.parallel);
            result.ok = true;
        }
    } catch (const std::exception& e) {
        KYL_ERR("request %llu failed: %s", static_cast<unsigned long long>(item.serial), e.what());
    } catch (...) {
        KYL_ERR("request %llu failed", static_cast<unsigned long long>(item.serial));
    }
    result.hosts = m_sessions.Count();
    result.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
            .count();
    if (m_onResult) m_onResult(result);
}
