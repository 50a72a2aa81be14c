/*
 * Checks a table that hands out 32-bit keys for pointers and finds the pointer again until its key
 * is unregistered. Zero stands for "no handle" throughout: a null pointer gets it, looking it up
 * finds nothing, and the counter steps over it when it wraps. The same table is then used through
 * a scoped wrapper and from several threads at once.
 */
#include "platform/HandleTable.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace kyl;

namespace {

TEST(HandleTable, RegisterLookupUnregister) {
    CHandleTable table;
    int a = 0, b = 0;
    EXPECT_EQ(table.Register(nullptr), 0u);
    const uint32_t ka = table.Register(&a);
    const uint32_t kb = table.Register(&b);
    const uint32_t ka2 = table.Register(&a);  // one key per registration
    EXPECT_NE(ka, 0u);
    EXPECT_NE(ka, kb);
    EXPECT_NE(ka, ka2);
    EXPECT_EQ(table.Lookup(ka), &a);
    EXPECT_EQ(table.Lookup(kb), &b);
    EXPECT_EQ(table.Lookup(0), nullptr);
    EXPECT_EQ(table.Lookup(12345), nullptr);
    table.Unregister(ka);
    EXPECT_EQ(table.Lookup(ka), nullptr);
    EXPECT_EQ(table.Lookup(ka2), &a);
    table.Unregister(ka);  // twice, and 0: harmless
    table.Unregister(0);
    // Three registrations minus one: kb and ka2 remain, and the repeated calls took nothing else
    // away.
    EXPECT_EQ(table.Size(), 2u);
}

TEST(HandleTable, WrapSkipsZero) {
    // The argument is the key before the first one handed out, so the next two are 0xFFFFFFFF and,
    // with 0 skipped, 1.
    CHandleTable table(0xFFFFFFFEu);
    int x = 0;
    EXPECT_EQ(table.Register(&x), 0xFFFFFFFFu);
    EXPECT_EQ(table.Register(&x), 1u);
    EXPECT_EQ(table.Lookup(0xFFFFFFFFu), &x);
}

TEST(HandleTable, ScopedHandleAndGlobal) {
    int x = 0;
    uint32_t key;
    {
        // Registers in the global table and unregisters at the end of the block. The key is kept
        // outside so it can be looked up afterwards.
        CScopedHandle h(&x);
        key = h.Key();
        EXPECT_EQ(CHandleTable::Global().Lookup(key), &x);
    }
    EXPECT_EQ(CHandleTable::Global().Lookup(key), nullptr);
}

TEST(HandleTable, ConcurrentUseGivesUniqueKeys) {
    CHandleTable table;
    // Both vectors get their full size before the threads start, and each thread appends just to
    // its own list, so the test needs no lock.
    std::vector<std::vector<uint32_t>> keys(4);
    std::vector<int> objs(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                uint32_t k = table.Register(&objs[t]);
                // Leaving early makes this thread's list shorter than 2000, which the size check
                // after the join reports.
                if (table.Lookup(k) != &objs[t]) return;
                keys[t].push_back(k);
                // Odd rounds give their key back, which leaves 1000 of 2000 per thread and 4000 in
                // the table.
                if (i % 2) table.Unregister(k);
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<uint32_t> all;
    for (const auto& v : keys) {
        EXPECT_EQ(v.size(), 2000u);
        all.insert(v.begin(), v.end());
    }
    // Half of the keys were released along the way, so 8000 different ones also show that a
    // released key was not handed out again.
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_EQ(table.Size(), 4000u);
}

}  // namespace
