#pragma once
// Every figure one process serves: the host sessions' figures, the latency histograms, the
// window thread's longest slice and the alarms not yet acknowledged, and the text a scrape
// returns. Hosts are held weakly: a session that ends takes its figures with it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "metrics/Histogram.h"
#include "metrics/HostMetrics.h"
#include "metrics/SliceRecorder.h"

class CMetricsRegistry {
public:
    CMetricsRegistry();
    CMetricsRegistry(const CMetricsRegistry&) = delete;
    CMetricsRegistry& operator=(const CMetricsRegistry&) = delete;

    // The process's registry; lives until the process ends.
    static CMetricsRegistry& Instance();

    // A new host's figures, listed until the last holder lets them go.
    std::shared_ptr<CHostMetrics> AddHost();

    CHistogram& ExchangeDuration(EXCHANGECLASS cls);
    CHistogram& LogDelivery() { return m_logDelivery; }
    // Ticked by the program's window thread; served only once it ticked.
    CSliceRecorder& WindowSlices() { return m_windowSlices; }
    // Alarms not acknowledged yet, over every priority; served once set.
    void SetUnacknowledgedAlarms(int64_t count);
    void AddUnacknowledgedAlarms(int64_t count);

    // The exposition text of a scrape. Takes the host list's lock only to copy it.
    std::string Render();

    // Hosts still listed (for tests).
    size_t HostCount();

private:
    std::vector<std::shared_ptr<CHostMetrics>> LiveHosts();

    std::mutex m_hostsLock;                            // taken alone, never by a worker thread
    std::vector<std::weak_ptr<CHostMetrics>> m_hosts;  // guarded by m_hostsLock
    size_t m_pruneAt = 64;                             // guarded by m_hostsLock

    // Histograms and gauges below: any thread.
    CHistogram m_exchangeDuration[static_cast<size_t>(EXCHANGECLASS::count)];
    CHistogram m_logDelivery;
    CSliceRecorder m_windowSlices;
    std::atomic<bool> m_alarmsKnown{false};
    std::atomic<int64_t> m_unacknowledgedAlarms{0};
};
