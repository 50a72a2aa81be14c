#pragma once
// The request slots of one image client. The pool only grows: its size is the largest
// number of requests that were in flight at once, and after warm-up no slot is allocated.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "images/SnapshotInfo.h"

class CSnapshotPool {
public:
    CSnapshotPool() = default;
    ~CSnapshotPool();

    CSnapshotPool(const CSnapshotPool&) = delete;
    CSnapshotPool& operator=(const CSnapshotPool&) = delete;

    // Adds one free slot (the client starts with one). False when it cannot be allocated.
    bool Prepare();
    // The first free slot in pool order, marked in use; a new slot when none is free.
    // Null only when a new slot cannot be allocated.
    PSNAPSHOTINFO Take();
    // Clears the slot and marks it free. A slot the pool does not hold is ignored.
    void Release(PSNAPSHOTINFO slot);
    // Deletes every slot; only once no request holds one.
    void Clear();

    size_t Size();
    size_t InUse();

    // A gauge that follows the slots in use (the host's photo or plate backlog); the slots
    // already in use count from now on.
    void SetInUseGauge(std::shared_ptr<std::atomic<int64_t>> gauge);

private:
    std::mutex m_lock;                   // taken alone; guards m_slots and slot clearing
    std::vector<PSNAPSHOTINFO> m_slots;  // guarded by m_lock; slots owned
    std::shared_ptr<std::atomic<int64_t>> m_inUseGauge;  // guarded by m_lock; the atomic: any thread
};
