#include "app/dialog/WindowSliceTimer.h"

#include <chrono>

#include <QTimer>

#include "app/WindowSliceProbe.h"

std::unique_ptr<QTimer> StartWindowSliceProbe() {
    std::string path = CWindowSliceProbe::PathFromEnvironment();
    if (path.empty()) return nullptr;
    auto probe = std::make_shared<CWindowSliceProbe>(std::move(path));
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(CWindowSliceProbe::kPeriodMs);
    QObject::connect(timer.get(), &QTimer::timeout, [probe] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        probe->Tick(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    });
    // The figures of the last second are written when the window closes.
    QObject::connect(timer.get(), &QObject::destroyed, [probe] { probe->Write(); });
    timer->start();
    return timer;
}
