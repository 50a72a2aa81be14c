/*
 * Copies one host's connection data whole in and out under csData, so callers work on a copy
 * without holding the lock.
 */
#include "webclient/KylHostData.h"

#include "metrics/MetricsRegistry.h"

// Member initialisers apply again, so Timeouts also falls back to its defaults.
void KYLHOSTCONNINFO::Reset() { *this = KYLHOSTCONNINFO(); }

KYLHOSTDATA::KYLHOSTDATA() : Metrics(CMetricsRegistry::Instance().AddHost()) { Reset(); }

KYLHOSTDATA::~KYLHOSTDATA() { Reset(); }

void KYLHOSTDATA::Reset() {
    {
        std::lock_guard<std::recursive_mutex> lock(csData);
        ConnInfo.Reset();
    }
    ClearDeviceList(DevList);
    // The array has no initialiser; the constructor's Reset gives it its first values.
    for (int32_t& id : LastLogID) id = -1;
}

KYLHOSTCONNINFO KYLHOSTDATA::CopyConnInfo() {
    std::lock_guard<std::recursive_mutex> lock(csData);
    return ConnInfo;
}

void KYLHOSTDATA::SetConnInfo(const KYLHOSTCONNINFO& info) {
    {
        std::lock_guard<std::recursive_mutex> lock(csData);
        ConnInfo = info;
    }
    // Outside csData: a scrape reading the labels must never hold up a thread waiting for it.
    Metrics->SetLabels(info.HostName, kyl::GuidToString(info.HostGUID));
}
