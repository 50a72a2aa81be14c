// The shared site store on a private PostgreSQL server (started here, on loopback), against
// the desk's SQLite store on the same machine:
//   sitestore_bench rows <rows>              rows/s: SQLite batched, PostgreSQL one row per
//                                            transaction, PostgreSQL batched, and the whole way
//                                            (local store + outbox + link)
//   sitestore_bench ack <count>              acknowledgement desk A -> desk B: median and p99
//   sitestore_bench outage <servers> <min>   rows stored locally during an outage at the
//                                            busy-site mix, then the forwarding rate
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/remotelog/PgLogStore.h"
#include "modules/remotelog/SiteLink.h"
#include "modules/remotelog/StoreWriter.h"
#include "tests/support/PgTestServer.h"

using namespace rlmod;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Wall-clock time for the values stored in rows; durations are measured with the steady Clock
// instead, which setting the clock does not bend.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LOGROW Row(int64_t i, Category c = Category::access, int server = 0) {
    LOGROW r;
    // The millisecond times 1000 leaves room for i: 1700000000000 and 7 give 1700000000000007.
    // Past 999 i runs into the next millisecond's range, but the ids still rise as long as i does
    // and the clock is not set back.
    r.rowId = NowMs() * 1000 + i;
    r.category = c;
    char guid[40];
    std::snprintf(guid, sizeof guid, "12345678-0000-0000-0000-%012d", server);
    kyl::GuidFromString(guid, r.host);
    r.logId = int32_t(i);
    r.receivedMs = NowMs();
    r.time = "2024-05-01 08:00:01";
    r.server = "Site " + std::to_string(server);
    r.address = "127.0.0.2";
    r.place = "Front door";
    r.subject = "Ann Lee";
    r.message = "Access granted";
    r.card = "1001";
    r.alarm = c == Category::alarm;
    r.ack = r.alarm ? AckState::unacknowledged : AckState::none;
    return r;
}

SITESETTINGS Site(kyltest::CPgTestServer& pg, const std::string& db) {
    SITESETTINGS s;
    s.server.address = pg.Address();
    s.server.port = pg.Port();
    s.server.database = db;
    s.server.account = pg.Account();
    s.server.password = pg.Password();
    return s;
}

std::string TempDir() {
    char dir[] = "/tmp/kylsitebenchXXXXXX";
    if (!::mkdtemp(dir)) std::exit(1);
    return std::string(dir) + "/";
}

int Rows(kyltest::CPgTestServer& pg, int rows) {
    const std::string dir = TempDir();
    {
        CStoreWriter w;
        STORESETTINGS s;
        s.path = dir + "sqlite.db";
        s.retentionDays = 0;
        w.Start(s, nullptr, nullptr);
        // This flush comes before the clock starts, so that the store thread's start-up is not
        // timed.
        w.Flush();
        const auto t0 = Clock::now();
        for (int i = 1; i <= rows; ++i) w.Push(OPUPSERT{Row(i)});
        w.Flush();
        const double ms = Ms(Clock::now() - t0);
        std::printf("SQLite batched (store thread): %d rows in %.0f ms = %.0f rows/s\n", rows, ms, rows / ms * 1000);
    }
    // A database for each PostgreSQL part, so that none starts with another's rows.
    pg.CreateDatabase("rows1");
    pg.CreateDatabase("rows2");
    pg.CreateDatabase("rows3");
    {
        CPgLogStore store(Site(pg, "rows1").server);
        STOREERROR e;
        if (!store.Open(e)) return std::fprintf(stderr, "%s\n", e.text.c_str()), 1;
        // Single-row transactions are capped at 5000 rows; the rate is worked out from n, so it
        // still compares with the others.
        const int n = std::min(rows, 5000);
        const auto t0 = Clock::now();
        for (int i = 1; i <= n; ++i) store.Apply({OPUPSERT{Row(i)}}, e);
        const double ms = Ms(Clock::now() - t0);
        std::printf("PostgreSQL one row per transaction: %d rows in %.0f ms = %.0f rows/s\n", n, ms, n / ms * 1000);
    }
    {
        CPgLogStore store(Site(pg, "rows2").server);
        STOREERROR e;
        store.Open(e);
        constexpr int kBatch = 500;
        const auto t0 = Clock::now();
        // The inner test on rows cuts the last batch short: 1200 rows go as 500, 500 and 200.
        for (int i = 1; i <= rows; i += kBatch) {
            std::vector<STOREOP> ops;
            for (int j = i; j < i + kBatch && j <= rows; ++j) ops.push_back(OPUPSERT{Row(j)});
            if (!store.Apply(ops, e)) return std::fprintf(stderr, "%s\n", e.text.c_str()), 1;
        }
        const double ms = Ms(Clock::now() - t0);
        std::printf("PostgreSQL batched (%d rows per pipelined transaction): %d rows in %.0f ms = %.0f rows/s\n",
                    kBatch, rows, ms, rows / ms * 1000);
    }
    {
        // The whole way: local SQLite with its outbox, then the link to the server.
        CStoreWriter w;
        CSiteLink link;
        STORESETTINGS s;
        s.path = dir + "desk.db";
        s.retentionDays = 0;
        s.outbox = true;
        // Set before Start so that no applied batch goes by without waking the link.
        w.OnApplied([&] { link.Wake(); });
        w.Start(s, nullptr, nullptr);
        link.Start(Site(pg, "rows3"), &w, nullptr, nullptr);
        // Any wait for the link to settle falls before t0 and stays out of the figures.
        link.WaitSent(10000);
        const auto t0 = Clock::now();
        for (int i = 1; i <= rows; ++i) w.Push(OPUPSERT{Row(i)});
        w.Flush();
        // Both times run from t0: local ends when the rows are in SQLite, ms when the link has
        // sent them, so ms includes local.
        const double local = Ms(Clock::now() - t0);
        link.WaitSent(600000);
        const double ms = Ms(Clock::now() - t0);
        std::printf("Desk to shared store (SQLite + outbox + link): %d rows stored locally in %.0f ms, on the server "
                    "after %.0f ms = %.0f rows/s\n",
                    rows, local, ms, rows / ms * 1000);
        // The link was given a pointer to the writer, so it is stopped first, while the writer is
        // still running.
        link.Stop();
        w.Stop();
    }
    fs::remove_all(dir);
    return 0;
}

struct DESK {
    CStoreWriter writer;
    CSiteLink link;
    // Guards acked, which the link's callback fills while Ack reads it.
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, Clock::time_point> acked;  // key -> when the shared state arrived

    void Start(const std::string& path, const SITESETTINGS& site) {
        STORESETTINGS s;
        s.path = path;
        s.outbox = true;
        writer.OnApplied([this] { link.Wake(); });
        writer.Start(s, nullptr, nullptr);
        link.Start(site, &writer, nullptr, [this](std::vector<LOGROW> rows) {
            // Taken before the lock, so time spent waiting for the mutex is not counted as
            // latency. emplace keeps the first arrival if the same key is reported again.
            const auto now = Clock::now();
            std::lock_guard<std::mutex> l(m);
            for (const LOGROW& r : rows)
                if (r.ack == AckState::acknowledged) acked.emplace(RowKey(r), now);
            cv.notify_all();
        });
    }
    void Stop() {
        link.Stop();
        writer.Stop();
    }
};

int Ack(kyltest::CPgTestServer& pg, int count) {
    const std::string dir = TempDir();
    pg.CreateDatabase("acks");
    const SITESETTINGS site = Site(pg, "acks");
    DESK a, b;
    a.Start(dir + "a.db", site);
    b.Start(dir + "b.db", site);
    std::vector<LOGROW> alarms;
    for (int i = 1; i <= count; ++i) {
        // Both desks store the same row and so share its key; the acknowledgement made on desk A
        // can then be matched on desk B.
        alarms.push_back(Row(i, Category::alarm));
        a.writer.Push(OPUPSERT{alarms.back()});
        b.writer.Push(OPUPSERT{alarms.back()});
    }
    // Both desks' alarms must be out of the way first, or their forwarding would be timed along
    // with the first acknowledgements.
    a.link.WaitSent(60000);
    b.link.WaitSent(60000);
    std::vector<double> ms;
    for (const LOGROW& r : alarms) {
        const std::string key = RowKey(r);
        const auto t0 = Clock::now();
        a.writer.Push(OPACK{key, "USER-A", NowMs(), ""});
        std::unique_lock<std::mutex> l(b.m);
        // The predicate is tested before waiting, so an acknowledgement that arrived before the
        // lock was taken is not missed. The wait releases the mutex, which the callback needs to
        // add the key.
        if (!b.cv.wait_for(l, std::chrono::seconds(10), [&] { return b.acked.count(key) > 0; })) {
            std::fprintf(stderr, "acknowledgement of %s never reached desk B\n", key.c_str());
            return 1;
        }
        ms.push_back(Ms(b.acked[key] - t0));
        // Released before the pause so that desk B's callback is not blocked; the pause itself is
        // in no measurement.
        l.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Sorting lets the figures be read by index: with 200 acks the median is ms[100] and p99 is
    // ms[198].
    std::sort(ms.begin(), ms.end());
    std::printf("acknowledgement desk A -> desk B (store thread, outbox, server, NOTIFY, read back): %d acks, "
                "median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                count, ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back());
    a.Stop();
    b.Stop();
    fs::remove_all(dir);
    return 0;
}

int Outage(kyltest::CPgTestServer& pg, int servers, int minutes) {
    const std::string dir = TempDir();
    pg.CreateDatabase("outage");
    // Busy-site mix per server and second: access 1, alarm 0.1, event 0.3, LPR 0.2, IO box 0.1;
    // every access log gets a photo update, every LPR log a plate crop (4 KB, a 120×40 JPEG).
    const int seconds = minutes * 60;
    const std::vector<uint8_t> plate(4 * 1024, 0xAB);
    CStoreWriter w;
    CSiteLink link;
    STORESETTINGS s;
    s.path = dir + "desk.db";
    s.retentionDays = 0;
    s.outbox = true;
    w.OnApplied([&] { link.Wake(); });
    w.Start(s, nullptr, nullptr);
    // Stopped only after the database was created, and before the link starts, so the link finds
    // no server from its first try.
    pg.Stop();
    SITESETTINGS site = Site(pg, "outage");
    // A retry wait can still be running when the server returns and counts in the forwarding time,
    // so a higher limit could lengthen the result.
    site.maxRetryMs = 2000;
    link.Start(site, &w, nullptr, nullptr);
    int64_t id = 0, rows = 0, entries = 0;
    const auto t0 = Clock::now();
    // The seconds are only counted, not waited for: the rows of the whole outage are pushed as
    // fast as they can be made.
    for (int sec = 0; sec < seconds; ++sec)
        for (int srv = 0; srv < servers; ++srv) {
            auto add = [&](Category c) {
                LOGROW r = Row(++id, c, srv);
                // The key is taken before r is moved into the operation; the photo and plate refer
                // to the row by it.
                const std::string key = RowKey(r);
                w.Push(OPUPSERT{std::move(r)});
                ++rows;
                ++entries;
                if (c == Category::access) w.Push(OPPHOTO{key, "/photos/" + std::to_string(id) + ".jpg"}), ++entries;
                if (c == Category::lpr) w.Push(OPPLATE{key, plate}), ++entries;
            };
            add(Category::access);
            // The tenths, spread over the servers.
            const int t = (sec * servers + srv) % 10;
            // t counts server-seconds round from 0 to 9, so ten in a row give 10 access, 1 alarm,
            // 3 event, 2 LPR and 1 IO box logs: 17 rows and, with 10 photos and 2 plates, 29
            // entries. 50 servers for one minute make 5100 rows and 8700 entries.
            if (t == 0) add(Category::alarm);
            if (t < 3) add(Category::event);
            if (t < 2) add(Category::lpr);
            if (t == 5) add(Category::iobox);
        }
    w.Flush();
    std::printf("outage of %d min at %d servers: %lld rows (%lld outbox entries) stored locally in %.0f ms\n",
                minutes, servers, (long long)rows, (long long)entries, Ms(Clock::now() - t0));
    const auto t1 = Clock::now();
    pg.Start();
    if (!link.WaitSent(3600000)) return std::fprintf(stderr, "not all forwarded\n"), 1;
    const double ms = Ms(Clock::now() - t1);
    std::printf("forwarded after the server came back: %.0f ms = %.0f rows/s (%.0f entries/s), counting the "
                "server's start and the link's next try\n",
                ms, rows / ms * 1000, entries / ms * 1000);
    link.Stop();
    w.Stop();
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Arguments are checked before the PostgreSQL server is started; outage alone needs a second
    // number.
    if (argc < 3 || (mode != "rows" && mode != "ack" && mode != "outage") || (mode == "outage" && argc < 4)) {
        std::fprintf(stderr, "usage: sitestore_bench rows <rows> | ack <count> | outage <servers> <minutes>\n");
        return 2;
    }
    kyltest::CPgTestServer pg;
    std::string error;
    if (!pg.Start(&error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", error.c_str());
        return 1;
    }
    if (mode == "rows") return Rows(pg, std::atoi(argv[2]));
    if (mode == "ack") return Ack(pg, std::atoi(argv[2]));
    return Outage(pg, std::atoi(argv[2]), std::atoi(argv[3]));
}
