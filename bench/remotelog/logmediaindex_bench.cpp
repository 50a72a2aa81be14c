// The snapshot index the adapter feeds as logs go to the list: the cost of one log fed on the
// adapter's thread (to a place already held, and to a new place once the index is full, which
// pushes the place fed least recently out), of the snapshot window's look-ups on the window
// thread, and the heap the index holds when every bound is reached.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "remotelog/LogMediaIndex.h"

namespace {

kyl::GUID Host(uint32_t n) {
    kyl::GUID g{};
    g.Data1 = n;
    return g;
}

KYLLOGLIST OneLog(int host, int door, int id) {
    KYLLOGLIST l;
    KYLACCESSLOG a;
    a.log_id = id;
    a.log_controller_id = door / 16;
    a.log_door_id = door % 16;
    a.log_door = "Door " + std::to_string(door % 16) + " of controller " + std::to_string(door / 16);
    a.log_msg = "Access granted";
    a.log_time = "20270103080000";
    a.log_snapshot1 = "s" + std::to_string(host) + "_acc_" + std::to_string(id) + "_1.jpg";
    a.log_playback1 = "StartTime=20270103075955&EndTime=20270103080010&UTC=20270103070000&DvrID=1&DvrCamID=" +
                      std::to_string(id % 8);
    l.access.push_back(std::move(a));
    return l;
}

// 200 servers of 32 doors each, fed until every bound holds: 6,400 places asked for.
void Fill(CLogMediaIndex& index, int& id) {
    for (int round = 0; round < 4; ++round)
        for (int h = 0; h < 200; ++h)
            for (int d = 0; d < 32; ++d)
                index.Remember(Host(uint32_t(h)), "Site " + std::to_string(h), OneLog(h, d, ++id));
}

void BM_RememberToAHeldPlace(benchmark::State& state) {
    CLogMediaIndex index;
    int id = 0;
    Fill(index, id);
    for (auto _ : state) index.Remember(Host(199), "Site 199", OneLog(199, 31, ++id));
}
BENCHMARK(BM_RememberToAHeldPlace);

void BM_RememberToANewPlaceWhenFull(benchmark::State& state) {
    CLogMediaIndex index;
    int id = 0;
    Fill(index, id);
    int door = 0;
    for (auto _ : state) index.Remember(Host(500), "Site 500", OneLog(500, ++door, ++id));
}
BENCHMARK(BM_RememberToANewPlaceWhenFull);

void BM_CaptionAndBothNeighbours(benchmark::State& state) {
    CLogMediaIndex index;
    int id = 0;
    Fill(index, id);
    const std::string ref = OneLog(199, 31, id).access[0].log_snapshot1;
    LOGMEDIA m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.Find(Host(199), ref, m));
        benchmark::DoNotOptimize(index.Neighbour(Host(199), ref, -1));
        benchmark::DoNotOptimize(index.Neighbour(Host(199), ref, 1));
    }
}
BENCHMARK(BM_CaptionAndBothNeighbours);

void BM_HeapHeldWhenFull(benchmark::State& state) {
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto index = std::make_unique<CLogMediaIndex>();
        int id = 0;
        Fill(*index, id);  // every place held
        // Then 320 doors of 64 snapshots each: every snapshot held.
        for (int d = 0; d < 320; ++d)
            for (int i = 0; i < 64; ++i) index->Remember(Host(7), "Site 7", OneLog(7, d, ++id));
        state.counters["heap_MiB"] = double(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        state.counters["snapshots"] = double(index->SnapshotCount());
        state.counters["places"] = double(index->PlaceCount());
    }
}
BENCHMARK(BM_HeapHeldWhenFull)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
