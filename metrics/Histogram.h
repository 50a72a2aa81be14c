#pragma once
// A latency histogram with fixed bucket bounds in seconds. Observe is a few relaxed atomic
// adds, so any thread may call it on its hot path; a reader takes a snapshot that is
// consistent with itself (the count is the sum of its buckets) without stopping writers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CHistogram {
public:
    // Upper bounds, ascending; the +Inf bucket is added.
    explicit CHistogram(std::vector<double> bounds);
    // The default latency bounds.
    CHistogram() : CHistogram(DefaultLatencyBounds()) {}

    CHistogram(const CHistogram&) = delete;
    CHistogram& operator=(const CHistogram&) = delete;

    void Observe(double seconds);

    struct SNAPSHOT {
        std::vector<double> bounds;        // without +Inf
        std::vector<uint64_t> cumulative;  // one per bound, then +Inf
        uint64_t count = 0;                // the +Inf bucket
        double sum = 0;                    // seconds
    };
    SNAPSHOT Snapshot() const;

    // 1 ms to 30 s: short requests on loopback, held polls of 10 s plus their grace.
    static std::vector<double> DefaultLatencyBounds();

private:
    const std::vector<double> m_bounds;
    std::unique_ptr<std::atomic<uint64_t>[]> m_buckets;  // any thread; per bucket, not cumulative
    std::atomic<uint64_t> m_sumNs{0};                    // any thread
};
