/*
 * Reads the figures of the running shift and of the last 30 days through one read-only opening of
 * the store, after emptying both outputs and the error.
 */
#include "modules/remotelog/AlarmReportData.h"

#include "alarms/AlarmReport.h"
#include "alarms/AlarmShelving.h"
#include "modules/remotelog/LogStore.h"

namespace rlmod {

bool ReadAlarmReport(const std::string& dataFolder, int64_t nowMs, const kylalarm::ALARMSETTINGS& settings,
                     kylalarm::REPORTDATA& shift, kylalarm::REPORTDATA& days30, std::string& error) {
    shift = {};
    days30 = {};
    error.clear();
    std::string path = dataFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "RemoteLog.db";
    // Read-only: the desk that owns the file keeps writing it meanwhile (WAL lets both).
    auto store = MakeSqliteLogStoreReader(path);
    STOREERROR fault;
    if (!store->Open(fault)) {
        error = "cannot read the log store " + path + ": " + fault.text;
        return false;
    }
    // 30LL keeps the product in 64 bits: 2592000000 is more than a 32-bit int holds.
    constexpr int64_t kDays30Ms = 30LL * 86400000;
    const int64_t shiftStart = kylalarm::ShiftStartMs(settings, nowMs);
    // The second read runs only if the first succeeds, so after a failure shift may be filled and
    // days30 not.
    if (!store->ReportData(shiftStart, nowMs, nowMs, settings.standingMs, shift) ||
        !store->ReportData(nowMs - kDays30Ms, nowMs, nowMs, settings.standingMs, days30)) {
        error = "cannot read the alarm figures of " + path;
        return false;
    }
    return true;
}

}  // namespace rlmod
