/*
 * Keeps one host session's labels and counters. The counters are separate relaxed atomics, so two
 * figures read by one scrape can be a moment apart. The labels are strings and go through a mutex
 * instead. When a registry is present, the same calls also feed its shared histograms.
 */
#include "metrics/HostMetrics.h"

#include "metrics/MetricsRegistry.h"

void CHostMetrics::SetLabels(const std::string& hostName, const std::string& hostGuid) {
    std::lock_guard<std::mutex> lock(m_labelLock);
    m_hostName = hostName;
    m_hostGuid = hostGuid;
}

void CHostMetrics::GetLabels(std::string& hostName, std::string& hostGuid) const {
    std::lock_guard<std::mutex> lock(m_labelLock);
    hostName = m_hostName;
    hostGuid = m_hostGuid;
}

void CHostMetrics::RecordExchange(EXCHANGECLASS cls, EXCHANGEFAILURE failure, double seconds) {
    m_exchanges.fetch_add(1, std::memory_order_relaxed);
    // none means success and moves the last good time. A value past the enum's end counts as an
    // exchange but under no kind, which keeps the array index in range.
    if (failure == EXCHANGEFAILURE::none)
        m_lastGoodMs.store(SteadyMs(), std::memory_order_relaxed);
    else if (failure < EXCHANGEFAILURE::count)
        m_failures[static_cast<size_t>(failure)].fetch_add(1, std::memory_order_relaxed);
    if (m_registry && cls > EXCHANGECLASS::none && cls < EXCHANGECLASS::count)
        m_registry->ExchangeDuration(cls).Observe(seconds);
}

void CHostMetrics::RecordLogs(const std::array<uint64_t, kLogCategoryCount>& counts,
                              double secondsSinceReply) {
    uint64_t total = 0;
    for (size_t i = 0; i < kLogCategoryCount; ++i) {
        if (counts[i]) m_logs[i].fetch_add(counts[i], std::memory_order_relaxed);
        total += counts[i];
    }
    // One observation per batch, whatever its size: 3 access and 2 alarm logs add 5 to the
    // counters but one entry here.
    if (m_registry && total) m_registry->LogDelivery().Observe(secondsSinceReply);
}

uint64_t CHostMetrics::Failures(EXCHANGEFAILURE kind) const {
    return kind < EXCHANGEFAILURE::count
               ? m_failures[static_cast<size_t>(kind)].load(std::memory_order_relaxed)
               : 0;
}

uint64_t CHostMetrics::Logs(size_t category) const {
    return category < kLogCategoryCount ? m_logs[category].load(std::memory_order_relaxed) : 0;
}
