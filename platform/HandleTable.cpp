/*
 * Hands out 32-bit keys for object pointers and finds them again under one mutex; it does not own
 * the objects, so their owner must keep them alive while a looked-up pointer is in use.
 */
#include "platform/HandleTable.h"

namespace kyl {

CHandleTable& CHandleTable::Global() {
    static CHandleTable table;
    return table;
}

uint32_t CHandleTable::Register(void* obj) {
    if (!obj) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    // After a wrap of the counter, skip 0 and keys still in use.
    do {
        // From 0xFFFFFFFF the counter wraps to 0, which is skipped, and 1 is tried next.
        ++m_lastKey;
    } while (m_lastKey == 0 || m_objects.count(m_lastKey) != 0);
    m_objects.emplace(m_lastKey, obj);
    return m_lastKey;
}

void* CHandleTable::Lookup(uint32_t key) const {
    if (key == 0) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(key);
    return it == m_objects.end() ? nullptr : it->second;
}

void CHandleTable::Unregister(uint32_t key) {
    if (key == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects.erase(key);
}

size_t CHandleTable::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.size();
}

}  // namespace kyl
