#include "alarms/FloodMeter.h"

#include <algorithm>
#include <map>

namespace kylalarm {

namespace {

// Events are kept by time; a late one (a clock set back, a transition replayed) is put in
// its place, which is at or near the back.
template <typename T>
void InsertByTime(std::deque<T>& events, T event) {
    if (events.empty() || events.back().ms <= event.ms) {
        events.push_back(std::move(event));
        return;
    }
    auto at = std::upper_bound(events.begin(), events.end(), event.ms,
                               [](int64_t ms, const T& e) { return ms < e.ms; });
    events.insert(at, std::move(event));
}

}  // namespace

CFloodMeter::CFloodMeter(const ALARMSETTINGS& settings)
    : m_floodCount(settings.floodCount),
      m_floodWindowMs(settings.floodWindowMs),
      m_chatterCount(settings.chatterCount),
      m_chatterWindowMs(settings.chatterWindowMs),
      m_keepMs(std::max(settings.floodWindowMs, settings.chatterWindowMs)) {}

void CFloodMeter::Raised(const std::string& sourceKey, const std::string& sourceName, int64_t ms) {
    Prune(ms);
    SOURCE& s = m_sources[sourceKey];
    if (!sourceName.empty()) s.name = sourceName;
    ++s.raisesKept;
    // Raised again before it cleared: the cycle counts from the latest raise.
    s.openRaiseMs = ms;
    InsertByTime(m_raises, EVENT{ms, sourceKey});
}

void CFloodMeter::Cleared(const std::string& sourceKey, int64_t ms) {
    Prune(ms);
    auto it = m_sources.find(sourceKey);
    if (it == m_sources.end() || it->second.openRaiseMs < 0) return;  // a clear without a raise is no cycle
    SOURCE& s = it->second;
    const int64_t raisedMs = s.openRaiseMs;
    s.openRaiseMs = -1;
    if (raisedMs <= ms - m_keepMs) {
        Forget(it);
        return;
    }
    s.cycleRaises.push_back(raisedMs);
    InsertByTime(m_cycles, EVENT{ms, sourceKey});
}

void CFloodMeter::Prune(int64_t nowMs) {
    const int64_t horizon = nowMs - m_keepMs;
    while (!m_raises.empty() && m_raises.front().ms <= horizon) {
        auto it = m_sources.find(m_raises.front().sourceKey);
        if (it != m_sources.end()) {
            --it->second.raisesKept;
            Forget(it);
        }
        m_raises.pop_front();
    }
    // A cycle's raise is older than its clear, so a cycle whose clear has left the window has
    // left it with its raise too.
    while (!m_cycles.empty() && m_cycles.front().ms <= horizon) {
        auto it = m_sources.find(m_cycles.front().sourceKey);
        if (it != m_sources.end() && !it->second.cycleRaises.empty()) {
            it->second.cycleRaises.pop_front();
            Forget(it);
        }
        m_cycles.pop_front();
    }
}

// Drops a source nothing refers to any more, so a site's many doors do not pile up.
void CFloodMeter::Forget(std::unordered_map<std::string, SOURCE>::iterator it) {
    const SOURCE& s = it->second;
    if (s.raisesKept <= 0 && s.cycleRaises.empty() && s.openRaiseMs < 0) m_sources.erase(it);
}

// Index of the first raise inside the flood window ending at nowMs.
int CFloodMeter::CountFrom(int64_t nowMs) const {
    auto first = std::upper_bound(m_raises.begin(), m_raises.end(), nowMs - m_floodWindowMs,
                                  [](int64_t ms, const EVENT& e) { return ms < e.ms; });
    return static_cast<int>(first - m_raises.begin());
}

int CFloodMeter::RecentCount(int64_t nowMs) const {
    auto last = std::upper_bound(m_raises.begin(), m_raises.end(), nowMs,
                                 [](int64_t ms, const EVENT& e) { return ms < e.ms; });
    return static_cast<int>(last - m_raises.begin()) - CountFrom(nowMs);
}

bool CFloodMeter::InFlood(int64_t nowMs) const { return RecentCount(nowMs) > m_floodCount; }

std::vector<CFloodMeter::SOURCECOUNT> CFloodMeter::FloodBySource(int64_t nowMs) const {
    std::map<std::string, int> counts;
    for (size_t i = static_cast<size_t>(CountFrom(nowMs)); i < m_raises.size() && m_raises[i].ms <= nowMs;
         ++i)
        ++counts[m_raises[i].sourceKey];
    std::vector<SOURCECOUNT> out;
    out.reserve(counts.size());
    for (const auto& [key, count] : counts) {
        auto it = m_sources.find(key);
        out.push_back(SOURCECOUNT{key, it != m_sources.end() ? it->second.name : std::string(), count});
    }
    std::stable_sort(out.begin(), out.end(), [](const SOURCECOUNT& a, const SOURCECOUNT& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.sourceName < b.sourceName;
    });
    return out;
}

bool CFloodMeter::IsChattering(const std::string& sourceKey, int64_t nowMs) const {
    auto it = m_sources.find(sourceKey);
    if (it == m_sources.end()) return false;
    int cycles = 0;
    for (int64_t raisedMs : it->second.cycleRaises)
        if (raisedMs > nowMs - m_chatterWindowMs && raisedMs <= nowMs) ++cycles;
    return cycles >= m_chatterCount;
}

std::vector<std::string> CFloodMeter::Chattering(int64_t nowMs) const {
    std::vector<std::string> out;
    for (const auto& [key, source] : m_sources)
        if (static_cast<int>(source.cycleRaises.size()) >= m_chatterCount && IsChattering(key, nowMs))
            out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kylalarm
