/*
 * Collects the process's figures and writes them as exposition text when a scrape asks. A session
 * registers through AddHost and holds the returned pointer, while the registry keeps a weak one,
 * so LiveHosts lists the running sessions and drops the ended ones in the same pass. Render takes
 * that list first, then reads atomics and histogram snapshots without the list's lock, family by
 * family, into one writer. The alarm, window and memory families are left out while there is
 * nothing to tell.
 */
#include "metrics/MetricsRegistry.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "metrics/ExpositionWriter.h"

namespace {

int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident and virtual size from /proc/self/statm (pages); false when it does not read.
bool ReadStatm(uint64_t& residentBytes, uint64_t& virtualBytes) {
    // The e in the mode sets close-on-exec, so a child process started meanwhile does not inherit
    // the descriptor.
    FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f) return false;
    unsigned long long size = 0, resident = 0;
    // The first number in statm is the total size and the second the resident one, hence the order
    // here. The outputs stay untouched unless both were read.
    const bool ok = std::fscanf(f, "%llu %llu", &size, &resident) == 2;
    std::fclose(f);
    if (!ok) return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    // With 4096-byte pages, 2560 resident pages give 10485760 bytes.
    const uint64_t pageBytes = page > 0 ? static_cast<uint64_t>(page) : 4096;
    residentBytes = resident * pageBytes;
    virtualBytes = size * pageBytes;
    return true;
}

// One host as a single scrape shows it. The shared pointer keeps the figures alive until the text
// is finished, even if the session ends meanwhile, and the labels are copied once so that every
// family carries the same pair.
struct HOSTROW {
    std::shared_ptr<CHostMetrics> metrics;
    std::string name;
    std::string guid;
};

}  // namespace

CMetricsRegistry::CMetricsRegistry() = default;

CMetricsRegistry& CMetricsRegistry::Instance() {
    // Never destroyed: a session thread left behind at exit may still count.
    static CMetricsRegistry* const instance = new CMetricsRegistry();
    return *instance;
}

std::shared_ptr<CHostMetrics> CMetricsRegistry::AddHost() {
    // Built before the lock is taken, to keep the allocation outside it. The host stores a plain
    // pointer to this registry, so the registry must outlive it.
    auto host = std::make_shared<CHostMetrics>(this);
    std::lock_guard<std::mutex> lock(m_hostsLock);
    // Hosts that ended are dropped whenever the list has doubled, so a program that is never
    // scraped does not keep a record of every session it ever ran.
    if (m_hosts.size() >= m_pruneAt) {
        std::erase_if(m_hosts, [](const std::weak_ptr<CHostMetrics>& w) { return w.expired(); });
        // If 40 hosts remain, the next pass comes at 80 entries; if 10 remain, at 64. The cost of
        // a pass is thus spread over many additions.
        m_pruneAt = std::max<size_t>(64, m_hosts.size() * 2);
    }
    m_hosts.push_back(host);
    return host;
}

std::vector<std::shared_ptr<CHostMetrics>> CMetricsRegistry::LiveHosts() {
    std::vector<std::shared_ptr<CHostMetrics>> out;
    std::lock_guard<std::mutex> lock(m_hostsLock);
    out.reserve(m_hosts.size());
    // lock() decides whether the host lives and takes a share of it in one step; with expired()
    // first, the host could end in between. The predicate runs once per entry, so a live host
    // lands in out once.
    std::erase_if(m_hosts, [&out](const std::weak_ptr<CHostMetrics>& w) {
        std::shared_ptr<CHostMetrics> h = w.lock();
        if (!h) return true;
        out.push_back(std::move(h));
        return false;
    });
    return out;
}

size_t CMetricsRegistry::HostCount() { return LiveHosts().size(); }

// A class outside the enum gets slot 0, the one of EXCHANGECLASS::none, which Render does not
// write out. The caller therefore always receives a valid histogram.
CHistogram& CMetricsRegistry::ExchangeDuration(EXCHANGECLASS cls) {
    size_t i = static_cast<size_t>(cls);
    if (i >= static_cast<size_t>(EXCHANGECLASS::count)) i = 0;
    return m_exchangeDuration[i];
}

void CMetricsRegistry::SetUnacknowledgedAlarms(int64_t count) {
    m_unacknowledgedAlarms.store(count, std::memory_order_relaxed);
    m_alarmsKnown.store(true, std::memory_order_relaxed);
}

// Moves the total by count, which may be negative: 5 set and -2 added leaves 3. Being one atomic
// step, it loses no change when several threads add at once. An add before any set starts from 0.
void CMetricsRegistry::AddUnacknowledgedAlarms(int64_t count) {
    m_unacknowledgedAlarms.fetch_add(count, std::memory_order_relaxed);
    m_alarmsKnown.store(true, std::memory_order_relaxed);
}

std::string CMetricsRegistry::Render() {
    std::vector<HOSTROW> hosts;
    for (std::shared_ptr<CHostMetrics>& h : LiveHosts()) {
        HOSTROW row;
        h->GetLabels(row.name, row.guid);
        // A session that never started has no name or GUID yet: nothing to tell about it.
        if (row.guid.empty()) continue;
        row.metrics = std::move(h);
        hosts.push_back(std::move(row));
    }
    // Read once for all hosts, so their ages are measured against the same moment.
    const int64_t nowUs = SteadyUs();
    const int64_t nowMs = CHostMetrics::SteadyMs();

    CExpositionWriter w;
    auto hostLabels = [](const HOSTROW& r) {
        return CExpositionWriter::LABELS{{"host", r.name}, {"host_guid", r.guid}};
    };

    w.Family("kylmgr_hosts", "gauge", "Host sessions running.");
    w.Sample("kylmgr_hosts", {}, static_cast<uint64_t>(hosts.size()));

    w.Family("kylmgr_host_connection_state", "gauge",
             "Connection state of each host as its status client sees it: 1 for the current state.");
    for (const HOSTROW& r : hosts) {
        // Read once per host, so a change during the loop cannot show two states as current.
        const HOSTCONNSTATE current = r.metrics->ConnState();
        // Every state gets a sample, so one that was left goes to 0 instead of vanishing. The loop
        // starts after none: a host still in that state shows 0 in all seven.
        for (int s = static_cast<int>(HOSTCONNSTATE::connecting); s < static_cast<int>(HOSTCONNSTATE::count);
             ++s) {
            auto labels = hostLabels(r);
            labels.emplace_back("state", HostConnStateLabel(static_cast<HOSTCONNSTATE>(s)));
            w.Sample("kylmgr_host_connection_state", labels,
                     static_cast<uint64_t>(static_cast<int>(current) == s ? 1 : 0));
        }
    }

    w.Family("kylmgr_host_last_good_exchange_age_seconds", "gauge",
             "Seconds since the host's last good exchange; +Inf before the first.");
    for (const HOSTROW& r : hosts) {
        const int64_t last = r.metrics->LastGoodMs();
        // An exchange may finish after nowMs was taken, which makes the difference negative; it
        // then shows as 0. A difference of 12500 ms gives 12.5.
        const double age = last < 0 ? std::numeric_limits<double>::infinity()
                                    : static_cast<double>(std::max<int64_t>(0, nowMs - last)) / 1000.0;
        w.Sample("kylmgr_host_last_good_exchange_age_seconds", hostLabels(r), age);
    }

    w.Family("kylmgr_exchanges_total", "counter",
             "Exchanges with the host's web service, answered or failed.");
    for (const HOSTROW& r : hosts) w.Sample("kylmgr_exchanges_total", hostLabels(r), r.metrics->Exchanges());

    w.Family("kylmgr_exchange_failures_total", "counter",
             "Failed exchanges with the host's web service, by kind.");
    for (const HOSTROW& r : hosts) {
        // Starts after none, which is success. Kinds that never occurred are written as 0, so
        // their series exist before the first failure.
        for (int k = static_cast<int>(EXCHANGEFAILURE::timeout); k < static_cast<int>(EXCHANGEFAILURE::count);
             ++k) {
            const auto kind = static_cast<EXCHANGEFAILURE>(k);
            auto labels = hostLabels(r);
            labels.emplace_back("kind", ExchangeFailureLabel(kind));
            w.Sample("kylmgr_exchange_failures_total", labels, r.metrics->Failures(kind));
        }
    }

    w.Family("kylmgr_logs_delivered_total", "counter", "Logs delivered to the log display, by category.");
    for (const HOSTROW& r : hosts) {
        for (size_t c = 0; c < kLogCategoryCount; ++c) {
            auto labels = hostLabels(r);
            labels.emplace_back("category", LogCategoryLabel(c));
            w.Sample("kylmgr_logs_delivered_total", labels, r.metrics->Logs(c));
        }
    }

    w.Family("kylmgr_photo_backlog", "gauge", "User photos requested and not yet handed over.");
    for (const HOSTROW& r : hosts)
        w.Sample("kylmgr_photo_backlog", hostLabels(r),
                 r.metrics->PhotoBacklog().load(std::memory_order_relaxed));
    w.Family("kylmgr_plate_backlog", "gauge", "Plate images requested and not yet handed over.");
    for (const HOSTROW& r : hosts)
        w.Sample("kylmgr_plate_backlog", hostLabels(r),
                 r.metrics->PlateBacklog().load(std::memory_order_relaxed));

    w.Family("kylmgr_exchange_duration_seconds", "histogram",
             "Time from sending a request to its reply handled, by exchange class (poll: held long polls).");
    for (int c = static_cast<int>(EXCHANGECLASS::request); c < static_cast<int>(EXCHANGECLASS::count); ++c) {
        const auto cls = static_cast<EXCHANGECLASS>(c);
        w.Histogram("kylmgr_exchange_duration_seconds", {{"exchange", ExchangeClassLabel(cls)}},
                    ExchangeDuration(cls).Snapshot());
    }

    w.Family("kylmgr_log_delivery_seconds", "histogram",
             "Time from a log reply's arrival to its logs delivered, image requests queued on the way.");
    w.Histogram("kylmgr_log_delivery_seconds", {}, m_logDelivery.Snapshot());

    // Absent rather than 0 until a first value arrives, so a scrape can tell "no alarms" from "not
    // known yet".
    if (m_alarmsKnown.load(std::memory_order_relaxed)) {
        w.Family("kylmgr_unacknowledged_alarms", "gauge", "Alarm logs not acknowledged yet.");
        w.Sample("kylmgr_unacknowledged_alarms", {{"priority", "all"}},
                 m_unacknowledgedAlarms.load(std::memory_order_relaxed));
    }

    if (m_windowSlices.Active()) {
        w.Family("kylmgr_window_thread_longest_slice_seconds", "gauge",
                 "Longest time the window thread was busy between two ticks, over the current and the last "
                 "minute.");
        w.Sample("kylmgr_window_thread_longest_slice_seconds", {},
                 static_cast<double>(m_windowSlices.LongestUs(nowUs)) / 1e6);
    }

    uint64_t resident = 0, virtualSize = 0;
    // Read during the scrape itself. When the read fails, both families are left out rather than
    // shown as 0.
    if (ReadStatm(resident, virtualSize)) {
        w.Family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
        w.Sample("process_resident_memory_bytes", {}, resident);
        w.Family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
        w.Sample("process_virtual_memory_bytes", {}, virtualSize);
    }
    return w.Take();
}
