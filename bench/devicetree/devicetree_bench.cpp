// The device tree's model: a full rebuild of one large host, and one door going to alarm on a
// model of 200 such hosts, applied as a one-entry change set.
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

void BM_FullRebuildOneHost(benchmark::State& state) {
    CHostTreeModel model(NoText, "/nonexistent/QuorIPCamXList.ini");
    const kyl::GUID guid = AddHost(model, 0);
    const KYLDEVICELIST list = kylbench::MakeDeviceList(50, 20, 20, 20);
    model.ApplyDeviceList(guid, list);
    size_t edits = 0;
    for (auto _ : state) {
        TREEEDITS e = model.ApplyDeviceList(guid, list);
        edits = e.size();
        benchmark::DoNotOptimize(e);
    }
    state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_FullRebuildOneHost)->Unit(benchmark::kMicrosecond);

void BM_DoorAlarmOn200Hosts(benchmark::State& state) {
    CHostTreeModel model(NoText, "/nonexistent/QuorIPCamXList.ini");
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
    for (auto _ : state) {
        alarm = !alarm;
        door.dr_status = alarm ? std::vector<std::string>{"ALARM"} : std::vector<std::string>{"CLOSE"};
        TREEEDITS e = model.ApplyDeviceList(last, change);
        edits = e.size();
        benchmark::DoNotOptimize(e);
    }
    state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_DoorAlarmOn200Hosts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
