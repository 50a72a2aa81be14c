#pragma once
// Process-wide map from 32-bit keys to objects, for the 32-bit pointer fields of binary
// records that cross module and process boundaries: a record carries the key, never a
// truncated 64-bit pointer. A key comes back from outside code, so it is never trusted as
// it stands: each entry remembers what kind of object it names (and for byte records their
// size), and a lookup names the kind it expects. A key of another kind, a released key or
// a made-up number gives null and one debug line, never someone else's object. Keys are
// never 0 (0 stays "none"), are scattered over the 32 bits so that a neighbouring or small
// number names nothing, and a released key does not come back for 2^32 registrations, so a
// stale key cannot reach the object that took its place. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kyl {

enum class HandleKind : uint8_t {
    none,
    window,          // a window of this process (QWidget*)
    logRow,          // a log list row record handed to a callback (bytes)
    playerBlock,     // the single player's event-query block (bytes)
    playerCallback,  // the function the single player calls with its event records
    playerContext,   // the context the single player hands back with each event
    channelList,     // the 32-bit channel numbers of a player connect (bytes)
};

// "window", "log row", ...: the word the refusal lines use.
const char* HandleKindName(HandleKind kind);

// What a key names: the object and, for byte records, how many bytes may be read there.
struct HANDLEOBJECT {
    void* object = nullptr;
    size_t bytes = 0;
};

// Whether a lookup of a key that names nothing writes its line. A key of another kind is
// always reported; quiet is for fields that may hold either a key or something else (a
// parent given as a native window id).
enum class HandleMiss { log, quiet };

class CHandleTable {
public:
    // The table every module of the process shares.
    static CHandleTable& Global();
    // lastSerial: where the hidden registration counter starts, so tests can reach its wrap.
    explicit CHandleTable(uint32_t lastSerial = 0);

    // A new key for obj of this kind (each call gives a new key); 0 for nullptr or kind none.
    // bytes: the size of a byte record, 0 for other objects.
    uint32_t Register(HandleKind kind, void* obj, size_t bytes = 0);
    // A function, for the function-pointer fields of records.
    template <class Fn>
    uint32_t RegisterFunction(HandleKind kind, Fn* fn) {
        return Register(kind, reinterpret_cast<void*>(fn));
    }

    // The object of key when it is registered with this kind; null otherwise (0 quietly).
    void* Lookup(HandleKind kind, uint32_t key, HandleMiss miss = HandleMiss::log) const;
    template <class T>
    T* LookupAs(HandleKind kind, uint32_t key, HandleMiss miss = HandleMiss::log) const {
        return static_cast<T*>(Lookup(kind, key, miss));
    }
    template <class Fn>
    Fn* LookupFunction(HandleKind kind, uint32_t key) const {
        return reinterpret_cast<Fn*>(Lookup(kind, key));
    }
    // A byte record of this kind holding at least minBytes; a smaller record is refused like
    // a foreign key, so a reader never runs past the object. bytes in the answer is the
    // registered size.
    HANDLEOBJECT LookupRecord(HandleKind kind, uint32_t key, size_t minBytes) const;

    void Unregister(uint32_t key);
    size_t Size() const;

private:
    struct ENTRY {
        void* object = nullptr;
        size_t bytes = 0;
        HandleKind kind = HandleKind::none;
    };

    bool Find(HandleKind kind, uint32_t key, HandleMiss miss, ENTRY& out) const;

    const uint32_t m_salt;
    mutable std::mutex m_mutex;
    std::unordered_map<uint32_t, ENTRY> m_objects;  // guarded by m_mutex
    uint32_t m_lastSerial = 0;                      // guarded by m_mutex
};

// Registers an object for one scope (the life of a call or of an owner).
class CScopedHandle {
public:
    CScopedHandle(HandleKind kind, void* obj, size_t bytes = 0, CHandleTable& table = CHandleTable::Global())
        : m_table(table), m_key(table.Register(kind, obj, bytes)) {}
    ~CScopedHandle() { m_table.Unregister(m_key); }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    uint32_t Key() const { return m_key; }

private:
    CHandleTable& m_table;
    uint32_t m_key;
};

}  // namespace kyl
