#include "app/ui/WindowSliceTimer.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include <QTimer>

#include "app/WindowSliceProbe.h"
#include "platform/Allocator.h"

std::unique_ptr<QTimer> StartWindowSliceProbe() {
    std::string path = CWindowSliceProbe::PathFromEnvironment();
    if (path.empty()) return nullptr;
    auto probe = std::make_shared<CWindowSliceProbe>(std::move(path));
    // Opened once on the window thread: it reads that thread's own figures from then on.
    const int schedStat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(CWindowSliceProbe::kPeriodMs);
    // The allocator's figures cost a pass over its arenas: once a second is plenty.
    constexpr int kHeapEveryTicks = 1000 / CWindowSliceProbe::kPeriodMs;
    QObject::connect(timer.get(), &QTimer::timeout, [probe, schedStat, ticks = 0]() mutable {
        if (ticks++ % kHeapEveryTicks == 0) {
            kyl::ALLOCATORFIGURES heap;
            if (kyl::ReadAllocatorFigures(heap)) probe->SetHeap(heap.allocated, heap.resident);
        }
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        CWindowSliceProbe::THREADTIMES times;
        char text[128];
        const ssize_t n = schedStat >= 0 ? ::pread(schedStat, text, sizeof text - 1, 0) : -1;
        if (n > 0) {
            text[n] = '\0';
            CWindowSliceProbe::ParseSchedStat(text, times);
        }
        probe->Tick(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), times);
    });
    // The figures of the last second are written when the window closes.
    QObject::connect(timer.get(), &QObject::destroyed, [probe, schedStat] {
        probe->Write();
        if (schedStat >= 0) ::close(schedStat);
    });
    timer->start();
    return timer;
}
