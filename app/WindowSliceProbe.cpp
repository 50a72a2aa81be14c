#include "app/WindowSliceProbe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

std::string CWindowSliceProbe::PathFromEnvironment() {
    const char* v = std::getenv("KYLMA_SLICE_PROBE");
    return v ? std::string(v) : std::string();
}

void CWindowSliceProbe::Tick(int64_t nowUs) {
    ++m_ticks;
    if (m_firstUs < 0) {
        m_firstUs = m_lastUs = m_lastWriteUs = nowUs;
        return;
    }
    const int64_t gap = nowUs - m_lastUs;
    m_lastUs = nowUs;
    if (gap > m_longestUs) m_longestUs = gap;
    // The gap belongs to the minute in which it ended.
    const size_t minute = static_cast<size_t>((nowUs - m_firstUs) / 60000000);
    if (m_minuteLongestUs.size() <= minute) m_minuteLongestUs.resize(minute + 1, 0);
    if (gap > m_minuteLongestUs[minute]) m_minuteLongestUs[minute] = gap;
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
    for (size_t i = 0; i < m_minuteLongestUs.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%.1f", i ? "," : "", double(m_minuteLongestUs[i]) / 1000.0);
        text += buf;
    }
    return text + "]}\n";
}

bool CWindowSliceProbe::Write() const {
    if (m_path.empty()) return false;
    const std::string tmp = m_path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << Text();
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), m_path.c_str()) == 0;
}
