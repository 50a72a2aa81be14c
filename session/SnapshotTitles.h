#pragma once
// The texts of the newest logs by their snapshot file names, so the viewer of a clicked
// snapshot can carry its log's text (the click names only the file). Bounded: the oldest
// names go first. Thread-safe.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "webclient/LogRecords.h"

class CSnapshotTitles {
public:
    static constexpr size_t kCapacity = 2048;

    // Every snapshot name of every log in the list, under that log's text.
    void Remember(const KYLLOGLIST& logs);
    void Remember(const std::string& fileName, const std::string& text);
    // The text of the log that named fileName; empty when none is remembered.
    std::string Find(const std::string& fileName) const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<std::string, std::string> m_texts;  // guarded by m_lock
    std::deque<std::string> m_order;                       // guarded by m_lock; oldest first
};
