#include "app/ui/MetricsSliceTimer.h"

#include <chrono>

#include <QTimer>

#include "app/WindowSliceProbe.h"
#include "metrics/MetricsRegistry.h"

std::unique_ptr<QTimer> StartMetricsSliceTimer(bool metricsServed) {
    if (!metricsServed) return nullptr;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    // The probe's period, so its figures and the scrape's read the same way.
    timer->setInterval(CWindowSliceProbe::kPeriodMs);
    CSliceRecorder& recorder = CMetricsRegistry::Instance().WindowSlices();
    auto tick = [&recorder] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        recorder.Tick(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    };
    // The first tick comes from the running event loop: start-up is no slice of it.
    QObject::connect(timer.get(), &QTimer::timeout, tick);
    timer->start();
    return timer;
}
