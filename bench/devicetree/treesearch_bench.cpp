// The tree's search at 200 sites of about 50 devices each (10 controllers × 4 doors, an LPR
// unit with 2 lanes, an IO box with 8 points, a recorder with 8 cameras shown at the doors and
// lanes): what one keystroke costs the window thread (the matches in tree order and the paths
// of the rows listed under the field), and what mirroring the model's edits into the window
// thread's index costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench/devicetree/DeviceListMaker.h"
#include "devicetree/HostTreeModel.h"
#include "devicetree/TreeIndex.h"
#include "devicetree/TreeSearch.h"

namespace {

constexpr int kSites = 200;
constexpr size_t kListed = 200;  // rows the panel lists with their paths

std::string NoText(const std::string&) { return {}; }

const std::vector<TREEEDITS>& SiteEdits() {
    static std::vector<TREEEDITS> edits = [] {
        CHostTreeModel model(NoText, "/nonexistent/QuorIPCamXList.ini");
        const KYLDEVICELIST list = kylbench::MakeDeviceList(10, 1, 1, 1);
        std::vector<TREEEDITS> out;
        for (int h = 0; h < kSites; ++h) {
            auto host = std::make_unique<KYLHOSTINFO>();
            host->guid = kyl::NewGuid();
            host->HostName = "Site " + std::to_string(h);
            const kyl::GUID guid = host->guid;
            out.push_back(model.AddHost(std::move(host)));
            out.push_back(model.ApplyDeviceList(guid, list));
        }
        return out;
    }();
    return edits;
}

const CTreeIndex& Index() {
    static CTreeIndex index = [] {
        CTreeIndex i;
        for (const TREEEDITS& batch : SiteEdits())
            for (const TREEEDIT& e : batch) i.Apply(e);
        return i;
    }();
    return index;
}

void BM_SearchKeystroke200Sites(benchmark::State& state, const char* query) {
    const CTreeIndex& index = Index();
    size_t matches = 0;
    for (auto _ : state) {
        std::vector<uint64_t> found = TreeSearch_Find(index, query);
        matches = found.size();
        for (size_t i = 0; i < std::min(found.size(), kListed); ++i) {
            std::string path = TreeSearch_Path(index, found[i]);
            benchmark::DoNotOptimize(path);
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["nodes"] = static_cast<double>(index.Size());
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK_CAPTURE(BM_SearchKeystroke200Sites, first_letter_d, "d")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke200Sites, door_3, "door 3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke200Sites, site_137, "Site 137")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke200Sites, no_match, "zzz")->Unit(benchmark::kMicrosecond);

void BM_IndexMirror200Sites(benchmark::State& state) {
    const std::vector<TREEEDITS>& edits = SiteEdits();
    size_t count = 0;
    for (auto _ : state) {
        CTreeIndex index;
        count = 0;
        for (const TREEEDITS& batch : edits)
            for (const TREEEDIT& e : batch) {
                index.Apply(e);
                ++count;
            }
        benchmark::DoNotOptimize(index);
    }
    state.counters["edits"] = static_cast<double>(count);
}
BENCHMARK(BM_IndexMirror200Sites)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
