#pragma once
// The binary crash dump written next to the crash report (layout in CrashDump.md).
// Async-signal-safe: raw write/lseek calls, no heap, no stdio.
#include <csignal>
#include <cstdint>

// Instruction and stack pointer of the interrupted thread; 0 when unknown.
uintptr_t CrashInstructionPointer(const void* ucontext);
uintptr_t CrashStackPointer(const void* ucontext);

// Writes the whole dump to fd. False when a write fails (the caller deletes the file).
bool WriteCrashDump(int fd, int sig, const siginfo_t* info, const void* ucontext, int64_t crashTimeMs);
