// Window-thread cost of the device tree panel's search and problems-only view at 200 sites of
// about 50 devices each, off screen with the shipped style: one keystroke in the search field
// (matches found, up to 200 rows listed with their paths, the first match selected and scrolled
// to, the panel repainted), and the problems-only view switched on and off with one door in
// alarm.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QLineEdit>
#include <cstdlib>
#include <memory>

#include "bench/devicetree/DeviceListMaker.h"
#include "devicetree/ui/HostList.h"

namespace {

kyl::GUID SiteGuid(int i) {
    kyl::GUID g;
    g.Data1 = 0x5EA2C400u + static_cast<uint32_t>(i);
    return g;
}

CHostList& Panel() {
    static CHostList* panel = [] {
        auto* p = new CHostList;
        QNGROUPTREESKIN skin;
        CHostList::HostList_LoadSkin(KYL_BENCH_STYLE_DIR, skin);
        skin.font = QApplication::font();
        p->HostList_Create(nullptr, KYL_BENCH_STYLE_DIR, skin, nullptr);
        p->resize(300, 1000);
        p->show();
        for (int h = 0; h < 200; ++h) {
            auto host = std::make_unique<KYLHOSTINFO>();
            host->guid = SiteGuid(h);
            host->HostName = "Site " + std::to_string(h);
            host->byHostKind = KYLHOST_KIND_FILE;
            p->ApplyEditsNow(p->Model().AddHost(std::move(host)));
            KYLDEVICELIST list = kylbench::MakeDeviceList(10, 1, 1, 1);
            if (h == 150) list.ctrls[6].doors[2].dr_status = {"FORCED_OPEN"};
            p->ApplyEditsNow(p->Model().ApplyDeviceList(SiteGuid(h), list));
        }
        QApplication::processEvents();
        return p;
    }();
    return *panel;
}

void Keystroke(benchmark::State& state, const char* before, const char* after) {
    CHostList& p = Panel();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        p.SearchField()->setText(flip ? after : before);
        p.repaint();
        QApplication::processEvents();
    }
    p.SearchField()->setText(after);
    state.counters["matches"] = static_cast<double>(p.Matches().size());
    p.SearchField()->clear();
}
// Each iteration is one keystroke: the last letter typed, then taken back.
BENCHMARK_CAPTURE(Keystroke, door_3, "door ", "door 3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Keystroke, site_137, "Site 13", "Site 137")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Keystroke, no_match, "zz", "zzz")->Unit(benchmark::kMicrosecond);

void BM_ProblemsOnlyOnAndOff(benchmark::State& state) {
    CHostList& p = Panel();
    for (auto _ : state) {
        p.SetProblemsOnly(true);
        p.repaint();
        QApplication::processEvents();
        p.SetProblemsOnly(false);
        p.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ProblemsOnlyOnAndOff)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KYLMA_DEBUG", "0", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
