#include "images/SnapshotPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

namespace {

TEST(SnapshotPool, GrowsToThePeakAndReusesInPoolOrder) {
    CSnapshotPool pool;
    ASSERT_TRUE(pool.Prepare());
    EXPECT_EQ(pool.Size(), 1u);
    EXPECT_EQ(pool.InUse(), 0u);

    PSNAPSHOTINFO s[5];
    for (auto& slot : s) {
        slot = pool.Take();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->inUse, 1);
    }
    // A set drops duplicates, so a size of 5 proves that no slot was handed out twice.
    EXPECT_EQ(std::set<PSNAPSHOTINFO>(std::begin(s), std::end(s)).size(), 5u);
    EXPECT_EQ(pool.Size(), 5u);  // the prepared slot was taken first, four were added

    // Freed slots come back first-in-pool-order, whatever order they were freed in.
    pool.Release(s[3]);
    pool.Release(s[1]);
    EXPECT_EQ(pool.InUse(), 3u);
    EXPECT_EQ(pool.Take(), s[1]);
    EXPECT_EQ(pool.Take(), s[3]);
    // All five slots are taken again here, so this call has to add a sixth.
    PSNAPSHOTINFO extra = pool.Take();
    EXPECT_NE(extra, nullptr);
    EXPECT_EQ(pool.Size(), 6u);
}

TEST(SnapshotPool, ReleaseClearsEveryFieldAndIgnoresStrangers) {
    CSnapshotPool pool;
    // Take works without Prepare: the empty pool adds its first slot here.
    PSNAPSHOTINFO slot = pool.Take();
    ASSERT_NE(slot, nullptr);
    slot->filePath = "/x/y.jpg";
    slot->imageName = "y.jpg";
    slot->logTime = "2024-01-01 00:00:00";
    slot->logId = 7;
    slot->left = 1;
    slot->right = 2;
    slot->top = 3;
    slot->bottom = 4;
    pool.Release(slot);
    EXPECT_EQ(slot->inUse, 0);
    EXPECT_TRUE(slot->filePath.empty());
    EXPECT_TRUE(slot->imageName.empty());
    EXPECT_TRUE(slot->logTime.empty());
    EXPECT_EQ(slot->logId, -1);
    EXPECT_EQ(slot->left, -1);
    EXPECT_EQ(slot->right, -1);
    EXPECT_EQ(slot->top, -1);
    EXPECT_EQ(slot->bottom, -1);

    // Marked as used and filled in, so that a wrongful reset would show.
    SNAPSHOTINFO outsider;
    outsider.inUse = 1;
    outsider.logId = 9;
    pool.Release(&outsider);
    pool.Release(nullptr);
    EXPECT_EQ(outsider.inUse, 1);
    EXPECT_EQ(outsider.logId, 9);
    EXPECT_EQ(pool.Size(), 1u);
}

// The backlog gauge follows the slots in use exactly: a second release, a stray pointer or
// the clear at the end never take it below what is really held.
TEST(SnapshotPool, InUseGaugeFollowsTakesAndReleases) {
    auto gauge = std::make_shared<std::atomic<int64_t>>(0);
    CSnapshotPool pool;
    ASSERT_TRUE(pool.Prepare());
    pool.SetInUseGauge(gauge);
    PSNAPSHOTINFO a = pool.Take();  // the prepared slot
    PSNAPSHOTINFO b = pool.Take();  // a new one
    PSNAPSHOTINFO c = pool.Take();
    EXPECT_EQ(gauge->load(), 3);
    pool.Release(b);
    pool.Release(b);
    SNAPSHOTINFO outsider;
    outsider.inUse = 1;
    pool.Release(&outsider);
    EXPECT_EQ(gauge->load(), 2);
    EXPECT_EQ(pool.Take(), b);  // reused
    EXPECT_EQ(gauge->load(), 3);
    pool.Release(a);
    pool.Clear();  // c and b still held: the stop drops them
    EXPECT_EQ(gauge->load(), 0);
    (void)c;
}

}  // namespace
