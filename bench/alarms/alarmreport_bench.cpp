// ComputeReport over 30 days of 10-minute buckets for 200 servers with 50 doors each, the
// report's text and JSON, and the flood meter fed a busy site's raises and clears.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "alarms/AlarmReport.h"
#include "alarms/FloodMeter.h"

using namespace kylalarm;

namespace {

constexpr int64_t kPeriodMs = 600000;
constexpr int64_t kDayMs = 86400000;
constexpr int kServers = 200, kDoors = 50;

// Builds the same input on every run, since the seed is fixed: 30 × 144 = 4,320 buckets and 200 ×
// 50 = 10,000 sources.
REPORTDATA ThirtyDays() {
    REPORTDATA d;
    d.toMs = 1798866000000LL;  // a multiple of 10 minutes
    d.fromMs = d.toMs - 30 * kDayMs;
    uint32_t seed = 12345;
    // The comma operator advances the seed, wrapping at 32 bits, then returns bits 8 to 23 of it:
    // 0 to 65535.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int64_t t = d.fromMs; t < d.toMs; t += kPeriodMs) d.per10Min.emplace_back(t, next() % 40);
    for (int s = 0; s < kServers; ++s)
        for (int door = 0; door < kDoors; ++door)
            d.sources.push_back({"host" + std::to_string(s) + "/1/" + std::to_string(door),
                                 "Door " + std::to_string(door), "Server " + std::to_string(s),
                                 static_cast<int64_t>(next() % 500)});
    for (int b = 0; b < kAckBuckets; ++b) d.ackHistogram[static_cast<size_t>(b)] = next() % 2000;
    // Each start lies 0 to 19 whole days after fromMs, so every standing alarm is at least 11 days
    // old at toMs.
    for (int i = 0; i < 200; ++i)
        d.standing.push_back({"Server " + std::to_string(i), "Door 1", "Door Held Open",
                              d.fromMs + static_cast<int64_t>(next() % 20) * kDayMs});
    // 40 entries over 20 names: each operator comes up twice, as i = 3 and i = 23 both give
    // operator3.
    for (int i = 0; i < 40; ++i) d.shelving.push_back({"operator" + std::to_string(i % 20), 3, 3600000});
    return d;
}

void BM_ComputeReport30Days(benchmark::State& state) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const ALARMSETTINGS settings;
    // Built before the loop, so the timing covers ComputeReport alone.
    const REPORTDATA data = ThirtyDays();
    for (auto _ : state) {
        ALARMREPORT r = ComputeReport(settings, data);
        benchmark::DoNotOptimize(r.total);
    }
    state.counters["sources"] = static_cast<double>(data.sources.size());
    state.counters["buckets"] = static_cast<double>(data.per10Min.size());
}
BENCHMARK(BM_ComputeReport30Days)->Unit(benchmark::kMillisecond);

void BM_ReportTextAndJson(benchmark::State& state) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const ALARMSETTINGS settings;
    // Computed once, outside the timing; the same report then serves as both arguments of each
    // call.
    const ALARMREPORT r = ComputeReport(settings, ThirtyDays());
    for (auto _ : state) {
        std::string text = ReportText(r, r);
        std::string json = ReportJson(r, r);
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_ReportTextAndJson)->Unit(benchmark::kMicrosecond);

// One raise and one clear of 10,000 doors in turn, 50 ms apart: a flood that never ends.
void BM_FloodMeterRaiseClear(benchmark::State& state) {
    const ALARMSETTINGS settings;
    // One meter lives through all iterations, so what it keeps from earlier events is part of the
    // cost measured.
    CFloodMeter meter(settings);
    std::vector<std::string> keys;
    // The 10,000 keys are made up front to keep string building out of the timing.
    for (int i = 0; i < kServers * kDoors; ++i) keys.push_back("host/1/" + std::to_string(i));
    int64_t ms = 0;
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps, so a door is raised again after 10,000 × 50 ms = 500 s of the simulated
        // clock ms.
        const std::string& key = keys[i++ % keys.size()];
        meter.Raised(key, key, ms);
        meter.Cleared(key, ms + 10);
        ms += 50;
    }
    // Read after the last iteration: what the meter still holds then, not a per-iteration figure.
    state.counters["sources_kept"] = static_cast<double>(meter.SourcesKept());
    state.counters["events_kept"] = static_cast<double>(meter.EventsKept());
}
BENCHMARK(BM_FloodMeterRaiseClear);

}  // namespace

BENCHMARK_MAIN();
