// Benchmark builds only (CMake option KYL_BENCH_PROBES): the window thread's longest slice in
// the running program, and the moments of a click in the log list and of the playback
// picture's first paint of a frame after it. A 1 ms timer on the window thread notes the gaps between its
// turns; every 250 ms one debug line gives the period's end (CLOCK_MONOTONIC ms, comparable across
// processes), its turns, the longest gap and how many gaps passed 16 ms, so a driver can pick
// the periods of what it measures (a playback's connect and play, a flood of logs).
#include <time.h>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/DebugLog.h"

namespace {

constexpr int kReportMs = 250;

int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A release of the mouse in the log list's table, then the first paint of a playback picture
// that holds a frame: each noted once, with CLOCK_MONOTONIC milliseconds.
class CClickToFrameProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && watched->parent() &&
            watched->parent()->objectName() == QLatin1String("RemoteLogView")) {
            m_armed = true;
            KYL_LOG("Probe click: t=%.3f", double(MonotonicUs()) / 1000.0);
        } else if (m_armed && event->type() == QEvent::Paint &&
                   std::strcmp(watched->metaObject()->className(), "qnsp::CVideoSurface") == 0 &&
                   watched->property("framesShown").toULongLong() > 0) {
            m_armed = false;
            KYL_LOG("Probe video frame painted: t=%.3f", double(MonotonicUs()) / 1000.0);
        }
        return false;
    }

private:
    bool m_armed = false;
};

void StartWindowThreadProbe() {
    QCoreApplication::instance()->installEventFilter(new CClickToFrameProbe(QCoreApplication::instance()));
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1);
    struct STATE {
        int64_t lastUs = 0;
        int64_t periodStartUs = 0;
        int64_t longestUs = 0;
        int turns = 0;
        int over16 = 0;
    };
    auto state = std::make_shared<STATE>();
    QObject::connect(timer, &QTimer::timeout, timer, [state] {
        const int64_t now = MonotonicUs();
        if (state->lastUs) {
            const int64_t gap = now - state->lastUs;
            state->longestUs = std::max(state->longestUs, gap);
            if (gap > 16000) ++state->over16;
            ++state->turns;
        } else {
            state->periodStartUs = now;
        }
        state->lastUs = now;
        if (now - state->periodStartUs >= kReportMs * 1000) {
            KYL_LOG("Probe window thread: t=%lld turns=%d longest=%.1f over16=%d", (long long)(now / 1000),
                    state->turns, double(state->longestUs) / 1000.0, state->over16);
            state->periodStartUs = now;
            state->longestUs = 0;
            state->turns = state->over16 = 0;
        }
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartWindowThreadProbe)
