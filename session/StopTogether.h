#pragma once
// Stopping many host sessions at once against one deadline (the close of the console, a
// reload that drops hosts). Every session is paused and its waits are ended first; then each
// session's log-out and tear-down run on a stop thread of its own, all side by side, every
// log-out bounded by what is left of the shared deadline. At abandonAfterMs the caller stops
// waiting: a session still stopping then has its reports cut off and frees itself when its
// stop ends, on its own thread.
#include <memory>
#include <vector>

#include "session/KylMgrHost.h"

struct STOPTOGETHERLIMITS {
    int parallel = 0;             // stop threads at most; 0: one for every session
    int logoutDeadlineMs = 2000;  // from the start, for every log-out
    int abandonAfterMs = 2600;    // from the start, for the whole stop
};

struct STOPTOGETHERRESULT {
    size_t stopped = 0;    // sessions whose stop ended before the caller returned
    size_t abandoned = 0;  // sessions left to finish on their own
};

STOPTOGETHERRESULT StopTogether(std::vector<std::unique_ptr<CKylMgrHost>> sessions,
                                const STOPTOGETHERLIMITS& limits);

// Sessions some StopTogether left behind whose stop is still running.
int StopsStillRunning();
