#include "alarms/Escalation.h"

#include <algorithm>
#include <tuple>

namespace kylalarm {

CEscalation::CEscalation(const ALARMSETTINGS& settings) : m_steps(settings.escalateSteps) {
    for (int i = 0; i < kPriorityCount; ++i) m_escalateMs[i] = settings.escalateMs[i];
}

// std::push_heap keeps the greatest first; "later" as the order makes the earliest due first,
// and the key settles a tie so two runs give the same order.
bool CEscalation::Later(const PENDING& a, const PENDING& b) {
    return std::tie(a.dueMs, a.key) > std::tie(b.dueMs, b.key);
}

void CEscalation::Push(const std::string& key, const ENTRY& entry) {
    m_heap.push_back(PENDING{entry.sinceMs + entry.stepMs * (entry.step + 1), key, entry.generation});
    std::push_heap(m_heap.begin(), m_heap.end(), Later);
}

void CEscalation::Track(const std::string& key, AlarmPriority priority, int64_t sinceMs) {
    const int p = static_cast<int>(priority);
    const int64_t stepMs = p >= 0 && p < kPriorityCount ? m_escalateMs[p] : 0;
    if (stepMs <= 0 || m_steps <= 0) {
        Stop(key);
        return;
    }
    ENTRY& e = m_entries[key];
    // The same start told again (a reload, a second desk's copy) keeps the steps already
    // taken, so no step goes out twice.
    if (e.generation != 0 && e.sinceMs == sinceMs && e.stepMs == stepMs) return;
    if (e.step > 0) --m_escalated;
    e = ENTRY{sinceMs, stepMs, 0, m_nextGeneration++};
    Push(key, e);
    Compact();
}

void CEscalation::Stop(const std::string& key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    if (it->second.step > 0) --m_escalated;
    m_entries.erase(it);
    Compact();
}

// Stopped and re-tracked alarms leave stale heap entries behind; they go when they come due,
// and all at once when they outnumber the live ones, so a busy desk's heap stays bounded.
void CEscalation::Compact() {
    if (m_heap.size() <= 2 * m_entries.size() + 64) return;
    std::vector<PENDING> live;
    live.reserve(m_entries.size());
    for (PENDING& p : m_heap) {
        auto it = m_entries.find(p.key);
        if (it != m_entries.end() && it->second.generation == p.generation) live.push_back(std::move(p));
    }
    m_heap = std::move(live);
    std::make_heap(m_heap.begin(), m_heap.end(), Later);
}

std::vector<CEscalation::STEP> CEscalation::Due(int64_t nowMs) {
    std::vector<STEP> out;
    while (!m_heap.empty() && m_heap.front().dueMs <= nowMs) {
        std::pop_heap(m_heap.begin(), m_heap.end(), Later);
        PENDING p = std::move(m_heap.back());
        m_heap.pop_back();
        auto it = m_entries.find(p.key);
        if (it == m_entries.end() || it->second.generation != p.generation) continue;
        ENTRY& e = it->second;
        if (e.step == 0) ++m_escalated;
        ++e.step;
        out.push_back(STEP{p.key, e.step, p.dueMs});
        // The next step goes back into the heap, so a clock that jumped past several steps of
        // several alarms still gets them in due order.
        if (e.step < m_steps) Push(p.key, e);
    }
    return out;
}

int CEscalation::StepOf(const std::string& key) const {
    auto it = m_entries.find(key);
    return it == m_entries.end() ? 0 : it->second.step;
}

size_t CEscalation::EscalatedCount() const { return m_escalated; }

}  // namespace kylalarm
