/*
 * Counts each observation in one bucket with relaxed atomics and no lock; Snapshot adds the
 * buckets up into running totals.
 */
#include "metrics/Histogram.h"

#include <algorithm>
#include <cmath>

CHistogram::CHistogram(std::vector<double> bounds)
    : m_bounds(std::move(bounds)), m_buckets(new std::atomic<uint64_t>[m_bounds.size() + 1]) {
    for (size_t i = 0; i <= m_bounds.size(); ++i) m_buckets[i].store(0, std::memory_order_relaxed);
}

std::vector<double> CHistogram::DefaultLatencyBounds() {
    return {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 15, 30};
}

void CHistogram::Observe(double seconds) {
    // A clock step or a bad value must not make the sum run backwards or wrap.
    if (!(seconds >= 0)) seconds = 0;
    // Finds the first bound not below the value, so bounds must ascend and are inclusive: with the
    // default ones 0.005 counts under 0.005, and 31 goes into the extra last bucket.
    const size_t i =
        static_cast<size_t>(std::lower_bound(m_bounds.begin(), m_bounds.end(), seconds) - m_bounds.begin());
    m_buckets[i].fetch_add(1, std::memory_order_relaxed);
    // The cap of 1e15 ns, or 1,000,000 seconds, keeps llround in range even for infinity.
    const double ns = std::min(seconds * 1e9, 1e15);
    m_sumNs.fetch_add(static_cast<uint64_t>(std::llround(ns)), std::memory_order_relaxed);
}

CHistogram::SNAPSHOT CHistogram::Snapshot() const {
    SNAPSHOT s;
    s.bounds = m_bounds;
    s.cumulative.resize(m_bounds.size() + 1);
    uint64_t running = 0;
    for (size_t i = 0; i <= m_bounds.size(); ++i) {
        running += m_buckets[i].load(std::memory_order_relaxed);
        s.cumulative[i] = running;
    }
    // Taken from the same loads as the buckets, so it equals the last cumulative count.
    s.count = running;
    s.sum = static_cast<double>(m_sumNs.load(std::memory_order_relaxed)) / 1e9;
    return s;
}
