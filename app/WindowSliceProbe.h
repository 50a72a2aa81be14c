#pragma once
// The window thread's longest slice, for soak runs and benchmarks: a timer on the window
// thread ticks every kPeriodMs and each tick is handed here; the longest gap between two
// ticks is the longest the window thread was busy elsewhere (plus up to one period). The
// figures go to a file, replaced whole about once a second so a reader never sees half of
// it. Off unless the environment variable KYLMA_SLICE_PROBE names that file.
// Each tick may also carry the window thread's scheduler times (/proc/thread-self/schedstat):
// the longest gap of each minute then says how much of it the thread ran and how much it
// waited, runnable, for a processor; the rest it slept (on a lock, the X server's answer).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CWindowSliceProbe {
public:
    static constexpr int kPeriodMs = 10;
    static constexpr int64_t kWriteEveryUs = 1000000;

    explicit CWindowSliceProbe(std::string path) : m_path(std::move(path)) {}
    // The file KYLMA_SLICE_PROBE names; empty when unset (the probe is off).
    static std::string PathFromEnvironment();

    // A thread's times so far, microseconds; negative when unknown.
    struct THREADTIMES {
        int64_t ranUs = -1;     // on a processor
        int64_t queuedUs = -1;  // runnable, waiting for a processor
    };
    // The two first fields of a schedstat text (nanoseconds); false when it has none.
    static bool ParseSchedStat(const char* text, THREADTIMES& times);

    // One tick at nowUs (a steady clock, microseconds), with the thread's times so far.
    // Writes the file when a second has passed since it was last written.
    void Tick(int64_t nowUs, THREADTIMES times);
    void Tick(int64_t nowUs);
    // Writes the file now; false when it cannot be written (the run goes on without it).
    bool Write() const;

    // What the allocator holds (bytes), carried in the file from now on: lets a soak run tell
    // data the program keeps from pages the allocator keeps.
    void SetHeap(size_t allocated, size_t allocatorResident) {
        m_heapAllocated = allocated;
        m_heapResident = allocatorResident;
        m_haveHeap = true;
    }

    int64_t LongestUs() const { return m_longestUs; }
    // One line of JSON: ticks, the longest gap of the whole run and of every minute since
    // the first tick, in milliseconds; with the thread's times, also how long it ran and
    // waited for a processor within each minute's longest gap.
    std::string Text() const;

private:
    std::string m_path;
    int64_t m_firstUs = -1;
    int64_t m_lastUs = -1;
    THREADTIMES m_lastTimes;
    bool m_haveTimes = false;
    int64_t m_lastWriteUs = -1;
    int64_t m_longestUs = 0;
    uint64_t m_ticks = 0;
    std::vector<int64_t> m_minuteLongestUs;  // index: minutes since the first tick
    std::vector<int64_t> m_minuteLongestRanUs;     // within that gap
    std::vector<int64_t> m_minuteLongestQueuedUs;  // same
    bool m_haveHeap = false;
    size_t m_heapAllocated = 0;
    size_t m_heapResident = 0;
};
