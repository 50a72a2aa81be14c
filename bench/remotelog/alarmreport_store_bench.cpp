// The alarm report read from a desk's store: a store file filled through the store's own Apply
// with 30 days of a 200-server site (50 alarms per server a day over 20 doors each, every tenth a
// door flag that returns to normal, 99.5 % acknowledged after a few seconds to an hour, a few
// shelvings a day), then the report as the monitor makes it: the file opened read-only, the
// figures of the running shift and of 30 days, and ComputeReport of both. A driver: it prints
// the fill rate, the file size and the median of each step over the runs.
//
//   alarmreport_store_bench [store file] [runs] [reuse]   ("reuse": read a file an earlier run filled)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "alarms/AlarmReport.h"
#include "alarms/AlarmSettings.h"
#include "alarms/AlarmShelving.h"
#include "modules/remotelog/AlarmReportData.h"
#include "modules/remotelog/LogStore.h"

using namespace rlmod;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kServers = 200, kDoors = 20, kAlarmsPerServerDay = 50, kDays = 30;
constexpr int64_t kDayMs = 86400000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

kyl::GUID HostOf(int server) {
    kyl::GUID g;
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", 0x51000000 + server, server);
    kyl::GuidFromString(text, g);
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path =
        argc > 1 ? argv[1] : "/tmp/kyl-alarmreport-bench-" + std::to_string(::getpid()) + ".db";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const bool reuse = argc > 3 && std::string(argv[3]) == "reuse" && std::filesystem::exists(path);
    if (!reuse)
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);

    const int64_t nowMs = 1798866000000LL + 5 * 3600000;  // "now": 11:00 local, five hours into a shift
    const int64_t startMs = nowMs - kDays * kDayMs;
    const int64_t alarms = int64_t(kServers) * kAlarmsPerServerDay * kDays;
    const int64_t stepMs = kDays * kDayMs / alarms;  // one alarm every stepMs across the site

    STOREERROR error;
    if (!reuse) {
        auto store = MakeSqliteLogStore(path);
        if (!store->Open(error)) {
            std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), error.text.c_str());
            return 1;
        }
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
        const std::string user = "AAAAAAAA-0000-0000-0000-000000000001";
        std::vector<STOREOP> batch;
        // Acknowledgements land in a later batch than their alarm, as at a desk.
        std::vector<std::pair<int64_t, OPACK>> pendingAcks;
        int64_t ops = 0;
        const auto fillStart = Clock::now();
        auto flush = [&] {
            if (!store->Apply(batch, error)) {
                std::fprintf(stderr, "Apply failed: %s\n", error.text.c_str());
                std::exit(1);
            }
            ops += int64_t(batch.size());
            batch.clear();
        };
        for (int64_t i = 0; i < alarms; ++i) {
            const int64_t t = startMs + i * stepMs;
            const int server = int(next() % kServers), door = int(next() % kDoors);
            LOGROW r;
            r.rowId = i + 1;
            r.host = HostOf(server);
            r.receivedMs = t;
            r.server = "Server " + std::to_string(server);
            r.deviceId = 1 + door / 5;
            r.pointId = 1 + door % 5;
            r.place = "Controller " + std::to_string(r.deviceId) + " / Door " + std::to_string(r.pointId);
            r.time = "2026-12-01 10:00:00";
            r.alarm = true;
            r.ack = AckState::unacknowledged;
            if (i % 10 == 9) {
                remotelog::STATUSALARM a;
                a.kind = remotelog::StatusAlarmKind::door;
                a.host = r.host;
                a.server = r.server;
                a.deviceId = r.deviceId;
                a.pointId = r.pointId;
                a.point = r.place;
                r = StatusAlarmRow(a, 1 + int(next() % 7), t);
                r.rowId = i + 1;
            } else {
                r.category = Category::alarm;
                r.logId = int32_t(i);
                r.code = 2000 + int32_t(next() % 6);
                r.message = "Door Forced Open";
            }
            const std::string key = RowKey(r);
            batch.push_back(OPUPSERT{r});
            if (r.category == Category::status) batch.push_back(OPREACTIVATE{key});
            // 99.5 % acknowledged: four in five within a minute, the rest within the hour.
            if (next() % 1000 >= 5) {
                const int64_t delay =
                    next() % 5 != 0 ? 3000 + int64_t(next() % 57000) : 60000 + int64_t(next() % 3540000);
                pendingAcks.push_back(
                    {t + delay, OPACK{key, user, t + delay, next() % 20 == 0 ? "checked" : ""}});
            }
            if (r.category == Category::status) batch.push_back(OPRETURNED{key});
            if (i % 2000 == 1000) batch.push_back(OPSHELVE{key, user, t + 1000, t + 3600000, "maintenance"});
            // A batch per 10 minutes of the site's time, as the writer gathers them.
            if ((i + 1) % (600000 / stepMs) == 0) {
                std::vector<std::pair<int64_t, OPACK>> later;
                for (auto& [due, ack] : pendingAcks)
                    if (due <= t)
                        batch.push_back(std::move(ack));
                    else
                        later.push_back({due, std::move(ack)});
                pendingAcks.swap(later);
                flush();
            }
        }
        for (auto& [due, ack] : pendingAcks) batch.push_back(std::move(ack));
        flush();
        const double fillMs = Ms(Clock::now() - fillStart);
        store.reset();
        const auto size =
            std::filesystem::file_size(path) +
            (std::filesystem::exists(path + "-wal") ? std::filesystem::file_size(path + "-wal") : 0);
        std::printf("filled %lld alarms (%lld operations) in %.1f s: %.0f operations/s; file %.1f MB\n",
                    (long long)alarms, (long long)ops, fillMs / 1000, ops / (fillMs / 1000),
                    double(size) / 1e6);
    }

    kylalarm::ALARMSETTINGS settings;
    std::vector<double> open, days30, shift, compute, whole;
    kylalarm::ALARMREPORT r30, rShift;
    for (int run = 0; run < runs; ++run) {
        const auto t0 = Clock::now();
        auto reader = MakeSqliteLogStoreReader(path);
        if (!reader->Open(error)) {
            std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.text.c_str());
            return 1;
        }
        const auto t1 = Clock::now();
        kylalarm::REPORTDATA d30, dShift;
        reader->ReportData(nowMs - kDays * kDayMs, nowMs, nowMs, settings.standingMs, d30);
        const auto t2 = Clock::now();
        reader->ReportData(kylalarm::ShiftStartMs(settings, nowMs), nowMs, nowMs, settings.standingMs,
                           dShift);
        const auto t3 = Clock::now();
        r30 = kylalarm::ComputeReport(settings, d30);
        rShift = kylalarm::ComputeReport(settings, dShift);
        const auto t4 = Clock::now();
        open.push_back(Ms(t1 - t0));
        days30.push_back(Ms(t2 - t1));
        shift.push_back(Ms(t3 - t2));
        compute.push_back(Ms(t4 - t3));
        whole.push_back(Ms(t4 - t0));
    }
    // The same through the monitor's one call (reading only; the figures are computed above).
    std::vector<double> viaCall;
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    const std::string link = folder + "RemoteLog.db";
    const bool linked = std::filesystem::path(path).filename() == "RemoteLog.db";
    if (linked)
        for (int run = 0; run < runs; ++run) {
            kylalarm::REPORTDATA s, d;
            std::string why;
            const auto t0 = Clock::now();
            ReadAlarmReport(folder, nowMs, settings, s, d, why);
            viaCall.push_back(Ms(Clock::now() - t0));
        }
    std::printf(
        "report: %lld alarms in 30 days, %lld in the shift, %zu standing, %lld acknowledged (median %lld "
        "ms)\n",
        (long long)r30.total, (long long)rShift.total, r30.standing.size(), (long long)r30.ackCount,
        (long long)r30.ackMedianMs);
    std::printf(
        "median of %d runs: open %.2f ms, 30 days %.1f ms, shift %.1f ms, ComputeReport both %.2f ms, "
        "whole report %.1f ms\n",
        runs, Median(open), Median(days30), Median(shift), Median(compute), Median(whole));
    if (linked) std::printf("ReadAlarmReport (open and both periods): median %.1f ms\n", Median(viaCall));
    if (argc <= 1)
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    return 0;
}
