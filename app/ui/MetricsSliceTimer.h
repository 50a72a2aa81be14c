#pragma once
// Ticks the metrics' window-thread slice recorder from a precise timer on the calling (window)
// thread, so a scrape sees how long the window thread was last busy. Null when metrics are
// not served: the timer's wake-ups are then not worth it.
#include <memory>

class QTimer;

std::unique_ptr<QTimer> StartMetricsSliceTimer(bool metricsServed);
