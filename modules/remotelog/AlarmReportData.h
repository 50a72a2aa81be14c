#pragma once
// The alarm report's figures read from a data folder's log store, read-only, beside a desk
// that may have it open. Plain C++ (the headless monitor's --alarm-report).
#include <cstdint>
#include <string>

namespace kylalarm {
struct ALARMSETTINGS;
struct REPORTDATA;
}  // namespace kylalarm

namespace rlmod {

// dataFolder's RemoteLog.db (with or without a trailing '/'). shift: from the start of the
// shift running at nowMs (kylalarm::ShiftStartMs) to nowMs; days30: the 30 days up to nowMs.
// False with error (the file and the reason) when the store cannot be read; a store without
// the aggregates yet (an older file) gives empty figures.
bool ReadAlarmReport(const std::string& dataFolder, int64_t nowMs, const kylalarm::ALARMSETTINGS& settings,
                     kylalarm::REPORTDATA& shift, kylalarm::REPORTDATA& days30, std::string& error);

}  // namespace rlmod
