// The device tree's model: a full rebuild of one large host, and one door going to alarm on a
// model of 200 such hosts, applied as a one-entry change set; each also with the status alarm
// records built and handed to a sink, as the main window's model does.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/devicetree/DeviceListMaker.h"
#include "devicetree/HostTreeModel.h"

namespace {

std::string NoText(const std::string&) { return {}; }

kyl::GUID AddHost(CHostTreeModel& model, int n) {
    auto host = std::make_unique<KYLHOSTINFO>();
    host->guid = kyl::NewGuid();
    host->HostName = "Host " + std::to_string(n);
    const kyl::GUID guid = host->guid;
    model.AddHost(std::move(host));
    return guid;
}

// Counts the records the main window would queue to the log list.
void CountAlarms(CHostTreeModel& model, size_t& records) {
    model.SetStatusAlarmSink([&records](std::vector<remotelog::STATUSALARM> a) { records += a.size(); });
}

void FullRebuildOneHost(benchmark::State& state, bool alarms) {
    CHostTreeModel model(NoText, "/nonexistent/QuorIPCamXList.ini");
    size_t records = 0;
    if (alarms) CountAlarms(model, records);
    const kyl::GUID guid = AddHost(model, 0);
    const KYLDEVICELIST list = kylbench::MakeDeviceList(50, 20, 20, 20);
    model.ApplyDeviceList(guid, list);
    size_t edits = 0;
    records = 0;
    for (auto _ : state) {
        TREEEDITS e = model.ApplyDeviceList(guid, list);
        edits = e.size();
        benchmark::DoNotOptimize(e);
    }
    state.counters["edits"] = static_cast<double>(edits);
    state.counters["alarm records"] = benchmark::Counter(double(records), benchmark::Counter::kAvgIterations);
}
void BM_FullRebuildOneHost(benchmark::State& state) { FullRebuildOneHost(state, false); }
BENCHMARK(BM_FullRebuildOneHost)->Unit(benchmark::kMicrosecond);
// Every door's record on the rebuilt list (200 doors).
void BM_FullRebuildOneHostWithAlarms(benchmark::State& state) { FullRebuildOneHost(state, true); }
BENCHMARK(BM_FullRebuildOneHostWithAlarms)->Unit(benchmark::kMicrosecond);

void DoorAlarmOn200Hosts(benchmark::State& state, bool alarms) {
    CHostTreeModel model(NoText, "/nonexistent/QuorIPCamXList.ini");
    size_t records = 0;
    if (alarms) CountAlarms(model, records);
    const KYLDEVICELIST list = kylbench::MakeDeviceList(50, 20, 20, 20);
    kyl::GUID last;
    for (int h = 0; h < 200; ++h) {
        last = AddHost(model, h);
        model.ApplyDeviceList(last, list);
    }
    // The last host added: its look-up walks the whole host list.
    KYLDEVICELIST change = list;
    change.fullList = false;
    change.changes = {{KYLDEVKIND::door, 25, 3, -1}};
    KYLDOORDATA& door = change.ctrls[24].doors[2];
    bool alarm = false;
    size_t edits = 0;
    records = 0;
    for (auto _ : state) {
        alarm = !alarm;
        door.dr_status = alarm ? std::vector<std::string>{"ALARM"} : std::vector<std::string>{"CLOSE"};
        TREEEDITS e = model.ApplyDeviceList(last, change);
        edits = e.size();
        benchmark::DoNotOptimize(e);
    }
    state.counters["edits"] = static_cast<double>(edits);
    state.counters["alarm records"] = benchmark::Counter(double(records), benchmark::Counter::kAvgIterations);
}
void BM_DoorAlarmOn200Hosts(benchmark::State& state) { DoorAlarmOn200Hosts(state, false); }
BENCHMARK(BM_DoorAlarmOn200Hosts)->Unit(benchmark::kMicrosecond);
// The changed door's one record.
void BM_DoorAlarmOn200HostsWithAlarms(benchmark::State& state) { DoorAlarmOn200Hosts(state, true); }
BENCHMARK(BM_DoorAlarmOn200HostsWithAlarms)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
