/*
 * Tracks the longest gap between ticks in relaxed atomics, so neither the ticking thread nor a
 * reader takes a lock. Tick first moves the stored minute forward and then records the gap;
 * LongestUs picks the minutes that still count and adds the gap still open.
 */
#include "metrics/SliceRecorder.h"

#include <algorithm>

void CSliceRecorder::Tick(int64_t nowUs) {
    const int64_t last = m_lastTickUs.load(std::memory_order_relaxed);
    m_lastTickUs.store(nowUs, std::memory_order_relaxed);
    if (last < 0) {
        m_minute.store(nowUs / kMinuteUs, std::memory_order_relaxed);
        return;
    }
    const int64_t gap = std::max<int64_t>(0, nowUs - last);
    // The gap belongs to the minute in which it ended.
    const int64_t minute = nowUs / kMinuteUs;
    const int64_t current = m_minute.load(std::memory_order_relaxed);
    // Going from minute 7 to 8 keeps minute 7's longest as the previous one; a jump from 7 to 9
    // stores 0, because no gap ended in minute 8.
    if (minute != current) {
        m_previousLongestUs.store(
            minute == current + 1 ? m_minuteLongestUs.load(std::memory_order_relaxed) : 0,
            std::memory_order_relaxed);
        m_minuteLongestUs.store(0, std::memory_order_relaxed);
        m_minute.store(minute, std::memory_order_relaxed);
    }
    if (gap > m_minuteLongestUs.load(std::memory_order_relaxed))
        m_minuteLongestUs.store(gap, std::memory_order_relaxed);
}

int64_t CSliceRecorder::LongestUs(int64_t nowUs) const {
    const int64_t last = m_lastTickUs.load(std::memory_order_relaxed);
    if (last < 0) return 0;
    const int64_t age = nowUs / kMinuteUs - m_minute.load(std::memory_order_relaxed);
    int64_t longest = 0;
    // With no tick yet this minute the stored minute lags. From an age of 2 on, both values are
    // too old and the open gap alone is reported.
    if (age <= 0)
        longest = std::max(m_minuteLongestUs.load(std::memory_order_relaxed),
                           m_previousLongestUs.load(std::memory_order_relaxed));
    else if (age == 1)
        longest = m_minuteLongestUs.load(std::memory_order_relaxed);
    return std::max(longest, nowUs - last);
}
