#pragma once
// Turns for the processor-heavy steps of many worker threads: at most a fixed number run at
// once and the others sleep, served in the order they came. Hundreds of image threads that
// all wake at once (every server's backlog after a network outage) would otherwise each be
// runnable together, and the window thread would wait seconds for a processor among them.
// A turn must not be held across a network wait or a wait for another thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class CWorkGate {
public:
    // How often a waiter asks whether it still wants its turn.
    static constexpr int kRecheckMs = 100;

    explicit CWorkGate(unsigned turns);
    ~CWorkGate();

    CWorkGate(const CWorkGate&) = delete;
    CWorkGate& operator=(const CWorkGate&) = delete;

    // Waits for a turn; true once it holds one. False, without one, when stillWanted (asked
    // every kRecheckMs while waiting) answers false: a stopping client does not wait its
    // place in a long line.
    bool Enter(const std::function<bool()>& stillWanted = {});
    // Gives the turn to the first waiter, or back to the gate.
    void Leave();

    unsigned Turns() const { return m_turns; }
    size_t Waiting();
    unsigned Free();

    // Holds a turn for its lifetime when Enter succeeded.
    class CTurn {
    public:
        CTurn(CWorkGate& gate, const std::function<bool()>& stillWanted = {})
            : m_gate(gate), m_held(gate.Enter(stillWanted)) {}
        ~CTurn() {
            if (m_held) m_gate.Leave();
        }
        CTurn(const CTurn&) = delete;
        CTurn& operator=(const CTurn&) = delete;
        bool Held() const { return m_held; }

    private:
        CWorkGate& m_gate;
        bool m_held;
    };

private:
    struct WAITER {
        std::condition_variable cond;  // its own, so a turn handed over wakes only its taker
        bool granted = false;          // guarded by m_mutex
    };

    const unsigned m_turns;
    std::mutex m_mutex;
    unsigned m_free;               // guarded by m_mutex
    std::deque<WAITER*> m_waiters;  // guarded by m_mutex; oldest first
};
