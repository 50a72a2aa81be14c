// Linked like the program and the monitor (kyl_use_allocator), so it sees their allocator.
#include "platform/Allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef KYL_LINKS_JEMALLOC

extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    __attribute__((weak));

namespace {

template <typename T>
T Read(const char* name) {
    T value{};
    size_t length = sizeof value;
    EXPECT_EQ(mallctl(name, &value, &length, nullptr, 0), 0) << name;
    return value;
}

struct ThreadAllocator {
    unsigned arena = 0;
    bool cache = false;
};

ThreadAllocator ThisThread() { return {Read<unsigned>("thread.arena"), Read<bool>("thread.tcache.enabled")}; }

}  // namespace

// The settings live in a variable jemalloc finds by name before main: if the linker drops
// it, or the library, the process silently runs with defaults that hold three times the memory.
TEST(Allocator, TheExecutableRunsWithItsSettings) {
    ASSERT_STREQ(kyl::AllocatorName(), "jemalloc");
    EXPECT_FALSE(Read<bool>("opt.tcache"));
    EXPECT_EQ(Read<ssize_t>("opt.dirty_decay_ms"), -1);
    EXPECT_EQ(Read<ssize_t>("opt.muzzy_decay_ms"), -1);
}

TEST(Allocator, PrivateArenaIsThisThreadsAlone) {
    ThreadAllocator before, after, neighbour;
    bool taken = false;
    std::thread window([&] {
        before = ThisThread();
        taken = kyl::UsePrivateArena();
        after = ThisThread();
        // Memory from the private arena is ordinary memory for every other thread.
        std::vector<std::string> keep(1000, std::string(200, 'x'));
        std::thread([&] { keep.clear(); }).join();
    });
    window.join();
    std::thread([&] { neighbour = ThisThread(); }).join();

    ASSERT_TRUE(taken);
    EXPECT_FALSE(before.cache);
    EXPECT_TRUE(after.cache);
    EXPECT_NE(after.arena, before.arena);
    EXPECT_NE(neighbour.arena, after.arena);
    EXPECT_FALSE(neighbour.cache);
}

TEST(Allocator, ReleaseFreeMemoryLeavesNoDirtyPages) {
    std::vector<void*> blocks;
    for (int i = 0; i < 512; ++i) blocks.push_back(std::malloc(64 * 1024));
    for (void* b : blocks) std::free(b);

    ASSERT_TRUE(kyl::ReleaseFreeMemory());
    uint64_t epoch = 1;
    ASSERT_EQ(mallctl("epoch", nullptr, nullptr, &epoch, sizeof epoch), 0);
    EXPECT_EQ(Read<size_t>("stats.arenas.4096.pdirty"), 0u);
}

#else

// Without jemalloc (a sanitizer build) the process runs with an allocator that has no arena a
// thread could take for itself.
TEST(Allocator, WithoutJemallocNoPrivateArena) {
    EXPECT_STREQ(kyl::AllocatorName(), KYL_ALLOCATOR_NAME);
    EXPECT_FALSE(kyl::UsePrivateArena());
    EXPECT_TRUE(kyl::ReleaseFreeMemory());
}

#endif

// The figures follow what the process holds: a block kept shows in `allocated` (and in the
// pages under it), and is gone from it once freed.
TEST(Allocator, FiguresFollowWhatIsHeld) {
    constexpr size_t kBlock = 16u << 20;
    kyl::ALLOCATORFIGURES before, held, after;
    ASSERT_TRUE(kyl::ReadAllocatorFigures(before));
    char* block = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < kBlock; i += 4096) block[i] = 1;
    ASSERT_TRUE(kyl::ReadAllocatorFigures(held));
    std::free(block);
    ASSERT_TRUE(kyl::ReadAllocatorFigures(after));
    EXPECT_GE(held.allocated, before.allocated + kBlock);
    EXPECT_LT(after.allocated, held.allocated - kBlock / 2);
    if (std::string(kyl::AllocatorName()) == "jemalloc") {
        EXPECT_GE(held.active, held.allocated);
        EXPECT_GE(held.resident, held.active);
    }
}
