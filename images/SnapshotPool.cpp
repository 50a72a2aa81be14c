/*
 * Lends out request slots and takes them back, with one mutex held through each operation. Take
 * scans for a free slot and grows the vector when there is none; Release resets the slot for reuse
 * rather than deleting it. Slots are allocated one by one, so borrowed pointers stay valid as the
 * vector grows. The optional gauge moves with the in-use marks.
 */
#include "images/SnapshotPool.h"

#include <algorithm>
#include <new>

CSnapshotPool::~CSnapshotPool() { Clear(); }

bool CSnapshotPool::Prepare() {
    std::lock_guard<std::mutex> lock(m_lock);
    try {
        m_slots.push_back(nullptr);
        m_slots.back() = new SNAPSHOTINFO;
        return true;
    } catch (const std::bad_alloc&) {
        // A null at the back means the slot's allocation failed after its place was added; if
        // adding the place failed, the last entry is a real slot and stays.
        if (!m_slots.empty() && !m_slots.back()) m_slots.pop_back();
        return false;
    }
}

PSNAPSHOTINFO CSnapshotPool::Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (PSNAPSHOTINFO slot : m_slots) {
        if (slot->inUse == 0) {
            slot->inUse = 1;
            if (m_inUseGauge) m_inUseGauge->fetch_add(1, std::memory_order_relaxed);
            return slot;
        }
    }
    try {
        // Room is reserved before the slot exists, so push_back cannot throw and leak it.
        m_slots.reserve(m_slots.size() + 1);
        PSNAPSHOTINFO slot = new SNAPSHOTINFO;
        slot->inUse = 1;
        m_slots.push_back(slot);
        if (m_inUseGauge) m_inUseGauge->fetch_add(1, std::memory_order_relaxed);
        return slot;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CSnapshotPool::Release(PSNAPSHOTINFO slot) {
    if (!slot) return;
    std::lock_guard<std::mutex> lock(m_lock);
    // A pointer from elsewhere (or one already deleted by Clear) must not be written through.
    if (std::find(m_slots.begin(), m_slots.end(), slot) == m_slots.end()) return;
    // Must precede Clear, which resets the mark; a second release then finds 0 and does not lower
    // the gauge again.
    if (slot->inUse != 0 && m_inUseGauge) m_inUseGauge->fetch_sub(1, std::memory_order_relaxed);
    slot->Clear();
}

void CSnapshotPool::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (PSNAPSHOTINFO slot : m_slots) {
        // The gauge is shared and may outlive the pool, so slots still in use are taken off it
        // here.
        if (slot->inUse != 0 && m_inUseGauge) m_inUseGauge->fetch_sub(1, std::memory_order_relaxed);
        delete slot;
    }
    m_slots.clear();
}

size_t CSnapshotPool::Size() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_slots.size();
}

void CSnapshotPool::SetInUseGauge(std::shared_ptr<std::atomic<int64_t>> gauge) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_inUseGauge = std::move(gauge);
}

size_t CSnapshotPool::InUse() {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    for (PSNAPSHOTINFO slot : m_slots) n += slot->inUse != 0 ? 1 : 0;
    return n;
}
