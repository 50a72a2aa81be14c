/*
 * Checks the worker thread that passes appended records to a callback: order, prompt handling and
 * shutdown. Create starts it with the callback, Append queues a record and Stop ends it.
 */
#include "app/LumboxLogThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

TEST(LumboxLogThread, RecordsArrivingTogetherAreTakenOneAPassWithoutWaiting) {
    std::mutex lock;
    std::condition_variable cond;
    std::vector<int> seen;
    CLumboxLogThread thread;
    std::mutex gate;  // held while the records are appended, so they arrive together
    ASSERT_TRUE(thread.Create([&](const CLumboxLogThread::Record& r) {
        std::lock_guard<std::mutex> g(gate);
        // seen is shared with the test thread, which waits on cond under this same mutex.
        std::lock_guard<std::mutex> l(lock);
        seen.push_back(r[0]);
        cond.notify_all();
    }));
    {
        // While gate is held the worker can get no further than its first callback, so the other
        // records pile up in the queue.
        std::lock_guard<std::mutex> g(gate);
        for (int i = 0; i < 10; ++i) thread.Append(CLumboxLogThread::Record(356, uint8_t(i)));
    }
    std::unique_lock<std::mutex> l(lock);
    // Far below the one-second time-out a polling loop would need for ten records.
    ASSERT_TRUE(cond.wait_for(l, std::chrono::milliseconds(900), [&] { return seen.size() == 10; }));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i], i);
}

TEST(LumboxLogThread, StopEndsTheThreadAndLaterAppendsAreDropped) {
    int handled = 0;
    CLumboxLogThread thread;
    ASSERT_TRUE(thread.Create([&](const CLumboxLogThread::Record&) { ++handled; }));
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    // The thread is gone, so this record must not be handled, and the second Stop must do no harm.
    thread.Append(CLumboxLogThread::Record(356, 0));
    thread.Stop();
    EXPECT_EQ(handled, 0);
}
