/*
 * Limits how many threads run at once by counting free turns and queueing callers that find none.
 * Enter queues a record from its own stack and sleeps; Leave grants the oldest record its turn
 * directly, without touching the free count. One mutex guards the count, the queue and the granted
 * flags.
 */
#include "webclient/WorkGate.h"

#include <algorithm>
#include <chrono>

CWorkGate::CWorkGate(unsigned turns) : m_turns(std::max(1u, turns)), m_free(m_turns) {}

CWorkGate::~CWorkGate() = default;

bool CWorkGate::Enter(const std::function<bool()>& stillWanted) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A free turn goes to a newcomer only when nobody is waiting, so a waiter is never passed.
    if (m_free > 0 && m_waiters.empty()) {
        --m_free;
        return true;
    }
    WAITER self;
    m_waiters.push_back(&self);
    for (;;) {
        if (self.granted) return true;
        if (stillWanted) {
            self.cond.wait_for(lock, std::chrono::milliseconds(kRecheckMs));
            if (self.granted) return true;
            // The callback runs unlocked so it cannot hold up other callers; Leave may grant the
            // turn meanwhile, hence the second look at granted.
            lock.unlock();
            const bool wanted = stillWanted();
            lock.lock();
            if (self.granted) {
                if (wanted) return true;
                // Handed a turn while deciding to leave: pass it on.
                lock.unlock();
                Leave();
                return false;
            }
            if (!wanted) {
                // Still queued for certain, since Leave removes and grants under one lock.
                m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &self));
                return false;
            }
        } else {
            self.cond.wait(lock);
        }
    }
}

void CWorkGate::Leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiters.empty()) {
        if (m_free < m_turns) ++m_free;
        return;
    }
    WAITER* next = m_waiters.front();
    m_waiters.pop_front();
    next->granted = true;
    // Notified under the lock, or the waiter could return and destroy this condition variable
    // first.
    next->cond.notify_one();
}

size_t CWorkGate::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiters.size();
}

unsigned CWorkGate::Free() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free;
}
