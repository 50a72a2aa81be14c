#pragma once
// kylmgr-monitor --alarm-report: the last shift's and the last 30 days' alarm figures of a data
// folder's log store, read beside any desk that has the store open. No session is started.
#include <cstdint>
#include <string>

// The report at nowMs (text, or JSON when json) in out and true; false with a message for
// the operator in error when the folder holds no store or the store cannot be read.
bool MonitorAlarmReport(const std::string& dataFolder, bool json, int64_t nowMs, std::string& out,
                        std::string& error);
