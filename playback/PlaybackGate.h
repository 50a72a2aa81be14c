#pragma once
// At most one log playback every five seconds across all hosts: a burst of playback answers
// (an operator clicking down the list, several servers answering at once) opens one video,
// not a queue of them. Any thread may ask; the gate takes no lock.
#include <atomic>
#include <cstdint>
#include <functional>

class CPlaybackGate {
public:
    // Milliseconds of a monotonic clock that wraps at 32 bits (kyl::GetTickCount).
    using CLOCK = std::function<uint32_t()>;
    static constexpr uint32_t kIntervalMs = 5000;

    explicit CPlaybackGate(CLOCK clock = nullptr);

    // True for the first playback and for one that comes at least kIntervalMs after the last
    // that passed; a refused one does not push the next opening further away.
    bool TryPass();

private:
    CLOCK m_clock;
    // Any thread: 0 before the first playback, else kPassed | the tick of the last one let
    // through. One word, so "none yet" and the tick change together in one exchange.
    static constexpr uint64_t kPassed = uint64_t(1) << 32;
    std::atomic<uint64_t> m_last{0};
};
