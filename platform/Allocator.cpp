#include "platform/Allocator.h"

#include <malloc.h>

#include <cstddef>
#include <cstdint>

// jemalloc's control entry, bound weakly: null when the process runs with glibc's allocator.
extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    __attribute__((weak));

// A sanitizer build replaces malloc itself and links no jemalloc; glibc's statistics would then
// describe an arena nothing allocates from, so the figures come from the sanitizer's own.
#if defined(__SANITIZE_ADDRESS__)
#define KYL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYL_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef KYL_SANITIZER_ALLOCATOR
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" void __sanitizer_purge_allocator();
#endif

namespace kyl {

namespace {
// jemalloc's index that addresses every arena at once (MALLCTL_ARENAS_ALL).
constexpr const char* kPurgeAllArenas = "arena.4096.purge";
}  // namespace

const char* AllocatorName() {
    if (mallctl) return "jemalloc";
#ifdef KYL_SANITIZER_ALLOCATOR
    return "sanitizer";
#else
    return "glibc";
#endif
}

bool ReleaseFreeMemory() {
    if (mallctl) return mallctl(kPurgeAllArenas, nullptr, nullptr, nullptr, 0) == 0;
#ifdef KYL_SANITIZER_ALLOCATOR
    __sanitizer_purge_allocator();
#else
    ::malloc_trim(0);
#endif
    return true;
}

bool ReadAllocatorFigures(ALLOCATORFIGURES& out) {
    out = {};
#ifdef KYL_SANITIZER_ALLOCATOR
    if (!mallctl) {
        out.allocated = __sanitizer_get_current_allocated_bytes();
        return true;
    }
#endif
    if (!mallctl) {
        const struct mallinfo2 info = ::mallinfo2();
        out.allocated = info.uordblks + info.hblkhd;
        return true;
    }
    // The statistics are a snapshot taken when the epoch advances.
    uint64_t epoch = 1;
    size_t length = sizeof epoch;
    if (mallctl("epoch", &epoch, &length, &epoch, sizeof epoch) != 0) return false;
    auto read = [](const char* name, size_t& value) {
        size_t size = sizeof value;
        return mallctl(name, &value, &size, nullptr, 0) == 0;
    };
    return read("stats.allocated", out.allocated) && read("stats.active", out.active) &&
           read("stats.resident", out.resident);
}

bool UsePrivateArena() {
    if (!mallctl) return false;
    unsigned arena = 0;
    size_t length = sizeof arena;
    if (mallctl("arenas.create", &arena, &length, nullptr, 0) != 0) return false;
    if (mallctl("thread.arena", nullptr, nullptr, &arena, sizeof arena) != 0) return false;
    // The process runs without per-thread caches (two thousand of them would hold more than
    // the sessions use); this thread allocates and frees on every event, so it keeps one.
    bool cache = true;
    return mallctl("thread.tcache.enabled", nullptr, nullptr, &cache, sizeof cache) == 0;
}

}  // namespace kyl
