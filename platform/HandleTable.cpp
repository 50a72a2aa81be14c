#include "platform/HandleTable.h"

#include <chrono>
#include <random>

#include "platform/DebugLog.h"

namespace kyl {

namespace {

// A bijection of the 32-bit numbers (each step can be undone): distinct serials give
// distinct keys, and neighbouring serials give keys far apart.
uint32_t Scatter(uint32_t x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// Different in each run, so a key written down in one run names nothing in the next.
uint32_t NewSalt() {
    uint32_t salt = 0;
    try {
        salt = std::random_device{}();
    } catch (...) {}
    return salt ^ static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

const char* HandleKindName(HandleKind kind) {
    switch (kind) {
        case HandleKind::window: return "window";
        case HandleKind::logRow: return "log row";
        case HandleKind::playerBlock: return "player block";
        case HandleKind::playerCallback: return "player callback";
        case HandleKind::playerContext: return "player context";
        case HandleKind::channelList: return "channel list";
        case HandleKind::none: break;
    }
    return "none";
}

CHandleTable& CHandleTable::Global() {
    static CHandleTable table;
    return table;
}

CHandleTable::CHandleTable(uint32_t lastSerial) : m_salt(NewSalt()), m_lastSerial(lastSerial) {}

uint32_t CHandleTable::Register(HandleKind kind, void* obj, size_t bytes) {
    if (!obj || kind == HandleKind::none) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only after 2^32 registrations can a serial come round again: then skip 0 and keys
    // still in use.
    uint32_t key = 0;
    do {
        ++m_lastSerial;
        key = Scatter(m_lastSerial ^ m_salt);
    } while (key == 0 || m_objects.count(key) != 0);
    m_objects.emplace(key, ENTRY{obj, bytes, kind});
    return key;
}

bool CHandleTable::Find(HandleKind kind, uint32_t key, HandleMiss miss, ENTRY& out) const {
    if (key == 0) return false;
    HandleKind found = HandleKind::none;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(key);
        if (it != m_objects.end()) {
            if (it->second.kind == kind) {
                out = it->second;
                return true;
            }
            found = it->second.kind;
        }
    }
    if (found != HandleKind::none)
        KYL_ERR("[HandleTable] key 0x%08X is not a %s (it names a %s)", key, HandleKindName(kind),
                HandleKindName(found));
    else if (miss == HandleMiss::log)
        KYL_ERR("[HandleTable] key 0x%08X is not a %s", key, HandleKindName(kind));
    return false;
}

void* CHandleTable::Lookup(HandleKind kind, uint32_t key, HandleMiss miss) const {
    ENTRY e;
    return Find(kind, key, miss, e) ? e.object : nullptr;
}

HANDLEOBJECT CHandleTable::LookupRecord(HandleKind kind, uint32_t key, size_t minBytes) const {
    ENTRY e;
    if (!Find(kind, key, HandleMiss::log, e)) return {};
    if (e.bytes < minBytes) {
        KYL_ERR("[HandleTable] key 0x%08X is not a %s of %zu bytes (it has %zu)", key, HandleKindName(kind),
                minBytes, e.bytes);
        return {};
    }
    return HANDLEOBJECT{e.object, e.bytes};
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
