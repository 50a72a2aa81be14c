#pragma once
// Process-wide map from 32-bit keys to objects, for the 32-bit pointer fields of binary
// records that cross module and process boundaries: a record carries the key, never a
// truncated 64-bit pointer. Keys are never 0 (0 stays "none") and are not reused while
// registered. Thread-safe.
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kyl {

class CHandleTable {
public:
    // The table every module of the process shares.
    static CHandleTable& Global();
    // lastKey: the key counter's start, so tests can reach the wrap.
    explicit CHandleTable(uint32_t lastKey = 0) : m_lastKey(lastKey) {}

    // A new key for obj (each call gives a new key); 0 for nullptr.
    uint32_t Register(void* obj);
    // The object of key, nullptr when the key is 0 or not registered.
    void* Lookup(uint32_t key) const;
    void Unregister(uint32_t key);
    size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<uint32_t, void*> m_objects;  // guarded by m_mutex
    uint32_t m_lastKey = 0;                         // guarded by m_mutex
};

// Registers an object for one scope (the life of a call or of an owner).
class CScopedHandle {
public:
    explicit CScopedHandle(void* obj, CHandleTable& table = CHandleTable::Global())
        : m_table(table), m_key(table.Register(obj)) {}
    ~CScopedHandle() { m_table.Unregister(m_key); }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    uint32_t Key() const { return m_key; }

private:
    CHandleTable& m_table;
    uint32_t m_key;
};

}  // namespace kyl
