#pragma once
// The process's memory allocator. The program and the monitor run with jemalloc, linked and
// set up by kyl_use_allocator (cmake/KylAllocator.cmake) for two thousand session threads that
// each allocate a little now and then; any other process (tests, tools) runs with glibc's,
// and these calls do what that one can.

#include <cstddef>

namespace kyl {

// "jemalloc" or "glibc"; "sanitizer" in a sanitizer build, whose allocator replaces both.
const char* AllocatorName();

// Gives the allocator's free pages back to the system. glibc keeps what its arenas once
// held, so a console that caught up with two hundred servers at once would otherwise stay
// at the size of that moment. True when the allocator took the request.
bool ReleaseFreeMemory();

// What the allocator holds, in bytes: what the process has allocated and not freed, the
// pages that hold those blocks, and what the allocator keeps resident in all (its own
// records and free pages not yet given back included). The gap between the first and the
// last is the allocator's, not the program's: a process whose resident size grows while
// `allocated` stays flat holds no more data, only emptier pages.
struct ALLOCATORFIGURES {
    size_t allocated = 0;
    size_t active = 0;
    size_t resident = 0;
};
// False when the allocator cannot say (glibc and the sanitizer's give `allocated` only, and
// true).
bool ReadAllocatorFigures(ALLOCATORFIGURES& out);

// The calling thread allocates from an arena no other thread uses, through a cache of its
// own, so its allocations never wait for an arena lock that a preempted worker holds (only
// its frees of workers' blocks still visit their arenas, in batches). Meant for the window
// thread, once, before it starts its event loop. False under glibc, which cannot.
bool UsePrivateArena();

}  // namespace kyl
