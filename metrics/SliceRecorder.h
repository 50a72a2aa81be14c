#pragma once
// The window thread's longest slice for a scrape: a timer on the window thread ticks every
// few milliseconds and hands each tick here; the gap between two ticks is how long the
// thread was busy elsewhere (plus up to one period). A scrape sees the longest gap of the
// current and the previous minute, and a gap still open counts too, so a window thread that
// hangs shows while it hangs, not only once it is back.
#include <atomic>
#include <cstdint>

class CSliceRecorder {
public:
    // Window thread only: one tick at nowUs (steady clock, microseconds).
    void Tick(int64_t nowUs);
    // Any thread: the longest gap in microseconds as seen at nowUs; 0 before two ticks.
    int64_t LongestUs(int64_t nowUs) const;
    bool Active() const { return m_lastTickUs.load(std::memory_order_relaxed) >= 0; }

private:
    static constexpr int64_t kMinuteUs = 60000000;

    // Written by the window thread only, read by a scrape.
    std::atomic<int64_t> m_lastTickUs{-1};
    std::atomic<int64_t> m_minute{0};  // the minute m_minuteLongestUs belongs to
    std::atomic<int64_t> m_minuteLongestUs{0};
    std::atomic<int64_t> m_previousLongestUs{0};  // of the minute before m_minute
};
