/*
 * Keeps a log store busy on one thread of its own, fed by a queue of writes and a queue of reads
 * under one mutex. Callers only queue work and wake the thread; Run takes a batch of writes,
 * applies it and then runs the waiting reads, so a read sees the writes queued before it. A
 * failure while opening, writing or pruning goes through SetAside, which replaces the store with
 * one in memory. The store itself is used without the lock, because only this thread touches it
 * until Stop has joined.
 */
#include "modules/remotelog/StoreWriter.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>

namespace rlmod {

namespace {

// 4500 queued writes go in as 2000, 2000 and 500, and the waiting reads run after the 500.
constexpr size_t kMaxBatch = 2000;
// Checked only when the thread has been woken for work: an idle writer prunes nothing until the
// next write or read arrives.
constexpr int64_t kRetainEveryMs = 3600 * 1000;

std::string FaultWords(StoreFault f) {
    switch (f) {
        case StoreFault::corrupt: return "is damaged";
        case StoreFault::locked: return "is locked by another program";
        case StoreFault::full: return "cannot be written (disk full or write error)";
        default: return "failed";
    }
}

}  // namespace

void CStoreWriter::Start(const STORESETTINGS& settings, StatusFn status, RowsFn initial, ClockFn clock) {
    // A second call while the thread exists is ignored, its settings and callbacks included.
    if (m_thread.joinable()) return;
    m_settings = settings;
    m_status = std::move(status);
    m_initial = std::move(initial);
    m_clock = std::move(clock);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void CStoreWriter::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) return;
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Only after the join can no task still be using the store.
    m_store.reset();
}

void CStoreWriter::Push(STOREOP op) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ops.push_back(std::move(op));
        ++m_queued;
    }
    m_wake.notify_one();
}

void CStoreWriter::RequestOlder(int64_t beforeRowId, int limit, RowsFn done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back({[beforeRowId, limit, done = std::move(done)](ILogStore& store) {
        std::vector<LOGROW> rows;
        store.LoadOlder(beforeRowId, limit, rows);
        done(std::move(rows));
    }});
    ++m_queued;
    m_wake.notify_one();
}

void CStoreWriter::RequestSearch(const LOGQUERY& query, int limit, RowsFn done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back({[query, limit, done = std::move(done)](ILogStore& store) {
        std::vector<LOGROW> rows;
        store.Search(query, limit, rows);
        done(std::move(rows));
    }});
    ++m_queued;
    m_wake.notify_one();
}

// The task refers to this call's locals, which stay valid because the caller blocks until
// set_value. Calling it from the store thread would make that thread wait for itself.
bool CStoreWriter::Inspect(const std::function<void(ILogStore&)>& fn) {
    std::promise<void> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested under the lock that Stop takes to set m_stop, so a task accepted here is still
        // run before the thread ends.
        if (!m_thread.joinable() || m_stop) return false;
        m_tasks.push_back({[&](ILogStore& store) {
            fn(store);
            done.set_value();
        }});
        ++m_queued;
    }
    m_wake.notify_one();
    done.get_future().wait();
    return true;
}

void CStoreWriter::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A running total, not a queue length: writes pushed during the wait do not raise the goal.
    const uint64_t target = m_queued;
    m_idle.wait(lock, [&] { return m_done >= target || !m_thread.joinable(); });
}

std::string CStoreWriter::StatusText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statusText;
}

int64_t CStoreWriter::BatchesWritten() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_batches;
}

int64_t CStoreWriter::RowsWritten() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rows;
}

// The clock given to Start, if there is one, governs both the pruning and the stamp in set-aside
// names.
int64_t CStoreWriter::Now() const {
    if (m_clock) return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void CStoreWriter::Run() {
    pthread_setname_np(pthread_self(), "RemoteLog_Store");
    OpenStore();
    for (;;) {
        std::vector<STOREOP> batch;
        std::deque<TASK> tasks;
        bool stop;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || !m_ops.empty() || !m_tasks.empty(); });
            if (m_ops.size() <= kMaxBatch) {
                batch.swap(m_ops);
                tasks.swap(m_tasks);
            } else {
                // Reads wait until the writes pushed before them are in: a page of older rows
                // read in between would miss rows the list no longer holds.
                batch.assign(std::make_move_iterator(m_ops.begin()),
                             std::make_move_iterator(m_ops.begin() + kMaxBatch));
                m_ops.erase(m_ops.begin(), m_ops.begin() + kMaxBatch);
            }
            // True only when the swap above took both queues, so the last round still runs the
            // reads.
            stop = m_stop && m_ops.empty();
        }
        if (!batch.empty()) {
            ApplyBatch(batch);
            if (m_applied) m_applied();
        }
        for (TASK& t : tasks) t.fn(*m_store);
        if (Now() - m_lastRetainMs > kRetainEveryMs) Retain();
        {
            // Counted after the work and its callbacks, so a waiting Flush does not return ahead
            // of them.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done += batch.size() + tasks.size();
        }
        m_idle.notify_all();
        if (stop) break;
    }
}

void CStoreWriter::OpenStore() {
    m_store = MakeSqliteLogStore(m_settings.path);
    STOREERROR error;
    if (!m_store->Open(error)) SetAside(error);
    if (m_settings.outbox) {
        STOREERROR ignored;
        m_store->SetOutbox(true, ignored);
    }
    // Pruned before the first load, so the list is not handed rows that are about to be removed.
    Retain();
    std::vector<LOGROW> rows;
    m_store->LoadNewest(m_settings.initialRows, rows);
    if (m_initial) m_initial(std::move(rows));
}

void CStoreWriter::ApplyBatch(std::vector<STOREOP>& batch) {
    STOREERROR error;
    // The second Apply goes to the memory store that SetAside has just installed; the counters
    // advance once per batch either way.
    if (!m_store->Apply(batch, error)) {
        SetAside(error);
        STOREERROR again;
        m_store->Apply(batch, again);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_batches;
    m_rows += int64_t(batch.size());
}

void CStoreWriter::SetAside(const STOREERROR& error) {
    // Read before the reset, which destroys the object that knows the path.
    const std::string path = m_store ? m_store->Location() : std::string();
    m_store.reset();
    std::string message;
    if (path.empty()) {
        message = "Log store failed (" + error.text + "); the list goes on in memory";
    } else {
        // The stamp is in UTC: 1700000000000 ms gives ".set-aside-20231114-221320".
        const std::time_t t = std::time_t(Now() / 1000);
        std::tm tm {};
        gmtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &tm);
        const std::string aside = path + ".set-aside-" + stamp;
        // The write-ahead log belongs to the file: it moves with it, or it would be replayed
        // into the next store of the same name.
        bool moved = std::rename(path.c_str(), aside.c_str()) == 0;
        // Either companion file may be absent, so these results do not affect the message.
        for (const char* suffix : {"-wal", "-shm"})
            std::rename((path + suffix).c_str(), (aside + suffix).c_str());
        message = "Log store " + path + " " + FaultWords(error.fault) + " (" + error.text + "); " +
                  (moved ? "set aside as " + aside : std::string("it could not be set aside")) +
                  "; the list goes on in memory";
    }
    m_store = MakeSqliteLogStore(":memory:");
    STOREERROR ignored;
    m_store->Open(ignored);
    // The replacement is a new store and does not inherit the outbox setting.
    if (m_settings.outbox) m_store->SetOutbox(true, ignored);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statusText = message;
    }
    // Called with the mutex released, so the handler may call StatusText.
    if (m_status) m_status(message);
}

void CStoreWriter::Retain() {
    // Set even when nothing is pruned or pruning fails, which puts the next attempt an hour away.
    m_lastRetainMs = Now();
    if (m_settings.retentionDays <= 0 && m_settings.retentionRows <= 0) return;
    // 90 days are 7776000000 ms, too many for 32 bits, hence the widening before the product.
    // Without a day limit the cutoff is the lowest possible value and only the row cap applies.
    const int64_t oldest =
        m_settings.retentionDays > 0 ? m_lastRetainMs - int64_t(m_settings.retentionDays) * 86400000 : INT64_MIN;
    STOREERROR error;
    if (!m_store->Retain(oldest, m_settings.retentionRows, error)) SetAside(error);
}

}  // namespace rlmod
