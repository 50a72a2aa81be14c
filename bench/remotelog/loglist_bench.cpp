// Measures the log list with its real window (offscreen) and its real store:
//   loglist_bench latency <servers> <seconds>   logs at a busy site's rates handed to the adapter
//                                               -> row painted, per category and per stage
//   loglist_bench flood <logs/s> <seconds>      the longest window-thread slice and RSS under a flood
//   loglist_bench store <rows>                  SQLite rows/s, one row per transaction and batched
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "modules/remotelog/StoreWriter.h"
#include "platform/HandleTable.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/RemoteLogModule.h"

namespace {

// Wall-clock microseconds. The sender threads and the window thread read this same clock, so a
// stamp taken on one can be subtracted on the other.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The resident set in kB. atol skips the blanks after the six characters of the label and stops at
// the unit. The result is 0 when the file or the line can't be read.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The value at the nearest rank, p running from 0 to 1. Five values at p 0.5 give 0.5 * 4 + 0.5 =
// 2.5, so index 2, the middle one. The vector comes by value, so sorting leaves the caller's order
// alone; an empty one gives 0.
double Pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Puts i into the last group as twelve hex digits, so each server number has its own GUID: 200
// ends in 0000000000C8.
kyl::GUID Host(int i) {
    kyl::GUID g;
    char text[40];
    std::snprintf(text, sizeof text, "6FA459EA-EE8A-3CA4-894E-%012X", i);
    kyl::GuidFromString(text, g);
    return g;
}

// One log of a category, its time text carrying the moment it was handed over (µs).
KYLLOGLIST OneLog(int category, int id, int64_t stampUs) {
    KYLLOGLIST l;
    const std::string t = std::to_string(stampUs);
    // The case numbers are the indexes of rates and names in Latency, so the three must keep one
    // order. Exactly one of the lists gets one entry.
    switch (category) {
        case 0: {
            KYLACCESSLOG a;
            a.log_id = id;
            a.log_time = t;
            a.ch_name = "Ann Lee";
            a.c_no = "40210";
            a.log_door = "Front door";
            a.log_msg = "Access granted";
            l.access.push_back(a);
            break;
        }
        case 1: {
            KYLALARMLOG a;
            a.log_id = id;
            // An alarm carries its stamp in the start time; the other categories use log_time.
            a.log_time_start = t;
            a.log_door = "Back door";
            a.log_msg = "Door forced open";
            l.alarm.push_back(a);
            break;
        }
        case 2: {
            KYLEVENTLOG e;
            e.log_id = id;
            e.log_time = t;
            e.log_msg = "Door left open";
            l.event.push_back(e);
            break;
        }
        case 3: {
            KYLLPRLOG p;
            p.log_id = id;
            p.log_time = t;
            p.log_plateno_recog = "KYL 123";
            p.log_msg = "Vehicle in";
            l.lpr.push_back(p);
            break;
        }
        default: {
            KYLIOBOXLOG io;
            io.log_id = id;
            io.log_time = t;
            io.log_msg = "Input on";
            l.iobox.push_back(io);
            break;
        }
    }
    return l;
}

// Members are destroyed in reverse order, so the key goes before the zone it was made for. window
// and view are plain pointers that this struct doesn't delete.
struct LIST {
    QWidget zone;
    std::unique_ptr<kyl::CScopedHandle> key;
    QWidget* window = nullptr;
    QTableView* view = nullptr;
};

// Loads the module, creates the log and its window inside list.zone, and finds the table. False
// means a step failed and list may be only partly filled, so callers give up at once.
bool OpenList(LIST& list, const std::string& data) {
    std::string error;
    if (!RemoteLogDll_Load(KYL_MODULE_DIR, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    RemoteLogDll_Api().SetOption("DataFolder", data.c_str());
    if (!RemoteLog_Create()) return false;
    list.zone.resize(760, 900);
    list.key = std::make_unique<kyl::CScopedHandle>(kyl::HandleKind::window, static_cast<QWidget*>(&list.zone));
    // Windows cross the module's interface as handle keys, not pointers: the zone goes in by its
    // key, and the key that comes back is looked up as a QWidget.
    list.window = kyl::CHandleTable::Global().LookupAs<QWidget>(kyl::HandleKind::window, RemoteLog_CreateUI(list.key->Key(), 1));
    if (!list.window) return false;
    list.window->resize(list.zone.size());
    list.zone.show();
    list.view = list.window->findChild<QTableView*>("RemoteLogView");
    return list.view != nullptr;
}

// The longest gap between the turns of a 1 ms timer on the window thread: the longest slice
// of work the window thread did in one go. On a machine shared with other work a gap is also
// time the thread waited for a core, so each gap's window-thread CPU time is noted too: a
// turn that used more than 16 ms of CPU is the list's own doing.
int64_t ThreadCpuUs() {
    timespec ts{};
    // This clock counts the calling thread only, so the reading has to be made on the window
    // thread, as the probe's timer callback does.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Ticks only while the thread that made it processes events, so work that holds up the event loop
// shows as a long gap between two ticks.
class CLagProbe : public QObject {
public:
    CLagProbe() {
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const int64_t now = NowUs();
            const int64_t cpu = ThreadCpuUs();
            // Zero means there is no earlier tick, so the first one after the start or a Reset
            // only sets the baseline. Ticks at 1000, 2000 and 22000 µs give gaps of 1 and 20 ms
            // and a maximum of 20000.
            if (m_last) {
                m_max = std::max(m_max, now - m_last);
                m_gaps.push_back(double(now - m_last) / 1000.0);
                m_cpu.push_back(double(cpu - m_lastCpu) / 1000.0);
            }
            m_last = now;
            m_lastCpu = cpu;
        });
        m_timer.start();
    }
    int64_t MaxUs() const { return m_max; }
    // m_lastCpu can stay as it is: it is read only when m_last is set, and the two are always set
    // together.
    void Reset() { m_max = 0, m_last = 0, m_gaps.clear(), m_cpu.clear(); }
    // "p99 x ms, n over 16 ms" of the gaps, and the same of their CPU time.
    std::string Summary() const {
        size_t over = 0, cpuOver = 0;
        for (double g : m_gaps) over += g > 16.0;
        for (double c : m_cpu) cpuOver += c > 16.0;
        // On an empty vector max_element returns the end, which must not be dereferenced.
        const double cpuMax = m_cpu.empty() ? 0.0 : *std::max_element(m_cpu.begin(), m_cpu.end());
        char text[256];
        std::snprintf(text, sizeof text,
                      "p99 %.1f ms, %zu of %zu turns over 16 ms; window-thread CPU per turn: p99 %.1f ms, max %.1f "
                      "ms, %zu over 16 ms",
                      Pct(m_gaps, 0.99), over, m_gaps.size(), Pct(m_cpu, 0.99), cpuMax, cpuOver);
        return text;
    }

private:
    QTimer m_timer;
    int64_t m_last = 0;
    int64_t m_lastCpu = 0;
    int64_t m_max = 0;
    // One entry per gap in milliseconds; the same index in m_cpu is the CPU time of the same turn.
    std::vector<double> m_gaps;
    std::vector<double> m_cpu;
};

// A sender thread stamps logs and hands them to the adapter while this thread runs the event loop;
// the paint filter finds the stamps again in the rows and takes the difference.
int Latency(int servers, int seconds, const std::string& data) {
    LIST list;
    if (!OpenList(list, data)) return 1;
    // The busy-site mix per server, logs per second: access 1, alarm 0.1, event 0.3, LPR 0.2,
    // IO box 0.1 (system logs never reach the list).
    const double rates[] = {1.0, 0.1, 0.3, 0.2, 0.1};
    struct PENDING {
        int category;
        int64_t sentUs;
    };
    std::map<std::string, PENDING> pending;  // time text -> what was sent
    std::map<int, std::vector<double>> byCategory;
    std::vector<double> all;
    // Painted: the first paint of the viewport after a row with that time text is in view.
    struct Filter : QObject {
        std::function<void()> onPaint;
        // The filter sees the event before the viewport does, so the time noted is the start of
        // the paint. Returning false lets the painting go on.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && onPaint) onPaint();
            return false;
        }
    } filter;
    QAbstractItemModel* rows = list.view->model();
    filter.onPaint = [&] {
        const int64_t now = NowUs();
        // Only the first 30 rows are searched. A log that is pushed below them before a paint
        // stays in pending and is reported as not seen.
        const int visible = std::min(rows->rowCount(), 30);
        for (int r = 0; r < visible; ++r) {
            // The match needs column 0 to show the time text exactly as it was sent.
            const std::string t = rows->index(r, 0).data().toString().toStdString();
            auto it = pending.find(t);
            if (it == pending.end()) continue;
            const double ms = double(now - it->second.sentUs) / 1000.0;
            all.push_back(ms);
            byCategory[it->second.category].push_back(ms);
            // Erased so that a later paint of the same row isn't counted again.
            pending.erase(it);
        }
    };
    list.view->viewport()->installEventFilter(&filter);
    // The fixed seed gives the same sequence of random gaps in every run. Once the sender has
    // started, it alone draws from rng.
    std::mt19937 rng(7);
    // Draws have a mean of 1 and are divided by a stream's rate to give seconds: a draw of 0.5 at
    // 0.1 logs per second is 5 s.
    std::exponential_distribution<double> gap(1.0);
    // Each server and category is a Poisson stream; the next due times are kept in one list.
    struct STREAM {
        int server, category;
        double rate;
        int64_t dueUs;
    };
    std::vector<STREAM> streams;
    const int64_t start = NowUs();
    for (int s = 0; s < servers; ++s)
        for (int c = 0; c < 5; ++c)
            streams.push_back({s, c, rates[c], start + int64_t(gap(rng) / rates[c] * 1e6)});
    int id = 0;
    CLagProbe lag;
    const int64_t end = start + int64_t(seconds) * 1000000;
    // The session threads' side runs on a thread of its own, as theirs do.
    std::atomic<bool> stop{false};
    // Guards pending, which the sender fills and the paint filter empties. The result vectors are
    // touched by the window thread only.
    std::mutex pendingLock;
    std::thread sender([&] {
        while (!stop.load()) {
            const int64_t now = NowUs();
            for (auto& s : streams) {
                if (s.dueUs > now) continue;
                const int64_t stamp = NowUs();
                {
                    // The entry must be in place before the log is handed over, or a quick paint
                    // could show the row and find no stamp for it. The lock ends with this block,
                    // so a paint needn't wait for the adapter call.
                    std::lock_guard<std::mutex> l(pendingLock);
                    pending[std::to_string(stamp)] = {s.category, stamp};
                }
                RemoteLog_UpdateLogs(Host(s.server), "Site", "127.0.0.1", OneLog(s.category, ++id, stamp));
                // Counted from the last due time, not from now, so a late pass doesn't lower the
                // rate; a stream that is behind sends one log per pass until it has caught up.
                s.dueUs += int64_t(gap(rng) / s.rate * 1e6);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // Wraps the first handler, copied into inner, with the lock. No events are processed between
    // the sender's start and this line, so the bare handler never runs beside the sender.
    filter.onPaint = [&, inner = filter.onPaint] {
        std::lock_guard<std::mutex> l(pendingLock);
        inner();
    };
    // Turns true once, a second after the start. Only the lag probe is cleared then; the painted
    // times are kept from the beginning.
    bool warm = false;
    while (NowUs() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // The window's first layout and paint are not part of the steady state.
        if (!warm && NowUs() > start + 1000000) warm = true, lag.Reset();
    }
    stop = true;
    // After the join nothing else touches pending, so it is read below without the lock, and no
    // log is handed over once the list is destroyed.
    sender.join();
    const char* names[] = {"access", "alarm", "event", "LPR", "IO box"};
    std::printf("servers %d, %d s, %zu rows painted (%zu not seen in the top rows), window-thread max slice %.1f ms (%s)\n",
                servers, seconds, all.size(), pending.size(), double(lag.MaxUs()) / 1000.0, lag.Summary().c_str());
    std::printf("adapter -> painted: median %.2f ms, p99 %.2f ms, max %.2f ms\n", Pct(all, 0.5), Pct(all, 0.99),
                Pct(all, 1.0));
    for (auto& [c, v] : byCategory)
        std::printf("  %-7s median %.2f ms, p99 %.2f ms (%zu)\n", names[c], Pct(v, 0.5), Pct(v, 0.99), v.size());
    RemoteLog_Destroy();
    return 0;
}

// Hands over logs at a fixed rate from a second thread and watches the window thread's gaps and
// the process's memory.
int Flood(int perSecond, int seconds, const std::string& data) {
    LIST list;
    if (!OpenList(list, data)) return 1;
    CLagProbe lag;
    const long rss0 = RssKb();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const int64_t start = NowUs();
        int id = 0;
        while (!stop.load()) {
            // The due time follows from the count and the start: at 5000 logs/s, id 10 is due 2000
            // µs in. After a delay the loop sends without sleeping until it is level again.
            // perSecond is the divisor and must be above zero.
            const int64_t due = start + int64_t(id) * 1000000 / perSecond;
            const int64_t now = NowUs();
            if (now < due) {
                // Capped at 2 ms so that a low rate doesn't keep the thread from noticing stop.
                std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(due - now, 2000)));
                continue;
            }
            ++id;
            // Ids ending in 0, 1 or 6 are alarms, 5 is access, 2 and 7 events, 3 and 8 LPR, 4 and
            // 9 IO box. The hosts go round 200 servers.
            RemoteLog_UpdateLogs(Host(id % 200), "Site", "127.0.0.1", OneLog(id % 10 == 0 ? 1 : id % 5, id, now));
            sent = id;
        }
    });
    const int64_t start = NowUs();
    bool warm = false;
    std::vector<std::pair<int, long>> rss;
    // A sample every 10 s; a shorter run prints only the memory before the flood.
    int64_t nextSample = start + 10000000;
    while (NowUs() < start + int64_t(seconds) * 1000000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!warm && NowUs() > start + 1000000) warm = true, lag.Reset();
        if (NowUs() >= nextSample) {
            rss.push_back({sent.load(), RssKb()});
            nextSample += 10000000;
        }
    }
    stop = true;
    sender.join();
    RemoteLog_Flush();
    // Two more seconds of events let work still queued for the window thread run before the rows
    // are counted. The lag probe goes on ticking, so its figures include this time.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("%d logs/s for %d s: %d logs, window-thread max slice %.1f ms (%s), rows held %d\n", perSecond,
                seconds, sent.load(), double(lag.MaxUs()) / 1000.0, lag.Summary().c_str(),
                list.view->model()->rowCount());
    std::printf("RSS before %ld kB", rss0);
    for (auto& [n, kb] : rss) std::printf(", after %d logs %ld kB", n, kb);
    std::printf("\n");
    RemoteLog_Destroy();
    return 0;
}

// Writes the same rows twice, first with one Apply per row on this thread, then through the
// writer.
int Store(int rows, const std::string& data) {
    auto row = [](int i) {
        rlmod::LOGROW r;
        r.rowId = i;
        r.category = rlmod::Category::access;
        r.logId = i;
        r.receivedMs = 1700000000000 + i;
        r.time = "2026-12-15 08:00:00";
        r.server = "Site";
        r.place = "Front door";
        r.subject = "Ann Lee (40210)";
        r.message = "Access granted";
        return r;
    };
    for (bool batched : {false, true}) {
        // A file for each way, so the second doesn't start with the first one's rows.
        const std::string path = data + (batched ? "batched.db" : "single.db");
        QElapsedTimer t;
        t.start();
        if (batched) {
            rlmod::CStoreWriter w;
            rlmod::STORESETTINGS s;
            s.path = path;
            w.Start(s, nullptr, nullptr);
            for (int i = 1; i <= rows; ++i) w.Push(rlmod::OPUPSERT{row(i)});
            // The time is read after the flush, so the figure isn't just the cost of queuing the
            // rows.
            w.Flush();
            std::printf("batched (the store thread): %d rows in %lld ms = %.0f rows/s, %lld transactions\n", rows,
                        t.elapsed(), rows * 1000.0 / double(std::max<qint64>(1, t.elapsed())),
                        static_cast<long long>(w.BatchesWritten()));
        } else {
            auto store = rlmod::MakeSqliteLogStore(path);
            rlmod::STOREERROR e;
            store->Open(e);
            for (int i = 1; i <= rows; ++i) store->Apply({rlmod::OPUPSERT{row(i)}}, e);
            // The divisor is at least 1 ms, so a very short run can't divide by zero. 10,000 rows
            // in 250 ms print as 40000 rows/s.
            std::printf("one row per transaction: %d rows in %lld ms = %.0f rows/s\n", rows, t.elapsed(),
                        rows * 1000.0 / double(std::max<qint64>(1, t.elapsed())));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before any widget is made. It also takes the options Qt knows, such as -platform,
    // out of argv, so the arguments are counted after it.
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: loglist_bench latency <servers> <seconds> | flood <logs/s> <seconds> | store <rows>\n");
        return 2;
    }
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char dir[] = "/tmp/kylllbenchXXXXXX";
    if (!::mkdtemp(dir)) return 1;
    // The trailing slash matters: Store appends its file names directly.
    const std::string data = std::string(dir) + "/";
    const std::string mode = argv[1];
    // Stays 2 for an unknown mode or one with too few arguments.
    int rc = 2;
    if (mode == "latency" && argc >= 4) rc = Latency(std::atoi(argv[2]), std::atoi(argv[3]), data);
    if (mode == "flood" && argc >= 4) rc = Flood(std::atoi(argv[2]), std::atoi(argv[3]), data);
    if (mode == "store") rc = Store(std::atoi(argv[2]), data);
    // The mode function has returned by now, so its store, writer and widgets are already
    // destroyed when the folder goes.
    std::filesystem::remove_all(data);
    return rc;
}
