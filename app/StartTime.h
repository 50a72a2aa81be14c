#pragma once
// The local date and time at which the process started.

// A broken-down local time; month 1-12, day 1-31.
struct KYLLOCALTIME {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Taken during static initialisation, before main() runs; read-only afterwards, so any
// thread (and the crash handler) may read it without a lock.
const KYLLOCALTIME& GetProcessStartTime();
