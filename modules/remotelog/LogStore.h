#pragma once
// The one store interface of the log list: every log line, photo and plate update,
// acknowledgement and operator-action record goes through it, so a shared site database can
// stand behind the list later without touching the window. Plain C++.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "modules/remotelog/LogRow.h"

namespace rlmod {

// A new row, or a repeat of a known one (same key): the repeat keeps the row's place, takes
// the new texts, and an alarm that had been acknowledged becomes unacknowledged again.
struct OPUPSERT {
    LOGROW row;
};
struct OPPHOTO {
    std::string key;
    std::string path;
};
struct OPPLATE {
    std::string key;
    std::vector<uint8_t> jpeg;
};
struct OPACK {
    std::string key;
    std::string user;
    int64_t ms = 0;
    std::string note;
};
struct OPACTION {
    ACTIONROW action;
};
using STOREOP = std::variant<OPUPSERT, OPPHOTO, OPPLATE, OPACK, OPACTION>;

enum class StoreFault { none, corrupt, locked, full, other };

struct STOREERROR {
    StoreFault fault = StoreFault::none;
    std::string text;
};

class ILogStore {
public:
    virtual ~ILogStore() = default;
    // Opens (creating when missing) and checks the store.
    virtual bool Open(STOREERROR& error) = 0;
    // One batch in one transaction: all or nothing.
    virtual bool Apply(const std::vector<STOREOP>& ops, STOREERROR& error) = 0;
    // Newest first: the newest limit rows, or the limit rows just older than beforeRowId.
    virtual bool LoadNewest(int limit, std::vector<LOGROW>& out) = 0;
    virtual bool LoadOlder(int64_t beforeRowId, int limit, std::vector<LOGROW>& out) = 0;
    // Removes rows received before oldestMs and all but the newest maxRows (0: no row cap).
    virtual bool Retain(int64_t oldestMs, int64_t maxRows, STOREERROR& error) = 0;
    virtual int64_t MaxRowId() = 0;
    virtual int64_t RowCount() = 0;
    virtual std::vector<ACTIONROW> Actions(int limit) = 0;
    // Where the store lives ("" for memory).
    virtual std::string Location() const = 0;
};

// SQLite in WAL mode at path; ":memory:" keeps it in memory.
std::unique_ptr<ILogStore> MakeSqliteLogStore(const std::string& path);

}  // namespace rlmod
