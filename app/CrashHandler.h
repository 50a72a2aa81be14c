#pragma once
// The crash handler. SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT end in one handler that
// appends a report block to "<program folder>ErrorLog/YYYYMM.log" and writes
// "<program folder>ErrorLog/YYYYMMDD-hhmmss.dmp" (layout in CrashDump.md), then lets the
// signal end the process. Only the first crashing thread writes; any other thread that
// crashes meanwhile waits inside the handler until the process ends.
#include <cstdint>
#include <string>

#include "app/StartTime.h"

// Installs the handler and gives the calling thread an alternate signal stack. Call it
// once, early, on the main thread. programFolder (ending in "/") receives "ErrorLog/";
// empty means the program file's own folder, which is what the program uses (tests pass
// a temporary folder). Local times in the output use the UTC offset in force at this
// call, because the handler may not call localtime_r; a daylight-saving change after
// start-up shifts them by that change. False when a signal action cannot be set.
bool InstallCrashHandler(const std::string& programFolder = std::string());

// Gives the calling thread its own alternate signal stack, released when the thread ends,
// so that a stack overflow on that thread still reaches the handler. The worker threads of
// the core libraries do this themselves (platform/ThreadSignalStack.h). Idempotent per thread.
bool InstallCrashStackForThread();

// Splits seconds since 1970-01-01 00:00 (already shifted into local time) into date and
// time without any library call, as the handler must; millisecond is left 0.
void SplitLocalSeconds(int64_t localSeconds, KYLLOCALTIME& out);
