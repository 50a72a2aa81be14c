// Window-thread and HostList-thread cost of the device tree panel:
//   1. one host's rebuild with 500 devices: the model's time (HostList thread) and the time
//      the window spends applying its edits, in slices, and painting;
//   2. single status changes (a door to alarm and back) at 200 hosts: the model's time and the
//      window's time per change, with the repaint of the visible rows.
//
//   QT_QPA_PLATFORM=offscreen build/bench/hostlist/hostlist_bench [changes]
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "bench/devicetree/DeviceListMaker.h"
#include "devicetree/ui/HostList.h"

namespace {

kyl::GUID HostGuid(int i) {
    kyl::GUID g;
    g.Data1 = 0x6FA459EA;
    g.Data2 = 0xEE8A;
    g.Data3 = uint16_t(i);
    return g;
}

double Ms(qint64 ns) { return double(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KYLMA_DEBUG", "0");
    QApplication app(argc, argv);
    const int changes = argc > 1 ? std::atoi(argv[1]) : 400;

    CHostList panel;
    QNGROUPTREESKIN skin;
    CHostList::HostList_LoadSkin(KYL_STYLE_DIR, skin);
    skin.font = QApplication::font();
    if (!panel.HostList_Create(nullptr, KYL_STYLE_DIR, skin, nullptr)) return 1;
    panel.resize(300, 1000);
    panel.show();
    CHostTreeModel& model = panel.Model();

    // 200 hosts of 3 controllers, 2 LPRs and 2 IO boxes each.
    for (int h = 0; h < 200; ++h) {
        auto host = std::make_unique<KYLHOSTINFO>();
        host->guid = HostGuid(h);
        host->HostGUID = kyl::GuidToString(host->guid);
        host->HostName = "Site " + std::to_string(h);
        host->byHostKind = KYLHOST_KIND_FILE;
        panel.ApplyEditsNow(model.AddHost(std::move(host)));
        panel.ApplyEditsNow(model.ApplyDeviceList(HostGuid(h), kylbench::MakeDeviceList(3, 2, 2, 1)));
    }
    QApplication::processEvents();

    // 1. A rebuild of host 0 with 500 devices (50 x 4 doors + 50 controllers, 20 LPRs x 2
    //    lanes, 20 IO boxes x 8 points, 20 DVRs x 8 cameras).
    const KYLDEVICELIST big = kylbench::MakeDeviceList(50, 20, 20, 20);
    QElapsedTimer t;
    t.start();
    bool rebuilt = false;
    const TREEEDITS edits = model.ApplyDeviceList(HostGuid(0), big, &rebuilt);
    const qint64 modelNs = t.nsecsElapsed();
    // The window's share, in the slices the panel uses.
    panel.ResetSliceStats();
    t.restart();
    QMetaObject::invokeMethod(
        &panel, [&] { panel.ApplyEditsQueuedForBench(edits); }, Qt::DirectConnection);
    while (panel.PendingEdits() > 0) QApplication::processEvents();
    const qint64 windowNs = t.nsecsElapsed();
    t.restart();
    panel.Tree()->viewport()->repaint();
    const qint64 paintNs = t.nsecsElapsed();
    // A second full repaint: glyph and image caches are warm, as in a running window.
    t.restart();
    panel.Tree()->viewport()->repaint();
    const qint64 warmPaintNs = t.nsecsElapsed();
    std::printf(
        "rebuild 500 devices: %zu edits; HostList thread %.2f ms; window %.2f ms in %d slices, longest %.2f "
        "ms; "
        "full repaint %.2f ms (again %.2f ms)\n",
        edits.size(), Ms(modelNs), Ms(windowNs), panel.SliceCount(), Ms(panel.LongestSliceNs()), Ms(paintNs),
        Ms(warmPaintNs));

    // 2. Single door changes on random hosts, as status replies deliver them (change sets).
    std::mt19937 rng(7);
    std::vector<double> modelMs, windowMs;
    size_t editCount = 0;
    for (int i = 0; i < changes; ++i) {
        const int h = 1 + int(rng() % 199);
        KYLDEVICELIST list = kylbench::MakeDeviceList(3, 2, 2, 1);
        list.fullList = false;
        const bool alarm = (i / 2) % 2 == 0;
        list.ctrls[1].doors[2].dr_status =
            alarm ? std::vector<std::string>{"ALARM"} : std::vector<std::string>{};
        list.changes.push_back({KYLDEVKIND::door, 2, 3, -1});
        t.restart();
        const TREEEDITS change = model.ApplyDeviceList(HostGuid(h), list);
        modelMs.push_back(Ms(t.nsecsElapsed()));
        editCount += change.size();
        t.restart();
        panel.ApplyEditsNow(change);
        // The rows the change invalidated are painted now, as the next turn of the event loop
        // would.
        QApplication::processEvents();
        windowMs.push_back(Ms(t.nsecsElapsed()));
    }
    auto stats = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
        return std::make_tuple(mean, v[v.size() / 2], v[v.size() * 99 / 100], v.back());
    };
    const auto [mm, m50, m99, mmax] = stats(modelMs);
    const auto [wm, w50, w99, wmax] = stats(windowMs);
    std::printf(
        "status change (one door, 200 hosts, %d changes, %.2f edits each): HostList thread mean %.3f ms "
        "(p50 %.3f, p99 %.3f, max %.3f); window incl. repaint mean %.3f ms (p50 %.3f, p99 %.3f, max %.3f)\n",
        changes, double(editCount) / changes, mm, m50, m99, mmax, wm, w50, w99, wmax);
    std::printf("at 200 hosts x 0.2 changes/s = 40 changes/s: window busy %.1f ms per second (%.2f %%)\n",
                wm * 40, wm * 40 / 10.0);
    panel.Clear();
    return 0;
}
