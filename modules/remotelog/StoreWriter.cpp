#include "modules/remotelog/StoreWriter.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>

namespace rlmod {

namespace {

constexpr size_t kMaxBatch = 2000;
// How long the first change of a batch waits for more: a busy site's rows come one at a time
// from many servers, and one transaction for all of them writes each touched page once.
constexpr auto kGather = std::chrono::milliseconds(50);
constexpr int64_t kRetainEveryMs = 3600 * 1000;
constexpr int kMaxSetAside = 3;  // new store files made after failures in one run

std::string FaultWords(StoreFault f) {
    switch (f) {
        case StoreFault::corrupt: return "is damaged";
        case StoreFault::locked: return "is locked by another program";
        case StoreFault::full: return "cannot be written (disk full or write error)";
        case StoreFault::unwritable: return "may not be written";
        default: return "failed";
    }
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// True (with the system's reason) when the store cannot be written where it lies: the file
// itself, or its folder, where SQLite keeps the write-ahead log beside it.
bool CannotWrite(const std::string& path, std::string& reason) {
    const std::string folder = FolderOf(path);
    if (FileExists(path) && ::access(path.c_str(), W_OK) != 0) {
        reason = std::strerror(errno);
        return true;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        reason = folder + ": " + std::strerror(errno);
        return true;
    }
    return false;
}

// A name beside path that no file holds yet: a second set-aside within the same second
// must not replace the first.
// The files SQLite keeps beside a database: the write-ahead log and its index, and the
// rollback journal of a file last written in that mode (a hot one would be played into the
// next file of the name).
constexpr const char* kSidecars[] = {"-wal", "-shm", "-journal"};

std::string FreeAsideName(const std::string& path, int64_t nowMs) {
    char stamp[32];
    const std::time_t t = std::time_t(nowMs / 1000);
    std::tm tm {};
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &tm);
    const std::string base = path + ".set-aside-" + stamp;
    std::string name = base;
    auto taken = [](const std::string& n) {
        if (FileExists(n)) return true;
        for (const char* suffix : kSidecars)
            if (FileExists(n + suffix)) return true;
        return false;
    };
    for (int n = 2; taken(name); ++n) name = base + "-" + std::to_string(n);
    return name;
}

// The database with its write-ahead log, index and journal, all or none: a log moved apart
// from its file would be replayed into the next store of the same name, or lost to the old.
bool MoveTogether(const std::string& path, const std::string& aside, std::string& why) {
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    std::vector<const char*> moved;
    for (const char* suffix : kSidecars) {
        if (!FileExists(path + suffix)) continue;
        if (std::rename((path + suffix).c_str(), (aside + suffix).c_str()) != 0) {
            why = path + suffix + ": " + std::strerror(errno);
            for (const char* back : moved) std::rename((aside + back).c_str(), (path + back).c_str());
            std::rename(aside.c_str(), path.c_str());
            return false;
        }
        moved.push_back(suffix);
    }
    return true;
}

void RemoveTogether(const std::string& path) {
    ::unlink(path.c_str());
    for (const char* suffix : kSidecars) ::unlink((path + suffix).c_str());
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
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The writer takes every change queued when it runs: only the first of a batch, or
        // one that fills it, needs to wake it.
        wake = m_ops.empty() || m_ops.size() + 1 >= kMaxBatch;
        m_ops.push_back(std::move(op));
        ++m_queued;
    }
    if (wake) m_wake.notify_one();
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

void CStoreWriter::RequestKeys(std::vector<std::string> keys, RowsFn done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back({[keys = std::move(keys), done = std::move(done)](ILogStore& store) {
        std::vector<LOGROW> rows;
        store.LoadKeys(keys, rows);
        done(std::move(rows));
    }});
    ++m_queued;
    m_wake.notify_one();
}

void CStoreWriter::RequestJournal(std::string key, std::function<void(std::vector<JOURNALENTRY>)> done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back({[key = std::move(key), done = std::move(done)](ILogStore& store) {
        std::vector<JOURNALENTRY> entries;
        store.LoadJournal(key, entries);
        done(std::move(entries));
    }});
    ++m_queued;
    m_wake.notify_one();
}

void CStoreWriter::RequestReport(int64_t fromMs, int64_t toMs, int64_t nowMs, int64_t standingMs,
                                 std::function<void(bool ok, kylalarm::REPORTDATA data)> done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back({[=, done = std::move(done)](ILogStore& store) {
        kylalarm::REPORTDATA data;
        const bool ok = store.ReportData(fromMs, toMs, nowMs, standingMs, data);
        done(ok, std::move(data));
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
    const uint64_t target = m_queued;
    if (m_done >= target || !m_thread.joinable()) return;
    ++m_flushWaiters;
    m_wake.notify_one();
    m_idle.wait(lock, [&] { return m_done >= target || !m_thread.joinable(); });
    --m_flushWaiters;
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
            // A read, a flush or the stop does not wait for the gathering.
            if (!m_stop && m_tasks.empty() && m_flushWaiters == 0 && m_ops.size() < kMaxBatch)
                m_wake.wait_for(lock, kGather, [&] {
                    return m_stop || !m_tasks.empty() || m_flushWaiters > 0 || m_ops.size() >= kMaxBatch;
                });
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
            stop = m_stop && m_ops.empty();
        }
        if (!batch.empty()) {
            ApplyBatch(batch);
            if (m_applied) m_applied();
        }
        for (TASK& t : tasks) t.fn(*m_store);
        if (Now() - m_lastRetainMs > kRetainEveryMs) Retain();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done += batch.size() + tasks.size();
        }
        m_idle.notify_all();
        if (stop) break;
    }
}

void CStoreWriter::OpenStore() {
    const std::string& path = m_settings.path;
    std::string reason;
    if (path.empty() || path == ":memory:") {
        OpenMemory({});
    } else if (m_settings.readOnly || CannotWrite(path, reason)) {
        if (reason.empty()) reason = "opened read-only";
        if (FileExists(path))
            GoReadOnly(path, reason, {});
        else
            Report("Log store " + path + " cannot be created (" + reason + "); the list goes on in memory",
                   OpenMemory({}));
    } else {
        m_store = MakeSqliteLogStore(path);
        STOREERROR error;
        if (!m_store->Open(error)) SetAside(error);
    }
    if (m_settings.outbox) {
        STOREERROR ignored;
        m_store->SetOutbox(true, ignored);
    }
    Retain();
    if (m_openAlarms) {
        std::vector<LOGROW> alarms;
        m_store->LoadOpenAlarms(alarms);
        m_openAlarms(std::move(alarms));
    }
    if (m_doorShelves) {
        std::vector<DOORSHELF> shelves;
        m_store->LoadDoorShelves(Now(), shelves);
        m_doorShelves(std::move(shelves));
    }
    std::vector<LOGROW> rows;
    m_store->LoadNewest(m_settings.initialRows, rows);
    if (m_initial) m_initial(std::move(rows));
}

void CStoreWriter::ApplyBatch(std::vector<STOREOP>& batch) {
    STOREERROR error;
    // Each failure sets the store aside and the next one takes the batch; the last resort
    // is memory, so this ends.
    bool ok = m_store->Apply(batch, error);
    for (int attempt = 0; !ok && attempt <= kMaxSetAside + 1; ++attempt) {
        SetAside(error);
        ok = m_store->Apply(batch, error);
    }
    if (!ok)
        Report("Log store failed again (" + error.text + "); " + std::to_string(batch.size()) +
                   " changes of the list were not stored",
               {});
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_batches;
    m_rows += int64_t(batch.size());
}

void CStoreWriter::SetAside(const STOREERROR& error) {
    const std::string path = m_store ? m_store->Location() : std::string();
    std::vector<std::string> attached = m_store ? m_store->Attached() : std::vector<std::string>();
    m_store.reset();
    if (path.empty()) {
        Report("Log store failed (" + error.text + "); the list goes on in memory", OpenMemory(attached));
        return;
    }
    if (error.fault == StoreFault::unwritable && FileExists(path)) {
        // Nothing is wrong with the rows: they stay where they are, shown read-only.
        GoReadOnly(path, error.text, attached);
        return;
    }
    std::string why;
    const std::string aside = FreeAsideName(path, Now());
    const bool moved = MoveTogether(path, aside, why);
    std::string message = "Log store " + path + " " + FaultWords(error.fault) + " (" + error.text + "); ";
    if (moved) {
        message += "set aside as " + aside;
        attached.insert(attached.begin(), aside);
        ++m_setAsides;
        // The list goes on in a new file of the same name, so what it shows from now on
        // outlives the program; after repeated failures in one run, memory is the safe place.
        if (m_setAsides <= kMaxSetAside) {
            m_store = MakeSqliteLogStore(path);
            STOREERROR again;
            if (m_store->Open(again)) {
                if (m_settings.outbox) m_store->SetOutbox(true, again);
                std::string shown = AttachAll(attached);
                Report(message + "; the list goes on in a new store file" + shown, {});
                return;
            }
            m_store.reset();
            // Nothing of the list is in the new file yet: it goes, so the next start does not
            // meet the same fault in it.
            RemoveTogether(path);
            message += "; a new store file cannot be made (" + again.text + ")";
            // A full disk did the file no harm: it goes back, so the next start opens it as
            // it was, rows and all.
            std::string ignored;
            if (error.fault == StoreFault::full && MoveTogether(aside, path, ignored)) {
                attached.front() = path;
                message += "; " + aside + " was put back";
            }
        }
    } else {
        // The rows that can still be read stay in view.
        message += "it could not be set aside (" + why + ")";
        attached.insert(attached.begin(), path);
    }
    const std::string shown = OpenMemory(attached);
    Report(message + "; the list goes on in memory" + shown, {});
}

void CStoreWriter::GoReadOnly(const std::string& path, const std::string& reason,
                              const std::vector<std::string>& attached) {
    OpenMemory({});
    STOREERROR error;
    const bool readable = m_store->AttachReadOnly(path, error);
    const std::string others = AttachAll(attached);
    if (readable)
        Report("Log store " + path + " is read-only (" + reason +
                   "); its rows are shown, new rows are kept in memory only",
               others);
    else
        Report("Log store " + path + " is read-only (" + reason + ") and cannot be read (" + error.text +
                   "); the list goes on in memory",
               others);
}

std::string CStoreWriter::OpenMemory(const std::vector<std::string>& attached) {
    m_store = MakeSqliteLogStore(":memory:");
    STOREERROR ignored;
    m_store->Open(ignored);
    if (m_settings.outbox) m_store->SetOutbox(true, ignored);
    return AttachAll(attached);
}

std::string CStoreWriter::AttachAll(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) {
        STOREERROR error;
        if (m_store->AttachReadOnly(f, error))
            text += "; the rows of " + f + " are still shown";
        else
            text += "; the rows of " + f + " cannot be read (" + error.text + ")";
    }
    return text;
}

void CStoreWriter::Report(const std::string& message, const std::string& more) {
    const std::string text = message + more;
    // The operator may have no list window in view; the console always hears it.
    std::fprintf(stderr, "[RemoteLogDll][ERR] %s\n", text.c_str());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statusText = text;
    }
    if (m_status) m_status(text);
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
