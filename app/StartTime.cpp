#include "app/StartTime.h"

#include <ctime>

namespace {

KYLLOCALTIME TakeLocalTime() {
    KYLLOCALTIME t;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    if (!localtime_r(&now.tv_sec, &tm)) return t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return t;
}

// The crash handler references GetProcessStartTime, which keeps this object file (and so
// this initialiser) in every program that can print a crash report.
const KYLLOCALTIME g_startTime = TakeLocalTime();

}  // namespace

const KYLLOCALTIME& GetProcessStartTime() { return g_startTime; }
