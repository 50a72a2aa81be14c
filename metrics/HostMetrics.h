#pragma once
// The figures of one host session, updated from the session's worker threads with relaxed
// atomic adds and stores and read by a scrape without any lock a worker takes. The labels
// (the host's name as the host list gives it, and its GUID) change only when the session
// starts or restarts.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "metrics/MetricKinds.h"

class CMetricsRegistry;

class CHostMetrics {
public:
    explicit CHostMetrics(CMetricsRegistry* registry) : m_registry(registry) {}

    CHostMetrics(const CHostMetrics&) = delete;
    CHostMetrics& operator=(const CHostMetrics&) = delete;

    // Session control thread (start, restart). Never the password or the token.
    void SetLabels(const std::string& hostName, const std::string& hostGuid);
    void GetLabels(std::string& hostName, std::string& hostGuid) const;

    void SetConnState(HOSTCONNSTATE state) {
        m_connState.store(static_cast<int>(state), std::memory_order_relaxed);
    }
    HOSTCONNSTATE ConnState() const {
        return static_cast<HOSTCONNSTATE>(m_connState.load(std::memory_order_relaxed));
    }

    // One finished exchange: counted, its duration observed in the registry's histogram of
    // its class, and when it went well, the host's last good exchange moves to now.
    void RecordExchange(EXCHANGECLASS cls, EXCHANGEFAILURE failure, double seconds);
    // Logs handed to the receiver, per category, and the seconds since their reply arrived.
    void RecordLogs(const std::array<uint64_t, kLogCategoryCount>& counts, double secondsSinceReply);

    // Steady-clock milliseconds of the last good exchange; -1 before the first.
    int64_t LastGoodMs() const { return m_lastGoodMs.load(std::memory_order_relaxed); }
    uint64_t Exchanges() const { return m_exchanges.load(std::memory_order_relaxed); }
    uint64_t Failures(EXCHANGEFAILURE kind) const;
    uint64_t Logs(size_t category) const;

    // Requests held by the image clients (taken slots), adjusted by their slot pools.
    std::atomic<int64_t>& PhotoBacklog() { return m_photoBacklog; }
    std::atomic<int64_t>& PlateBacklog() { return m_plateBacklog; }

    // The clock of LastGoodMs.
    static int64_t SteadyMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    CMetricsRegistry* const m_registry;  // outlives every host; null: no histograms

    mutable std::mutex m_labelLock;  // taken alone, never by a worker thread
    std::string m_hostName;          // guarded by m_labelLock
    std::string m_hostGuid;          // guarded by m_labelLock

    // Every atomic below: any thread.
    std::atomic<int> m_connState{static_cast<int>(HOSTCONNSTATE::none)};
    std::atomic<int64_t> m_lastGoodMs{-1};
    std::atomic<uint64_t> m_exchanges{0};
    std::array<std::atomic<uint64_t>, static_cast<size_t>(EXCHANGEFAILURE::count)> m_failures{};
    std::array<std::atomic<uint64_t>, kLogCategoryCount> m_logs{};
    std::atomic<int64_t> m_photoBacklog{0};
    std::atomic<int64_t> m_plateBacklog{0};
};
