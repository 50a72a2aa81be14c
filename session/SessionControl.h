#pragma once
// The session-control thread ("SessionControl"): first load, reloads and stop-all of one
// session map run here, so the thread that draws windows (and the monitor's main loop) only
// posts requests and receives results, and the network can never block it. Requests run
// one at a time in the order they were posted.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "session/HostListFile.h"
#include "session/HostSessionMap.h"

class CSessionControl {
public:
    enum class Request { none, load, stopAll };

    struct RESULT {
        Request request = Request::none;
        uint64_t serial = 0;    // what the Post call returned
        bool ok = false;        // load: the host list was read; stopAll: always true
        size_t hosts = 0;       // sessions running afterwards
        int64_t elapsedMs = 0;  // time the request took on the control thread
    };
    // Called on the control thread after each request. A window turns it into a queued
    // call; it must not wait for the window thread.
    using ResultFn = std::function<void(const RESULT&)>;

    // Neither receiver is owned; both must outlive this object.
    CSessionControl(CTreeHostCallback* treeHost, CKylMgrHostCallback* hostCallback, ResultFn onResult);
    // Shutdown, if the owner has not.
    ~CSessionControl();
    CSessionControl(const CSessionControl&) = delete;
    CSessionControl& operator=(const CSessionControl&) = delete;

    // How often the control thread gives the allocator's free pages back (kyl::ReleaseFreeMemory)
    // while no request runs. Before Start only.
    void SetReleaseMemoryEvery(std::chrono::milliseconds every) { m_releaseMemoryEvery = every; }

    bool Start();
    // Queues a load of the host list file (the first load or a reload); its serial, or 0
    // when the thread is not running.
    uint64_t PostLoad(const std::string& path, const HOSTLISTLOADOPTIONS& options);
    // Queues a stop of every session; its serial, or 0 when the thread is not running.
    uint64_t PostStopAll(int parallel = CHostSessionMap::kDefaultStopParallel);
    // Drops requests not yet started, stops every session and ends the thread, waiting for
    // both (a stop is bounded by its deadline, CHostSessionMap::kStopAbandonMs). For the end of
    // the program only.
    void Shutdown();

    // Look-ups for the window thread (WithHost and friends) take only the map's lock, which
    // no request holds while it waits on the network.
    CHostSessionMap& Sessions() { return m_sessions; }

private:
    struct Item {
        Request request = Request::none;
        uint64_t serial = 0;
        std::string path;
        HOSTLISTLOADOPTIONS options;
        int parallel = 1;
    };

    static constexpr std::chrono::seconds kReleaseMemoryEvery{60};

    uint64_t Post(Item item);
    void Run();
    void Execute(const Item& item);

    CHostSessionMap m_sessions;  // its own lock guards it
    const ResultFn m_onResult;   // written once, before the thread starts
    std::chrono::milliseconds m_releaseMemoryEvery = kReleaseMemoryEvery;  // before the thread starts

    std::mutex m_mutex;  // taken alone, never while a request runs
    std::condition_variable m_cond;
    std::deque<Item> m_queue;   // guarded by m_mutex
    bool m_running = false;     // guarded by m_mutex
    uint64_t m_nextSerial = 1;  // guarded by m_mutex
    std::thread m_thread;       // owner thread only
};
