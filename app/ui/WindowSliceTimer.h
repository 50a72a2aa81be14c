#pragma once
// Starts the window thread's slice probe (app/WindowSliceProbe.h) when KYLMA_SLICE_PROBE is
// set: a precise timer on the calling (window) thread. Null when the probe is off.
#include <memory>

class QTimer;

std::unique_ptr<QTimer> StartWindowSliceProbe();
