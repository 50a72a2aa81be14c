#pragma once
// Alternate signal stacks per thread. A stack overflow raises SIGSEGV on the overflowing
// stack itself; only a handler that runs on a stack of its own can then write a report, so
// every thread of the program gets one.

namespace kyl {

// Gives the calling thread its own alternate signal stack, released when the thread ends.
// Idempotent per thread; false when the memory cannot be mapped or the stack not set.
bool InstallThreadSignalStack();

}  // namespace kyl
