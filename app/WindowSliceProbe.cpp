/*
 * Measures how long the window thread stays away from its timer and reports it as one line of
 * JSON. Tick compares each call with the one before, keeps the longest gap of the run and of each
 * minute, and calls Write once enough time has passed. The optional thread times are running
 * totals, so Tick works with their differences. Nothing here takes a lock, so Tick, SetHeap and
 * Text belong on one thread.
 */
#include "app/WindowSliceProbe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

std::string CWindowSliceProbe::PathFromEnvironment() {
    const char* v = std::getenv("KYLMA_SLICE_PROBE");
    return v ? std::string(v) : std::string();
}

// strtoll leaves end at its start when it finds no digits, which is how a missing field is told
// from a zero. times is written only after both fields have passed; 2500999 ns becomes 2500 us.
bool CWindowSliceProbe::ParseSchedStat(const char* text, THREADTIMES& times) {
    char* end = nullptr;
    const long long ranNs = std::strtoll(text, &end, 10);
    if (end == text) return false;
    const char* next = end;
    const long long queuedNs = std::strtoll(next, &end, 10);
    if (end == next || ranNs < 0 || queuedNs < 0) return false;
    times.ranUs = ranNs / 1000;
    times.queuedUs = queuedNs / 1000;
    return true;
}

void CWindowSliceProbe::Tick(int64_t nowUs) { Tick(nowUs, THREADTIMES{}); }

void CWindowSliceProbe::Tick(int64_t nowUs, THREADTIMES times) {
    ++m_ticks;
    const bool known = times.ranUs >= 0 && times.queuedUs >= 0 && m_lastTimes.ranUs >= 0 && m_lastTimes.queuedUs >= 0;
    const THREADTIMES inGap = known ? THREADTIMES{times.ranUs - m_lastTimes.ranUs, times.queuedUs - m_lastTimes.queuedUs}
                                    : THREADTIMES{0, 0};
    m_lastTimes = times;
    // The first tick has nothing to be compared with: it only sets the origin of the minutes and
    // of the write interval.
    if (m_firstUs < 0) {
        m_firstUs = m_lastUs = m_lastWriteUs = nowUs;
        return;
    }
    const int64_t gap = nowUs - m_lastUs;
    m_lastUs = nowUs;
    if (gap > m_longestUs) m_longestUs = gap;
    // The gap belongs to the minute in which it ended.
    const size_t minute = static_cast<size_t>((nowUs - m_firstUs) / 60000000);
    // A gap can jump over whole minutes: a first tick at 0 and the next at 130 s give minute 2,
    // and minutes 0 and 1 are filled with 0. The three lists grow together because one index
    // serves them.
    if (m_minuteLongestUs.size() <= minute) {
        m_minuteLongestUs.resize(minute + 1, 0);
        m_minuteLongestRanUs.resize(minute + 1, 0);
        m_minuteLongestQueuedUs.resize(minute + 1, 0);
    }
    if (gap > m_minuteLongestUs[minute]) {
        m_minuteLongestUs[minute] = gap;
        m_minuteLongestRanUs[minute] = inGap.ranUs;
        m_minuteLongestQueuedUs[minute] = inGap.queuedUs;
    }
    if (known) m_haveTimes = true;
    if (nowUs - m_lastWriteUs >= kWriteEveryUs) {
        m_lastWriteUs = nowUs;
        Write();
    }
}

std::string CWindowSliceProbe::Text() const {
    char buf[64];
    std::string text = "{\"period_ms\":" + std::to_string(kPeriodMs) + ",\"ticks\":" + std::to_string(m_ticks);
    std::snprintf(buf, sizeof buf, ",\"longest_ms\":%.1f,\"minute_longest_ms\":[", double(m_longestUs) / 1000.0);
    text += buf;
    auto list = [&](const std::vector<int64_t>& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%s%.1f", i ? "," : "", double(values[i]) / 1000.0);
            text += buf;
        }
        text += "]";
    };
    list(m_minuteLongestUs);
    if (m_haveTimes) {
        text += ",\"minute_longest_ran_ms\":[";
        list(m_minuteLongestRanUs);
        text += ",\"minute_longest_queued_ms\":[";
        list(m_minuteLongestQueuedUs);
    }
    if (m_haveHeap)
        text += ",\"allocated_bytes\":" + std::to_string(m_heapAllocated) +
                ",\"allocator_resident_bytes\":" + std::to_string(m_heapResident);
    return text + "}\n";
}

bool CWindowSliceProbe::Write() const {
    if (m_path.empty()) return false;
    const std::string tmp = m_path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << Text();
        // The flush brings a failed open or write to light before the rename, so the previous file
        // then stays in place.
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), m_path.c_str()) == 0;
}
