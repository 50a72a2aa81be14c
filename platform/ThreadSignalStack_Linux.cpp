/*
 * Maps a signal stack for the calling thread and registers it with sigaltstack. The thread-local
 * t_altStack owns the mapping, and its destructor disables and unmaps it at thread exit.
 */
#include "platform/ThreadSignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>

namespace {

// The crash handler formats its report on this stack; 64 KiB leaves room for its frames.
constexpr size_t kAltStackSize = 64 * 1024;

struct AltStack {
    void* mem = nullptr;
    size_t size = 0;

    ~AltStack() {
        if (!mem) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Unmapped only once disabled, as the kernel could otherwise still switch a handler onto
        // freed memory.
        if (::sigaltstack(&off, nullptr) == 0) ::munmap(mem, size);
    }
};

thread_local AltStack t_altStack;

}  // namespace

namespace kyl {

bool InstallThreadSignalStack() {
    if (t_altStack.mem) return true;
    long minSize = ::sysconf(_SC_MINSIGSTKSZ);
    size_t size = kAltStackSize;
    // Four times the system minimum wins when larger: 20000 gives 80000 bytes.
    if (minSize > 0 && static_cast<size_t>(minSize) * 4 > size) size = static_cast<size_t>(minSize) * 4;
    void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED) return false;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = size;
    ss.ss_flags = 0;
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(mem, size);
        return false;
    }
    t_altStack.mem = mem;
    t_altStack.size = size;
    return true;
}

}  // namespace kyl
