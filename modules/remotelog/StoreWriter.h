#pragma once
// The store's own thread ("RemoteLog_Store"): it opens the store, applies writes in batches
// (one transaction per batch), answers page requests, and applies the retention setting.
// When the store fails (damaged, locked, disk full) the file is set aside by renaming it
// with its write-ahead files, never deleted; the list goes on in a new file of the same name
// (in memory when that fails too), the set-aside file's rows stay readable beside it, and the
// batch that failed is written there, so nothing already shown is lost. A store that may not
// be written is opened read-only: its rows are shown, new rows are kept in memory. Every
// fault is named with its path and reason in the status text and on standard error. Plain C++.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarms/AlarmReport.h"
#include "modules/remotelog/LogStore.h"

namespace rlmod {

struct STORESETTINGS {
    std::string path;  // the SQLite file; ":memory:" for none
    int retentionDays = 90;
    int64_t retentionRows = 0;  // 0: no row cap
    int initialRows = 500;      // rows handed to the list when the store opens
    bool outbox = false;        // keep what is written for the shared store (see CSiteLink)
    bool readOnly = false;      // open the file read-only even where it could be written
};

class CStoreWriter {
public:
    // All three run on the store thread.
    using StatusFn = std::function<void(const std::string& message)>;
    using RowsFn = std::function<void(std::vector<LOGROW> rows)>;
    using ClockFn = std::function<int64_t()>;  // UTC milliseconds

    CStoreWriter() = default;
    ~CStoreWriter() { Stop(); }
    CStoreWriter(const CStoreWriter&) = delete;
    CStoreWriter& operator=(const CStoreWriter&) = delete;

    // Opens the store on the new thread; initial receives its newest rows (empty after a
    // failure that left the list in memory).
    void Start(const STORESETTINGS& settings, StatusFn status, RowsFn initial, ClockFn clock = nullptr);
    // Applies what is queued, then joins.
    void Stop();
    void Push(STOREOP op);
    // The rows just older than beforeRowId, newest first, handed to done on the store thread.
    void RequestOlder(int64_t beforeRowId, int limit, RowsFn done);
    // The rows matching query, newest first, handed to done on the store thread.
    void RequestSearch(const LOGQUERY& query, int limit, RowsFn done);
    // The rows of these keys (those the store holds), handed to done on the store thread.
    void RequestKeys(std::vector<std::string> keys, RowsFn done);
    // An alarm's journal, oldest first, handed to done on the store thread.
    void RequestJournal(std::string key, std::function<void(std::vector<JOURNALENTRY>)> done);
    // The report's figures of [fromMs, toMs) (ILogStore::ReportData), handed to done on the
    // store thread; ok false when the store could not give them.
    void RequestReport(int64_t fromMs, int64_t toMs, int64_t nowMs, int64_t standingMs,
                       std::function<void(bool ok, kylalarm::REPORTDATA data)> done);
    // Receives, on the store thread once it is open (after the open alarms), the door
    // shelves still running by the writer's clock (set before Start).
    void OnDoorShelves(std::function<void(std::vector<DOORSHELF>)> fn) { m_doorShelves = std::move(fn); }
    // Runs on the store thread after each batch is written (set before Start).
    void OnApplied(std::function<void()> fn) { m_applied = std::move(fn); }
    // Receives, on the store thread once it is open and before the initial rows, every alarm
    // that still needs the operator (set before Start).
    void OnOpenAlarms(RowsFn fn) { m_openAlarms = std::move(fn); }
    // Waits until everything queued before the call has been applied (tests, benchmark).
    void Flush();
    // Runs fn on the store thread with the store and waits for it; false (fn not run) once
    // the writer stops.
    bool Inspect(const std::function<void(ILogStore&)>& fn);

    // The last failure message, "" while the store is healthy.
    std::string StatusText() const;
    int64_t BatchesWritten() const;
    int64_t RowsWritten() const;

private:
    struct TASK {
        std::function<void(ILogStore&)> fn;
    };

    void Run();
    void OpenStore();
    void ApplyBatch(std::vector<STOREOP>& batch);
    void SetAside(const STOREERROR& error);
    void GoReadOnly(const std::string& path, const std::string& reason, const std::vector<std::string>& attached);
    // A store in memory with these files attached; returns what the status text adds.
    std::string OpenMemory(const std::vector<std::string>& attached);
    std::string AttachAll(const std::vector<std::string>& files);
    void Report(const std::string& message, const std::string& more);
    void Retain();
    int64_t Now() const;

    STORESETTINGS m_settings;
    StatusFn m_status;
    RowsFn m_initial;
    ClockFn m_clock;
    std::function<void()> m_applied;
    RowsFn m_openAlarms;
    std::function<void(std::vector<DOORSHELF>)> m_doorShelves;
    std::unique_ptr<ILogStore> m_store;  // store thread only
    int64_t m_lastRetainMs = 0;          // store thread only
    int m_setAsides = 0;                 // store thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<STOREOP> m_ops;   // guarded by m_mutex
    std::deque<TASK> m_tasks;     // guarded by m_mutex
    uint64_t m_queued = 0;        // guarded by m_mutex: ops and tasks ever queued
    uint64_t m_done = 0;          // guarded by m_mutex: ops and tasks handled
    int m_flushWaiters = 0;       // guarded by m_mutex: callers of Flush waiting
    bool m_stop = false;          // guarded by m_mutex
    std::string m_statusText;     // guarded by m_mutex
    int64_t m_batches = 0;        // guarded by m_mutex
    int64_t m_rows = 0;           // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace rlmod
