#pragma once
// The desk's link to the site's shared log store, on a thread of its own ("RemoteLog_Site").
// The desk always writes to its local SQLite store first; everything written there also goes
// into the store's outbox, and this link sends the outbox to the shared store in order, in
// batches, each entry once (the shared store keeps the desk's last entry in the same
// transaction). While the server is away the desk goes on locally, says so, and retries with
// a growing pause. The link also listens for alarm states other desks set, and runs searches
// against the shared history. Plain C++.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/remotelog/PgLogStore.h"
#include "modules/remotelog/StoreWriter.h"

namespace rlmod {

struct SITESETTINGS {
    PGSETTINGS server;
    int firstRetryMs = 500;
    int maxRetryMs = 30000;
    int batch = 500;  // outbox entries per transaction
    // The status line's texts in the operator's language; each %s is filled in order (the
    // time "14:02"; the reason; the server and its reason).
    std::string unreachableText = "Log server unreachable since %s \u2014 storing locally";
    std::string refusedText = "Log server refused: %s \u2014 storing locally";
    std::string batchRefusedText = "Log server refused a batch (%s) \u2014 storing locally";
};

// One page of older rows from the desk's own store and the shared one: the newest limit of
// both, each log once (the desk's own row wins), newest first. A shared row numbered like
// another row of the page (the desks number their rows by their own clocks) moves just below
// it, so every row of the list keeps a number of its own.
std::vector<LOGROW> MergePages(std::vector<LOGROW> local, std::vector<LOGROW> shared, int limit);

// text with each "%s" replaced by the next of args (never a printf format: the texts come from
// a file and the values from a server).
std::string FillText(const std::string& text, const std::vector<std::string>& args);

class CSiteLink {
public:
    // All run on the link's thread. status: "" while the shared store is in use, else what
    // the list's status line should say. shared: rows whose alarm state (acknowledgement,
    // return to normal, shelving) the shared store holds, and door shelves set or ended at
    // other desks as rows of their own (IsDoorShelfRow, LogStore.h), already kept locally.
    using StatusFn = std::function<void(const std::string& text)>;
    using SharedFn = std::function<void(std::vector<LOGROW> rows)>;
    using RowsFn = std::function<void(std::vector<LOGROW> rows)>;
    using ClockFn = std::function<int64_t()>;  // UTC milliseconds

    CSiteLink();
    ~CSiteLink();
    CSiteLink(const CSiteLink&) = delete;
    CSiteLink& operator=(const CSiteLink&) = delete;

    // writer: the desk's local store, started with outbox on; it must outlive Stop.
    void Start(const SITESETTINGS& settings, CStoreWriter* writer, StatusFn status, SharedFn shared,
               ClockFn clock = nullptr);
    // Ends the link; what is not yet sent stays in the local outbox for the next start.
    void Stop();
    // New outbox entries (called by the writer after a batch).
    void Wake();
    // Runs query against the shared store when connected, else against the local store.
    void RequestSearch(const LOGQUERY& query, int limit, RowsFn done);

    // The rows just older than beforeRowId, newest first, at most limit: the shared store's and
    // the desk's own together while connected (a log both hold comes as the desk's own row),
    // the desk's own otherwise.
    void RequestOlder(int64_t beforeRowId, int limit, RowsFn done);
    // The shared store's newest rows, handed to done once the link first reaches it (a desk
    // whose own store is empty); never called when the link stops before.
    void RequestNewest(int limit, RowsFn done);

    bool Connected() const { return m_connected.load(); }
    std::string StatusText() const;
    int64_t EntriesSent() const { return m_sent.load(); }
    // Waits until the outbox is empty and the link connected, at most timeoutMs (tests, bench).
    bool WaitSent(int timeoutMs);

    // "14:02": the local time of sinceMs.
    static std::string LocalHourMinute(int64_t sinceMs);

private:
    void Run();
    bool TryConnect();
    void Disconnected(const std::string& why);
    bool SendOutbox();
    void DeliverNotified();
    void Resync();
    void SetStatus(const std::string& text);
    int64_t Now() const;

    SITESETTINGS m_settings;
    CStoreWriter* m_writer = nullptr;
    StatusFn m_status;
    SharedFn m_shared;
    ClockFn m_clock;
    std::unique_ptr<CPgLogStore> m_store;  // link thread only
    std::string m_desk;                    // link thread only
    int64_t m_downSinceMs = 0;             // link thread only
    int64_t m_nextTryMs = 0;               // link thread only
    int m_retryMs = 0;                     // link thread only
    bool m_resync = false;                 // link thread only: after a (re)connection

    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_outboxEmpty{false};
    std::atomic<int64_t> m_sent{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_statusText;  // guarded by m_mutex
    std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
    std::function<void()> m_onConnected;        // guarded by m_mutex: run once, when connected
    std::thread m_thread;
};

}  // namespace rlmod
