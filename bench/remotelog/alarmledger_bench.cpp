// The alarm ledger's cost on the window thread with 5,000 alarms waiting: one change (an
// acknowledgement, a repeat that moves an alarm to the top, a status alarm's return), the
// count the band reads, the next alarm, the problems list, and the load at open; and the
// store's read of the open alarms among 1,000,000 rows (off the window thread).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/LogStore.h"

namespace {

using namespace rlmod;

constexpr int kAlarms = 5000;

LOGROW Alarm(int i) {
    LOGROW r;
    r.rowId = 1000 + int64_t(i) * 10;
    r.category = Category::alarm;
    kyl::GuidFromString("6FA459EA-EE8A-3CA4-894E-0000000000" + std::to_string(10 + i % 90), r.host);
    r.logId = i;
    r.receivedMs = 1700000000000 + i;
    r.server = "Site " + std::to_string(i % 200);
    r.place = "Door " + std::to_string(i % 16);
    r.message = "Door forced open";
    r.alarm = true;
    r.ack = AckState::unacknowledged;
    return r;
}

std::vector<LOGROW> Alarms() {
    std::vector<LOGROW> rows;
    for (int i = 0; i < kAlarms; ++i) rows.push_back(Alarm(i));
    return rows;
}

// One change a turn, as the window thread meets them: alarm i acknowledged, then repeated by
// its server under a new row id (unacknowledged again, on top).
void LedgerChange(benchmark::State& state) {
    CAlarmLedger ledger;
    std::vector<LOGROW> rows = Alarms();
    ledger.Reset(rows);
    int64_t nextId = 1000 + int64_t(kAlarms) * 10;
    size_t i = 0;
    bool ack = true;
    for (auto _ : state) {
        LOGROW& r = rows[i];
        if (ack) {
            r.ack = AckState::acknowledged;
        } else {
            r.ack = AckState::unacknowledged;
            r.rowId = ++nextId;
            i = (i + 1) % rows.size();
        }
        ack = !ack;
        benchmark::DoNotOptimize(ledger.Note(r));
    }
    state.counters["entries"] = double(ledger.Size());
}
BENCHMARK(LedgerChange);

// A status alarm returned to normal and raised again.
void LedgerStatusReturn(benchmark::State& state) {
    CAlarmLedger ledger;
    std::vector<LOGROW> rows = Alarms();
    for (LOGROW& r : rows) {
        r.category = Category::status;
        r.alarmKind = 1;
        r.alarmBit = 1;
    }
    ledger.Reset(rows);
    size_t i = 0;
    for (auto _ : state) {
        LOGROW& r = rows[i];
        r.active = !r.active;
        if (r.active) i = (i + 1) % rows.size();
        benchmark::DoNotOptimize(ledger.Note(r));
    }
}
BENCHMARK(LedgerStatusReturn);

// What the band reads after a change.
void LedgerCounts(benchmark::State& state) {
    CAlarmLedger ledger;
    ledger.Reset(Alarms());
    for (auto _ : state) benchmark::DoNotOptimize(ledger.Counts());
}
BENCHMARK(LedgerCounts);

// F8: the next alarm after one.
void LedgerNextAfter(benchmark::State& state) {
    CAlarmLedger ledger;
    ledger.Reset(Alarms());
    int64_t from = 0;
    for (auto _ : state) {
        const ALARMENTRY* e = ledger.NextAfter(from);
        from = e->rowId;
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(LedgerNextAfter);

// The problems view's list, newest first.
void LedgerProblems(benchmark::State& state) {
    CAlarmLedger ledger;
    ledger.Reset(Alarms());
    for (auto _ : state) benchmark::DoNotOptimize(ledger.Problems(true));
}
BENCHMARK(LedgerProblems)->Unit(benchmark::kMicrosecond);

// The ledger filled from the store's answer at open.
void LedgerReset(benchmark::State& state) {
    const std::vector<LOGROW> rows = Alarms();
    for (auto _ : state) {
        CAlarmLedger ledger;
        ledger.Reset(rows);
        benchmark::DoNotOptimize(ledger.Size());
    }
}
BENCHMARK(LedgerReset)->Unit(benchmark::kMillisecond);

// The store thread's read of the open alarms: 5,000 among 1,000,000 rows of a file.
void StoreOpenAlarms(benchmark::State& state) {
    // Made once for every run of this benchmark, removed at exit.
    static struct FOLDER {
        std::string dir;
        ~FOLDER() {
            if (!dir.empty()) std::filesystem::remove_all(dir);
        }
    } folder;
    static std::unique_ptr<ILogStore> store;
    if (!store) {
        char dir[] = "/tmp/kylledgerbenchXXXXXX";
        if (!::mkdtemp(dir)) {
            state.SkipWithError("no temporary folder");
            return;
        }
        folder.dir = dir;
        const std::string path = folder.dir + "/RemoteLog.db";
        store = MakeSqliteLogStore(path);
        STOREERROR e;
        if (!store->Open(e)) {
            state.SkipWithError(e.text.c_str());
            return;
        }
        constexpr int kRows = 1000000, kBatch = 50000;
        for (int first = 0; first < kRows; first += kBatch) {
            std::vector<STOREOP> ops;
            for (int n = first; n < first + kBatch; ++n) {
                LOGROW r = Alarm(n);
                r.rowId = n + 1;
                r.logId = 100000 + n;
                // One row in 200 an alarm still waiting; the rest logs and acknowledged alarms.
                const bool waiting = n % (kRows / kAlarms) == 0;
                r.category = n % 3 == 0 ? Category::alarm : Category::access;
                r.alarm = waiting || r.category == Category::alarm;
                r.ack = !r.alarm  ? AckState::none
                        : waiting ? AckState::unacknowledged
                                  : AckState::acknowledged;
                ops.push_back(OPUPSERT{r});
                if (r.alarm && !waiting) ops.push_back(OPACK{RowKey(r), "U", 1, ""});
            }
            if (!store->Apply(ops, e)) {
                state.SkipWithError(e.text.c_str());
                return;
            }
        }
    }
    size_t n = 0;
    for (auto _ : state) {
        std::vector<LOGROW> rows;
        store->LoadOpenAlarms(rows);
        n = rows.size();
    }
    state.counters["alarms"] = double(n);
    state.counters["rows"] = double(store->RowCount());
}
BENCHMARK(StoreOpenAlarms)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
