/*
 * Writes timestamped debug lines for the band, for alarms selected, for MQTT publishing and for
 * rows as they are painted. The row probe finds the rows in view, maps them through the filter to
 * the model and logs ids not met before. What it has met is kept in function statics, shared by
 * every list that calls it.
 */
#include "modules/remotelog/LogListProbe.h"

#include <time.h>
#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "modules/remotelog/LogTableModel.h"
#include "platform/DebugLog.h"

namespace {
// Milliseconds since the epoch with a fraction, from the wall clock, so a change of the system
// time shows in the figures.
double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}
}  // namespace

void ProbeBand(long long active, long long returned) {
    KYL_LOG("Probe band: t=%.3f active=%lld returned=%lld", NowMs(), active, returned);
}

void ProbeAlarmSelected(const char* server, int category, int logId) {
    KYL_LOG("Probe alarm selected: t=%.3f server=%s cat=%d log=%d", NowMs(), server, category, logId);
}

void ProbeMqttPublish(size_t transitions, double micros) {
    KYL_LOG("Probe mqtt publish: t=%.3f n=%zu us=%.1f", NowMs(), transitions, micros);
}

void ProbeRowsPainted(const QTableView* view, const QAbstractProxyModel* filter,
                      const CLogTableModel* model) {
    // Row ids already reported; they rise with the clock, so the oldest can be forgotten.
    static std::unordered_set<int64_t> seen;
    // Ids at or below this are skipped without a look in the set.
    static int64_t floor = 0;
    // Taken once before the loop, so all rows of one paint carry the same moment.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const double nowMs = double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    const int first = view->rowAt(0);
    if (first < 0) return;
    int last = view->rowAt(view->viewport()->height() - 1);
    // No row at the bottom edge means the rows do not fill the view; the last row of the filter
    // ends the range then.
    if (last < 0) last = filter->rowCount() - 1;
    for (int r = first; r <= last; ++r) {
        const rlmod::LOGROW* row = model->RowAt(filter->mapToSource(filter->index(r, 0)).row());
        // The insert comes last, so a missing or skipped row never enters the set.
        if (!row || row->rowId <= floor || !seen.insert(row->rowId).second) continue;
        KYL_LOG("Probe row painted: t=%.3f server=%s cat=%d log=%d", nowMs, row->server.c_str(),
                int(row->category), row->logId);
    }
    if (seen.size() > 100000) {
        // Keep the newest half.
        int64_t max = 0;
        for (int64_t id : seen) max = std::max(max, id);
        floor = max - 1;
        seen.clear();
    }
}
