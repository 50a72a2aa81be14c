/*
 * Builds the alarm report in one pass: check that the store file exists, read the settings beside
 * it, fill the shift and 30-day data with a single read, then compute each set and format both
 * together.
 */
#include "tools/monitor/MonitorReport.h"

#include <sys/stat.h>

#include "alarms/AlarmReport.h"
#include "alarms/AlarmSettings.h"
#include "modules/remotelog/AlarmReportData.h"

namespace {

// The store's file in the data folder, as the log-list module names it.
constexpr const char* kStoreFileName = "RemoteLog.db";
constexpr const char* kSettingsFileName = "KylMgrAssistant.ini";

// "data" becomes "data/", while "data/" stays as it is. An empty folder stays empty, so the file
// names appended to it resolve against the working directory rather than the root.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

bool MonitorAlarmReport(const std::string& dataFolder, bool json, int64_t nowMs, std::string& out,
                        std::string& error) {
    const std::string folder = WithSlash(dataFolder);
    const std::string storePath = folder + kStoreFileName;
    struct stat st {};
    if (::stat(storePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // A missing store is said as such: opening it would create an empty one.
        error = "no alarm store in " + folder + " (" + kStoreFileName +
                " is written by the program's log list; the monitor keeps none)";
        return false;
    }
    const kylalarm::ALARMSETTINGS settings = kylalarm::ReadAlarmSettings(folder + kSettingsFileName);
    kylalarm::REPORTDATA shift, days30;
    std::string readError;
    // The same settings go into the read and both computations, so the two periods are judged
    // alike. On failure out is left untouched.
    if (!rlmod::ReadAlarmReport(folder, nowMs, settings, shift, days30, readError)) {
        error = "the alarm store cannot be read: " + readError;
        return false;
    }
    const kylalarm::ALARMREPORT shiftReport = kylalarm::ComputeReport(settings, shift);
    const kylalarm::ALARMREPORT monthReport = kylalarm::ComputeReport(settings, days30);
    out = json ? kylalarm::ReportJson(shiftReport, monthReport)
               : kylalarm::ReportText(shiftReport, monthReport);
    // Ends a non-empty report with a newline without doubling one already there.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return true;
}
