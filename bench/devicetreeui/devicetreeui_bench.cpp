// Window-thread cost of the tree control: filling a tree the size of a large site, and the
// repaint after one status change (one item's image), drawn by the default owner drawing.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <cstdlib>
#include <memory>

#include "devicetree/ui/QnGroupTree.h"

namespace {

constexpr int kParents = 10;
constexpr int kChildrenPerParent = 50;

struct BenchTree {
    CMyGroupTreeCtrl callback;
    std::unique_ptr<CQnGroupTree> tree = std::make_unique<CQnGroupTree>();
    BenchTree() {
        QNGROUPTREESKIN skin;
        QnTree_LoadSkin(KYL_BENCH_STYLE_DIR, skin);
        tree->QnTree_Create(KYL_BENCH_STYLE_DIR, skin, nullptr, QRect(0, 0, 300, 800));
        tree->QnTree_SetCallback(&callback);
        tree->show();
        QCoreApplication::processEvents();
    }
    void Fill() {
        uint64_t id = 1;
        for (int p = 0; p < kParents; ++p) {
            QTreeWidgetItem* parent =
                tree->QnTree_InsertItem(QString("Controller %1").arg(p + 1), 18, 18, false, nullptr, id++);
            for (int c = 0; c < kChildrenPerParent; ++c)
                tree->QnTree_InsertItem(QString("Door %1").arg(c + 1), 19, 19, false, parent, id++);
        }
    }
};

// Insertion calls only (the view lays rows out later, on its next paint).
void BM_Insert500Under10Parents(benchmark::State& state) {
    BenchTree b;
    for (auto _ : state) {
        state.PauseTiming();
        b.tree->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        b.Fill();
    }
    state.SetItemsProcessed(state.iterations() * kParents * kChildrenPerParent);
}
BENCHMARK(BM_Insert500Under10Parents)->Unit(benchmark::kMicrosecond);

// Insertion, expanding every parent and the first full paint that follows.
void BM_Insert500AndPaint(benchmark::State& state) {
    BenchTree b;
    for (auto _ : state) {
        state.PauseTiming();
        b.tree->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        b.Fill();
        b.tree->expandAll();
        b.tree->viewport()->repaint();
    }
    state.SetItemsProcessed(state.iterations() * kParents * kChildrenPerParent);
}
BENCHMARK(BM_Insert500AndPaint)->Unit(benchmark::kMicrosecond);

// One item's image changed and its row repainted, in a 500-item expanded tree.
void BM_SetItemImageRepaint(benchmark::State& state) {
    BenchTree b;
    b.Fill();
    b.tree->expandAll();
    b.tree->viewport()->repaint();
    QTreeWidgetItem* item = b.tree->ItemOf(5);
    int image = 19;
    for (auto _ : state) {
        image = image == 19 ? 20 : 19;
        b.tree->SetItemImage(item, image);
        b.tree->viewport()->repaint(b.tree->RowRect(item));
    }
}
BENCHMARK(BM_SetItemImageRepaint)->Unit(benchmark::kMicrosecond);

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
