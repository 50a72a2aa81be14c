#include "session/StopTogether.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/DebugLog.h"
#include "platform/ThreadSignalStack.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_stillRunning{0};

// Shared by the caller and every stop thread, so a thread left behind keeps its sessions
// (and this record) alive after the caller has returned.
struct StopRun {
    std::vector<std::unique_ptr<CKylMgrHost>> sessions;  // written before the threads start
    Clock::time_point start;                             // same
    Clock::time_point logoutDeadline;                    // same
    std::atomic<size_t> next{0};

    std::mutex mutex;
    std::condition_variable cond;
    std::vector<char> done;    // guarded by mutex; per session
    size_t finished = 0;       // guarded by mutex
    bool abandoned = false;    // guarded by mutex; the caller has stopped waiting
    int64_t lastLogoutMs = 0;  // guarded by mutex; when the last log-out ended, from the start
};

void StopOne(StopRun& run, size_t index) {
    CKylMgrHost& session = *run.sessions[index];
    session.StopAllButStatus();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(run.logoutDeadline - Clock::now());
    // A session reached only after the deadline (a capped run) still sends its log-out,
    // with a short wait of its own.
    const auto wait = std::max<long long>(left.count(), 250);
    session.LogoutWithin(static_cast<unsigned>(wait));
    {
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.start).count();
        std::lock_guard<std::mutex> lock(run.mutex);
        run.lastLogoutMs = std::max(run.lastLogoutMs, ms);
    }
    session.Stop();
}

void Worker(const std::shared_ptr<StopRun>& run) {
    for (size_t i = run->next++; i < run->sessions.size(); i = run->next++) {
        StopOne(*run, i);
        std::lock_guard<std::mutex> lock(run->mutex);
        run->done[i] = 1;
        ++run->finished;
        if (run->abandoned) g_stillRunning.fetch_sub(1);
        run->cond.notify_all();
    }
}

}  // namespace

int StopsStillRunning() { return g_stillRunning.load(); }

STOPTOGETHERRESULT StopTogether(std::vector<std::unique_ptr<CKylMgrHost>> sessions,
                                const STOPTOGETHERLIMITS& limits) {
    STOPTOGETHERRESULT result;
    if (sessions.empty()) return result;
    const auto start = Clock::now();
    auto run = std::make_shared<StopRun>();
    run->sessions = std::move(sessions);
    run->done.assign(run->sessions.size(), 0);
    run->start = start;
    run->logoutDeadline = start + std::chrono::milliseconds(limits.logoutDeadlineMs);

    // Nothing below waits until every session has let go of the server.
    for (auto& session : run->sessions) session->BeginStop();

    const size_t count = run->sessions.size();
    const size_t wanted = limits.parallel > 0 ? std::min<size_t>(limits.parallel, count) : count;
    std::vector<std::thread> threads;
    threads.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
        try {
            threads.emplace_back([run] {
                pthread_setname_np(pthread_self(), "HostStop");
                kyl::InstallThreadSignalStack();
                Worker(run);
            });
        } catch (const std::system_error& e) {
            KYL_ERR("stop thread %zu of %zu not started: %s", i + 1, wanted, e.what());
            break;
        }
    }
    // Without a single stop thread the caller does the work, and cannot leave any behind.
    if (threads.empty()) Worker(run);

    std::unique_lock<std::mutex> lock(run->mutex);
    run->cond.wait_until(lock, start + std::chrono::milliseconds(limits.abandonAfterMs),
                         [&] { return run->finished == count; });
    result.stopped = run->finished;
    result.abandoned = count - run->finished;
    KYL_LOG("%zu of %zu session(s) stopped in %lld ms, the last log-out ended at %lld ms", result.stopped,
            count,
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()),
            static_cast<long long>(run->lastLogoutMs));
    if (result.abandoned == 0) {
        lock.unlock();
        for (auto& t : threads) t.join();
        return result;
    }
    run->abandoned = true;
    g_stillRunning.fetch_add(static_cast<int>(result.abandoned));
    std::vector<size_t> left;
    for (size_t i = 0; i < count; ++i)
        if (!run->done[i]) left.push_back(i);
    lock.unlock();
    for (size_t i : left) run->sessions[i]->CloseCallbacks();
    KYL_ERR("%zu of %zu session stop(s) still running after %d ms: left to end on their own",
            result.abandoned, count, limits.abandonAfterMs);
    // The threads own the run together with this function; the last one out frees it.
    for (auto& t : threads) t.detach();
    return result;
}
