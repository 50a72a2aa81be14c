#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "webclient/WorkerThread.h"

namespace {

using namespace std::chrono_literals;

// What the work procedure saw; items are ints allocated by the test and released here.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<int> items;
    int ticks = 0;
    std::string threadName;
    std::chrono::milliseconds itemDelay{0};

    // Called on the worker thread with the recorder as owner. It takes over the item of a work
    // call and deletes it; a tick carries no item.
    static void Proc(int kind, void* owner, void* item) {
        auto* self = static_cast<Recorder*>(owner);
        // The delay comes before the lock, so a slow item does not block a test that reads the
        // recorder meanwhile.
        if (kind == CWorkerThread::kWorkItem) std::this_thread::sleep_for(self->itemDelay);
        std::lock_guard<std::mutex> lock(self->mutex);
        // Linux keeps 15 characters of a thread name plus the terminator, which fills these 16
        // bytes exactly.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        self->threadName = name;
        if (kind == CWorkerThread::kWorkTick) {
            EXPECT_EQ(item, nullptr);
            ++self->ticks;
        } else {
            auto* value = static_cast<int*>(item);
            self->items.push_back(*value);
            delete value;
        }
        self->cond.notify_all();
    }

    // Returns false if fewer than n items have arrived after five seconds. The predicate is
    // checked under the lock before waiting, so items that came earlier count and no notification
    // is missed.
    bool WaitItems(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, 5s, [&] { return items.size() >= n; });
    }
    bool WaitTicks(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, 5s, [&] { return ticks >= n; });
    }
    std::vector<int> Items() {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }
    int Ticks() {
        std::lock_guard<std::mutex> lock(mutex);
        return ticks;
    }
};

void DrainAndRelease(CWorkerThread& thread) {
    while (void* item = thread.GetWork()) delete static_cast<int*>(item);
}

TEST(WorkerThread, PushBeforeStartAndAfterStopIsRefused) {
    CWorkerThread thread;
    int value = 1;
    // A refused push leaves ownership with the caller, which is why the address of a local
    // variable can be used here.
    EXPECT_FALSE(thread.PushWork(&value));
    EXPECT_EQ(thread.GetWork(), nullptr);

    Recorder rec;
    ASSERT_TRUE(thread.Start("T", &rec, &Recorder::Proc, CWorkerThread::kInfinite));
    EXPECT_FALSE(thread.Start("T", &rec, &Recorder::Proc, CWorkerThread::kInfinite));  // already running
    thread.Stop();
    EXPECT_FALSE(thread.PushWork(&value));
    EXPECT_EQ(thread.GetWork(), nullptr);
    EXPECT_TRUE(rec.Items().empty());
}

TEST(WorkerThread, DisabledKeepsItemsUntilEnabledThenRunsThemInOrder) {
    Recorder rec;
    CWorkerThread thread;
    // The 20 ms interval matters twice: about seven ticks fall due during the 150 ms sleep while
    // the worker is disabled, and a later one has to find the queued items without a push to wake
    // it.
    ASSERT_TRUE(thread.Start("T", &rec, &Recorder::Proc, 20));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(thread.PushWork(new int(i)));
    ASSERT_TRUE(thread.PushWork(new int(0), true));  // overtakes everything queued
    std::this_thread::sleep_for(150ms);              // several ticks go by, all ignored
    EXPECT_TRUE(rec.Items().empty());
    EXPECT_EQ(rec.Ticks(), 0);

    thread.SetEnabled(true);  // no push: the next tick picks the items up
    ASSERT_TRUE(rec.WaitItems(4));
    EXPECT_EQ(rec.Items(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(rec.WaitTicks(1));
    thread.SetEnabled(false);
    thread.Stop();
}

TEST(WorkerThread, TickOnlyWithFiniteInterval) {
    struct Case {
        int tickMs;
        bool ticks;
    };
    // The infinite case can be checked only by waiting for something that must not happen, so it
    // sleeps 100 ms, ten times the interval of the finite case. The finite case waits for three
    // ticks after the queue has run empty.
    for (const Case c : {Case{CWorkerThread::kInfinite, false}, Case{10, true}}) {
        SCOPED_TRACE(c.tickMs);
        Recorder rec;
        CWorkerThread thread;
        ASSERT_TRUE(thread.Start("T", &rec, &Recorder::Proc, c.tickMs));
        thread.SetEnabled(true);
        ASSERT_TRUE(thread.PushWork(new int(7)));
        ASSERT_TRUE(rec.WaitItems(1));
        if (c.ticks) {
            EXPECT_TRUE(rec.WaitTicks(3));
        } else {
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(rec.Ticks(), 0);
        }
        thread.Stop();
    }
}

TEST(WorkerThread, FrontPushIsNextWhileBusy) {
    Recorder rec;
    // Long enough that the pushes below normally land while item 1 is running. All five items
    // together need about 250 ms, well inside the five seconds of WaitItems.
    rec.itemDelay = 50ms;
    CWorkerThread thread;
    ASSERT_TRUE(thread.Start("T", &rec, &Recorder::Proc, CWorkerThread::kInfinite));
    thread.SetEnabled(true);
    ASSERT_TRUE(thread.PushWork(new int(1)));
    // While item 1 runs, three wait; the front push goes ahead of them.
    for (int i = 2; i <= 4; ++i) ASSERT_TRUE(thread.PushWork(new int(i)));
    ASSERT_TRUE(thread.PushWork(new int(99), true));
    ASSERT_TRUE(rec.WaitItems(5));
    auto items = rec.Items();
    // Item 1 may or may not have been taken before the pushes; 99 always precedes 2..4.
    auto at = [&](int v) { return std::find(items.begin(), items.end(), v) - items.begin(); };
    // Compares positions rather than the whole list, since 99 may come before or after item 1. All
    // values are present once five items have arrived, so no lookup returns the end position.
    EXPECT_LT(at(99), at(2));
    EXPECT_LT(at(2), at(3));
    EXPECT_LT(at(3), at(4));
    thread.Stop();
}

TEST(WorkerThread, StopWaitsForTheRunningItem) {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    struct Ctx {
        std::atomic<bool>* inside;
        std::atomic<bool>* finished;
    } ctx{&inside, &finished};
    CWorkerThread thread;
    // The lambda captures nothing so that it converts to a plain function pointer; its two flags
    // reach it through the owner pointer instead.
    ASSERT_TRUE(thread.Start(
        "T", &ctx,
        [](int kind, void* owner, void* item) {
            if (kind != CWorkerThread::kWorkItem) return;
            auto* c = static_cast<Ctx*>(owner);
            c->inside->store(true);
            std::this_thread::sleep_for(200ms);
            c->finished->store(true);
            delete static_cast<int*>(item);
        },
        CWorkerThread::kInfinite));
    thread.SetEnabled(true);
    ASSERT_TRUE(thread.PushWork(new int(1)));
    while (!inside.load()) std::this_thread::sleep_for(1ms);
    // Called once the item is known to be running. Stopping earlier could end the worker before it
    // took the item, and finished would then say nothing about waiting.
    thread.Stop();
    EXPECT_TRUE(finished.load());
}

TEST(WorkerThread, OwnerDrainsWithGetWorkAndRestartsAfterStop) {
    Recorder rec;
    CWorkerThread thread;
    ASSERT_TRUE(thread.Start("KylMgrLogClient_GetLog", &rec, &Recorder::Proc, CWorkerThread::kInfinite));
    // The worker is running but not enabled, so it leaves these three items for GetWork on the
    // test's thread.
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(thread.PushWork(new int(i)));
    void* first = thread.GetWork();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*static_cast<int*>(first), 1);
    delete static_cast<int*>(first);
    DrainAndRelease(thread);
    EXPECT_EQ(thread.GetWork(), nullptr);
    thread.Stop();
    EXPECT_TRUE(rec.Items().empty());

    // The same object is started again after Stop. It is enabled this time, so item 5 is run by
    // the new worker instead of staying queued.
    ASSERT_TRUE(thread.Start("KylMgrLogClient_GetLog", &rec, &Recorder::Proc, CWorkerThread::kInfinite));
    thread.SetEnabled(true);
    ASSERT_TRUE(thread.PushWork(new int(5)));
    ASSERT_TRUE(rec.WaitItems(1));
    EXPECT_EQ(rec.threadName, "KylMgrLogClient");  // cut to the 15 characters the system keeps
    thread.Stop();
}

// The nice value a worker runs at, read on the worker itself.
int WorkerNice(bool lowPriority) {
    struct Probe {
        // -100 lies outside the nice range of -20 to 19, so it marks that no tick has stored a
        // reading yet.
        std::atomic<int> nice{-100};
        static void Proc(int kind, void* owner, void*) {
            if (kind != CWorkerThread::kWorkTick) return;
            // On Linux a thread id given with PRIO_PROCESS selects that one thread, so this reads
            // the worker's value and not the whole process's.
            static_cast<Probe*>(owner)->nice.store(
                ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
        }
    } probe;
    CWorkerThread thread;
    thread.SetLowPriority(lowPriority);
    EXPECT_TRUE(thread.Start("NiceProbe", &probe, &Probe::Proc, 1));
    thread.SetEnabled(true);
    // Waits about one second at most. Without a tick the function returns -100, which fails the
    // caller's comparison.
    for (int i = 0; i < 500 && probe.nice.load() == -100; ++i) std::this_thread::sleep_for(2ms);
    thread.Stop();
    return probe.nice.load();
}

// A low-priority worker runs ten steps below the process's own nice value (its main
// thread's), whatever the value of the thread that starts it: a console started with nice
// keeps its order, and a worker started by a lowered thread is not lowered twice.
TEST(WorkerThread, LowPriorityCountsFromTheProcess) {
    const int process = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    // Run under nice (as a loaded build machine runs its tests), there is no room below.
    if (process > 19 - CWorkerThread::kLowPriorityNice)
        GTEST_SKIP() << "the process runs at nice " << process;
    for (int starterSteps : {0, 3}) {
        SCOPED_TRACE(starterSteps);
        int worker = 0;
        int low = 0;
        std::thread([&] {
            ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), process + starterSteps), 0);
            worker = WorkerNice(false);
            low = WorkerNice(true);
        }).join();
        EXPECT_EQ(worker, process + starterSteps);  // others keep their starter's value
        EXPECT_EQ(low, process + CWorkerThread::kLowPriorityNice);
    }
}

}  // namespace
