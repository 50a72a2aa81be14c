// The device tree's model: a full rebuild of one large host, and one door going to alarm on a
// model of 200 such hosts, applied as a one-entry change set.
#include <benchmark/benchmark.h>

#include <memory>

#include "devicetree/HostTreeModel.h"

namespace {

// 50 controllers x 4 doors, 20 LPR units x 2 lanes, 20 IO boxes x 8 points, 20 recorders x 8
// cameras; every door and lane shows one camera.
KYLDEVICELIST LargeList() {
    KYLDEVICELIST l;
    for (int d = 0; d < 20; ++d) {
        KYLDVRDATA dvr;
        dvr.dvr_id = d + 1;
        dvr.dvr_type = "DVR";
        dvr.address = "10.1.0." + std::to_string(d + 1);
        dvr.port = 8000;
        dvr.cmd_port = 9000;
        for (int c = 0; c < 8; ++c) dvr.camera.push_back("Cam " + std::to_string(c + 1));
        l.dvrs.push_back(dvr);
    }
    int link = 0;
    auto nextLink = [&link] {
        const KYLCAMLINK c{link % 20 + 1, (link / 20) % 8};
        ++link;
        return c;
    };
    for (int c = 0; c < 50; ++c) {
        KYLCTRLDATA ctrl;
        ctrl.ctrl_id = c + 1;
        ctrl.ctrl_status = {"CONNECTED"};
        for (int d = 0; d < 4; ++d) {
            KYLDOORDATA door;
            door.dr_id = d + 1;
            door.dr_work_mode = "CARD";
            door.dr_status = {"CLOSE"};
            door.cameras.push_back(nextLink());
            ctrl.doors.push_back(door);
        }
        l.ctrls.push_back(ctrl);
    }
    for (int u = 0; u < 20; ++u) {
        KYLLPRDATA lpr;
        lpr.lpr_id = u + 1;
        lpr.lpr_status = {"CONNECTED"};
        for (int n = 0; n < 2; ++n) {
            KYLLANEDATA lane;
            lane.land_id = n + 1;
            lane.recogCameras.push_back(nextLink());
            lpr.lanes.push_back(lane);
        }
        l.lprs.push_back(lpr);
    }
    for (int b = 0; b < 20; ++b) {
        KYLIOBOXDATA box;
        box.iobox_id = b + 1;
        box.iobox_status = {"CONNECTED"};
        for (int p = 0; p < 8; ++p) {
            KYLIODATA point;
            point.io_id = p / 2 + 1;
            point.io_type = p % 2;
            point.io_status = {"ENABLE"};
            box.points.push_back(point);
        }
        l.ioboxes.push_back(box);
    }
    return l;
}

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
    const KYLDEVICELIST list = LargeList();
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
    const KYLDEVICELIST list = LargeList();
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
