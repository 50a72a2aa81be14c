#include "playback/ExportStop.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/DebugLog.h"

namespace {

struct RUNNING {
    std::mutex lock;
    std::condition_variable ended;
    std::map<int, std::string> paths;  // guarded by lock: the running exports' MP4 paths
    int nextId = 1;                    // guarded by lock
};

// Never destroyed: a detached export thread may end after static destructors have run.
RUNNING& Running() {
    static RUNNING* running = new RUNNING;
    return *running;
}

}  // namespace

int ExportThreadStarted(const std::string& path) {
    RUNNING& r = Running();
    std::lock_guard<std::mutex> lock(r.lock);
    const int id = r.nextId++;
    r.paths[id] = path;
    return id;
}

void ExportThreadEnded(int id) {
    RUNNING& r = Running();
    std::lock_guard<std::mutex> lock(r.lock);
    r.paths.erase(id);
    r.ended.notify_all();
}

void HandOverExportThread(std::thread thread) {
    // The thread holds what it uses itself; ExportThreadEnded says when it is done.
    if (thread.joinable()) thread.detach();
}

int ExportsStillRunning() {
    RUNNING& r = Running();
    std::lock_guard<std::mutex> lock(r.lock);
    return static_cast<int>(r.paths.size());
}

int FinishExports(int timeoutMs) {
    RUNNING& r = Running();
    std::unique_lock<std::mutex> lock(r.lock);
    r.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return r.paths.empty(); });
    for (const auto& [id, path] : r.paths) {
        // Cancelled, so never renamed into place: what it leaves is only ever partial.
        ::unlink((path + ".part").c_str());
        ::unlink((path + ".txt.part").c_str());
        KYL_ERR("Export %d still running at exit: its partial file was removed", id);
    }
    return static_cast<int>(r.paths.size());
}
