#include "modules/remotelog/SiteLink.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace rlmod {

namespace {

// How long the link sleeps at most between looks at the connection, while nothing happens.
constexpr int kIdleMs = 1000;

}  // namespace

// Non-blocking, so draining the descriptor cannot hang the link thread. Several wakes before a
// read add up in one counter and cost one round.
CSiteLink::CSiteLink() { m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// The thread has to be joined before the descriptor is closed, since Run polls and reads it.
CSiteLink::~CSiteLink() {
    Stop();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

// Scans text once and does not scan inserted values again, so a "%s" inside an argument stays as
// it is. A lone '%' is copied, and a "%s" without an argument left disappears: "a %s b %s" with
// {"x"} gives "a x b ".
std::string FillText(const std::string& text, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next < args.size()) out += args[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string CSiteLink::LocalHourMinute(int64_t sinceMs) {
    const std::time_t t = std::time_t(sinceMs / 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    char hhmm[8];
    std::strftime(hhmm, sizeof hhmm, "%H:%M", &tm);
    return hhmm;
}

// Does nothing while a thread exists or without a writer. The members are set before the thread is
// created, so Run sees them without a lock; clearing m_stop allows a new Start after Stop.
void CSiteLink::Start(const SITESETTINGS& settings, CStoreWriter* writer, StatusFn status, SharedFn shared,
                      ClockFn clock) {
    if (m_thread.joinable() || !writer) return;
    m_settings = settings;
    m_writer = writer;
    m_status = std::move(status);
    m_shared = std::move(shared);
    m_clock = std::move(clock);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

// m_stop is set before the wake, so the woken loop sees it. Must not run on the link thread, which
// would then join itself.
void CSiteLink::Stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    Wake();
    m_thread.join();
    // The store goes before the leftover tasks run: they test m_store, find it null and turn to
    // the writer, which therefore still has to be alive here.
    m_store.reset();
    m_connected = false;
    // Searches still waiting go to the local store.
    std::deque<std::function<void()>> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_tasks);
        m_onConnected = nullptr;
    }
    // Run on the caller's thread and outside the lock, so a task may call back into the link.
    for (auto& t : left) t();
}

// Any wake, also one for a search, clears m_outboxEmpty; SendOutbox sets it again when a read
// finds no entries.
void CSiteLink::Wake() {
    m_outboxEmpty = false;
    const uint64_t one = 1;
    // The result can be ignored: a full counter refuses the write, but then the descriptor is
    // readable already and poll returns anyway.
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

std::string CSiteLink::StatusText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statusText;
}

int64_t CSiteLink::Now() const {
    if (m_clock) return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A repeated text is dropped here, so m_status hears of changes only. The callback runs after the
// lock is released because it may call StatusText, which takes the same mutex.
void CSiteLink::SetStatus(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (text == m_statusText) return;
        m_statusText = text;
    }
    m_changed.notify_all();
    if (m_status) m_status(text);
}

// The connection is tested twice: here to choose the path, and again on the link thread, since it
// may be lost while the task waits. A failed shared search falls back to the writer, and its
// partial rows are discarded.
void CSiteLink::RequestSearch(const LOGQUERY& query, int limit, RowsFn done) {
    auto local = [this, query, limit, done] { m_writer->RequestSearch(query, limit, done); };
    if (!m_thread.joinable() || !m_connected) {
        local();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back([this, query, limit, done, local] {
            std::vector<LOGROW> rows;
            // The shared history when the server answers; the desk's own otherwise.
            if (m_store && m_store->Connected() && m_store->Search(query, limit, rows))
                done(std::move(rows));
            else
                local();
        });
    }
    Wake();
}

// Example: local rows 10 and 8, shared rows 10 and 9 with other keys. Shared 10 moves to 9; shared
// 9 then finds 9 and 8 taken and becomes 7. The result is 10, 9, 8, 7, and limit 3 cuts the last.
// A negative limit cuts nothing.
std::vector<LOGROW> MergePages(std::vector<LOGROW> local, std::vector<LOGROW> shared, int limit) {
    std::unordered_set<std::string> keys;
    std::unordered_set<int64_t> ids;
    for (const LOGROW& r : local) {
        keys.insert(RowKey(r));
        ids.insert(r.rowId);
    }
    for (LOGROW& r : shared) {
        // The key is recorded even for shared rows, so a log that comes twice in the shared page
        // is also taken once.
        if (!keys.insert(RowKey(r)).second) continue;
        while (ids.count(r.rowId)) --r.rowId;
        ids.insert(r.rowId);
        local.push_back(std::move(r));
    }
    std::sort(local.begin(), local.end(), [](const LOGROW& a, const LOGROW& b) { return a.rowId > b.rowId; });
    if (limit >= 0 && local.size() > size_t(limit)) local.resize(size_t(limit));
    return local;
}

// Works in two steps while connected: the shared page is read on the link thread, then the writer
// is asked and its callback merges both. Each side is asked for the full limit, because either may
// hold the whole page.
void CSiteLink::RequestOlder(int64_t beforeRowId, int limit, RowsFn done) {
    if (!m_thread.joinable() || !m_connected) {
        m_writer->RequestOlder(beforeRowId, limit, std::move(done));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back([this, beforeRowId, limit, done] {
            std::vector<LOGROW> shared;
            // A failed read may leave part of a page; clearing it makes the merge return the
            // desk's own rows.
            if (!(m_store && m_store->Connected() && m_store->LoadOlder(beforeRowId, limit, shared))) shared.clear();
            // The captured page is moved out in the callback, hence mutable, and the callback is
            // good for one call.
            m_writer->RequestOlder(beforeRowId, limit,
                                   [shared = std::move(shared), limit, done](std::vector<LOGROW> local) mutable {
                                       done(MergePages(std::move(local), std::move(shared), limit));
                                   });
        });
    }
    Wake();
}

// There is one slot, so a second call before the first has run replaces it. If the load fails or
// brings no rows, done is not called and the slot is already empty.
void CSiteLink::RequestNewest(int limit, RowsFn done) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onConnected = [this, limit, done = std::move(done)] {
            std::vector<LOGROW> rows;
            if (m_store && m_store->LoadNewest(limit, rows) && !rows.empty()) done(std::move(rows));
        };
    }
    Wake();
}

bool CSiteLink::WaitSent(int timeoutMs) {
    // What is queued reaches the outbox first (each batch wakes the link), so "sent" is never
    // read before the link has heard of the last write.
    if (m_writer) m_writer->Flush();
    // The steady clock keeps the timeout independent of changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_until(lock, until, [&] { return m_connected && m_outboxEmpty; });
}

// Needs the desk's id first, as the server's progress is kept under it. Example: the server
// reports 40 and the outbox holds 38 to 45; 38 to 40 are dropped and sending starts at 41.
bool CSiteLink::TryConnect() {
    if (m_desk.empty()) m_writer->Inspect([&](ILogStore& s) { m_desk = s.DeskId(); });
    if (m_desk.empty()) return false;
    m_store = std::make_unique<CPgLogStore>(m_settings.server);
    STOREERROR error;
    int64_t upto = 0;
    if (!m_store->Open(error) || !m_store->ForwardedUpTo(m_desk, upto, error)) {
        // Has to be asked before the reset, which destroys the object that knows the answer.
        const bool tooNew = m_store->SchemaTooNew();
        m_store.reset();
        // Keeps the time of the first failure over later attempts, so the status line shows when
        // the outage began.
        if (!m_downSinceMs) m_downSinceMs = Now();
        if (tooNew)
            SetStatus(FillText(m_settings.refusedText, {error.text}));
        else
            SetStatus(FillText(m_settings.unreachableText, {LocalHourMinute(m_downSinceMs)}));
        return false;
    }
    // Entries the server took just before this desk stopped last time are not sent again.
    m_writer->Inspect([&](ILogStore& s) { s.DropOutbox(upto); });
    // m_nextTryMs is left alone: it has already passed, so Run sends the outbox in the same round.
    m_downSinceMs = 0;
    m_retryMs = 0;
    m_resync = true;
    m_connected = true;
    SetStatus("");
    return true;
}

// Leaves m_store null, so callers have to return without using it. The first new attempt comes
// after firstRetryMs; Run doubles the pause if that fails.
void CSiteLink::Disconnected(const std::string& why) {
    (void)why;
    m_store.reset();
    m_connected = false;
    if (!m_downSinceMs) m_downSinceMs = Now();
    m_retryMs = m_settings.firstRetryMs;
    m_nextTryMs = Now() + m_retryMs;
    SetStatus(FillText(m_settings.unreachableText, {LocalHourMinute(m_downSinceMs)}));
}

bool CSiteLink::SendOutbox() {
    for (;;) {
        if (m_stop) return true;
        std::vector<OUTBOXOP> ops;
        std::string desk;
        if (!m_writer->Inspect([&](ILogStore& s) {
                desk = s.DeskId();
                s.ReadOutbox(m_settings.batch, ops);
            }))
            return true;
        if (desk != m_desk) {
            // The local store was set aside and replaced: a new desk to the server, whose
            // numbers start again; what the server holds of the new one (nothing) is dropped.
            int64_t upto = 0;
            STOREERROR error;
            if (!m_store->ForwardedUpTo(desk, upto, error)) {
                Disconnected(error.text);
                return false;
            }
            m_desk = desk;
            if (upto > 0) {
                m_writer->Inspect([&](ILogStore& s) { s.DropOutbox(upto); });
                continue;
            }
        }
        if (ops.empty()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_outboxEmpty = true;
            }
            m_changed.notify_all();
            return true;
        }
        std::vector<std::string> alarmKeys;
        STOREERROR error;
        if (!m_store->Forward(m_desk, ops, alarmKeys, error)) {
            if (!m_store->Connected()) {
                Disconnected(error.text);
                return false;
            }
            // The server is there but refuses the batch: it is tried again later, never
            // dropped.
            SetStatus(FillText(m_settings.batchRefusedText, {PgServerText(m_settings.server) + ": " + error.text}));
            m_nextTryMs = Now() + std::max(m_settings.firstRetryMs, m_retryMs);
            return false;
        }
        // Taken by the server (with this desk's progress): only now it leaves the outbox. A stop
        // in between is harmless, the next connection drops what the server already has.
        const int64_t last = ops.back().seq;
        m_writer->Inspect([&](ILogStore& s) { s.DropOutbox(last); });
        m_sent += int64_t(ops.size());
        SetStatus("");
        // An alarm another desk stored first may already be acknowledged or shelved there.
        if (!alarmKeys.empty() && m_shared) {
            std::vector<LOGROW> rows, acked;
            m_store->LoadKeys(alarmKeys, rows);
            for (LOGROW& r : rows)
                if (r.ack == AckState::acknowledged || r.shelvedUntilMs != 0) acked.push_back(std::move(r));
            if (!acked.empty()) m_shared(std::move(acked));
        }
    }
}

void CSiteLink::Resync() {
    // Acknowledgements made at other desks while this one was away were notified to nobody
    // here: the alarms still waiting on this desk take the state the site holds. Done once
    // this desk's own entries are on the server, so a newer local change is not undone.
    constexpr int kMaxAlarms = 5000;
    m_resync = false;
    std::vector<std::string> keys;
    if (!m_writer->Inspect([&](ILogStore& s) { keys = s.UnacknowledgedKeys(kMaxAlarms); }) || keys.empty() ||
        !m_shared)
        return;
    std::vector<LOGROW> rows, acked, local;
    std::vector<DOORSHELF> doors;
    if (!m_store->LoadKeys(keys, rows) || !m_store->LoadDoorShelves(Now(), doors)) {
        if (!m_store->Connected()) Disconnected("connection lost");
        m_resync = m_connected;
        return;
    }
    // A shelving set or ended elsewhere meanwhile shows as a difference from this desk's row.
    m_writer->Inspect([&](ILogStore& s) { s.LoadKeys(keys, local); });
    std::unordered_map<std::string, const LOGROW*> here;
    for (const LOGROW& r : local) here[RowKey(r)] = &r;
    for (LOGROW& r : rows) {
        const auto it = here.find(RowKey(r));
        const bool shelveDiffers = it != here.end() && (it->second->shelvedUntilMs != r.shelvedUntilMs ||
                                                        it->second->shelvedBy != r.shelvedBy);
        if (r.ack == AckState::acknowledged || shelveDiffers) {
            r.plate.clear();
            acked.push_back(std::move(r));
        }
    }
    // The door shelves running at the site, kept here and shown like any made meanwhile.
    if (!doors.empty()) {
        for (const DOORSHELF& d : doors) {
            m_writer->Push(OPSHAREDDOOR{d});
            acked.push_back(DoorShelfRow(d));
        }
    }
    if (!acked.empty()) m_shared(std::move(acked));
}

void CSiteLink::DeliverNotified() {
    std::vector<std::string> keys;
    std::vector<int64_t> doorIds;
    if (!m_store->TakeNotified(keys, &doorIds)) {
        Disconnected("connection lost");
        return;
    }
    if ((keys.empty() && doorIds.empty()) || !m_shared) return;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::sort(doorIds.begin(), doorIds.end());
    doorIds.erase(std::unique(doorIds.begin(), doorIds.end()), doorIds.end());
    std::vector<LOGROW> rows;
    std::vector<DOORSHELF> doors;
    if (!m_store->LoadKeys(keys, rows) || !m_store->LoadDoorShelvesById(doorIds, doors)) {
        if (!m_store->Connected()) Disconnected("connection lost");
        return;
    }
    for (LOGROW& r : rows) r.plate.clear();
    // A door shelf from another desk is kept here first, so the door's next alarms arrive
    // shelved and a restart still knows it.
    for (const DOORSHELF& d : doors) {
        m_writer->Push(OPSHAREDDOOR{d});
        rows.push_back(DoorShelfRow(d));
    }
    if (!rows.empty()) m_shared(std::move(rows));
}

// The order matters: connect, send, resync, notifications, then requests, so a search runs after
// this desk's pending entries were offered to the server.
void CSiteLink::Run() {
    pthread_setname_np(pthread_self(), "RemoteLog_Site");
    m_retryMs = 0;
    m_nextTryMs = 0;
    while (!m_stop) {
        if (!m_connected && Now() >= m_nextTryMs) {
            if (!TryConnect()) {
                // A growing pause: a server that is down is not hammered by every desk.
                m_retryMs = m_retryMs ? std::min(m_retryMs * 2, m_settings.maxRetryMs) : m_settings.firstRetryMs;
                // With the default settings the pauses are 500, 1000, 2000, 4000, 8000, 16000 and
                // then 30000 ms.
                m_nextTryMs = Now() + m_retryMs;
            }
        }
        if (m_connected && Now() >= m_nextTryMs && SendOutbox() && !m_stop && m_resync && m_outboxEmpty)
            Resync();
        // Tested again because sending or the resync may have dropped the connection and with it
        // m_store.
        if (m_connected) DeliverNotified();
        std::deque<std::function<void()>> tasks;
        {
            // The queue is swapped out so tasks run without the lock and may queue new requests.
            std::lock_guard<std::mutex> lock(m_mutex);
            tasks.swap(m_tasks);
            // The first page goes ahead of waiting searches; the exchange empties the slot so it
            // runs once.
            if (m_connected && m_onConnected) tasks.push_front(std::exchange(m_onConnected, nullptr));
        }
        for (auto& t : tasks) t();
        if (m_stop) break;

        // poll ignores an entry with descriptor -1, which stands in while there is no connection.
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_connected && m_store ? m_store->Socket() : -1, POLLIN, 0}};
        // Example: a try due in 300 ms gives a wait of 300, an overdue one 0, and one 30 s away
        // 1000, after which the loop looks again.
        int wait = kIdleMs;
        if (!m_connected || Now() < m_nextTryMs)
            wait = int(std::clamp<int64_t>(m_nextTryMs - Now(), 0, kIdleMs));
        ::poll(fds, 2, wait);
        if (fds[0].revents & POLLIN) {
            // Reading resets the counter; without it poll would return at once in each later
            // round.
            uint64_t n;
            (void)!::read(m_wakeFd, &n, sizeof n);
        }
    }
}

}  // namespace rlmod
