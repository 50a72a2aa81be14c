#include "playback/PlaybackGate.h"

#include <utility>

#include "platform/SysInfo.h"

CPlaybackGate::CPlaybackGate(CLOCK clock) : m_clock(clock ? std::move(clock) : CLOCK(&kyl::GetTickCount)) {}

bool CPlaybackGate::TryPass() {
    const uint32_t now = m_clock();
    uint64_t last = m_last.load();
    // Unsigned difference: the gate holds across the clock's wrap.
    if ((last & kPassed) && now - uint32_t(last) < kIntervalMs) return false;
    // Of two threads that both found the gate open, only the one that moves it passes.
    return m_last.compare_exchange_strong(last, kPassed | now);
}
