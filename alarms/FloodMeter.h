#pragma once
// Flood and chattering figures of one desk, fed with the ledger's transitions and a clock the
// caller passes. Memory stays bounded: every call drops what is older than the larger window.
// Not thread-safe: its owner (the desk) calls it under its own lock.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "alarms/AlarmSettings.h"

namespace kylalarm {

class CFloodMeter {
public:
    explicit CFloodMeter(const ALARMSETTINGS& settings);

    // sourceKey: for a door "host/ctrl/door", else the alarm's own key.
    void Raised(const std::string& sourceKey, const std::string& sourceName, int64_t ms);
    void Cleared(const std::string& sourceKey, int64_t ms);  // returned to normal

    int RecentCount(int64_t nowMs) const;  // raised within the flood window
    bool InFlood(int64_t nowMs) const;     // RecentCount > floodCount
    struct SOURCECOUNT {
        std::string sourceKey, sourceName;
        int count = 0;
    };
    // Raised within the flood window, by source, most first (then by name).
    std::vector<SOURCECOUNT> FloodBySource(int64_t nowMs) const;
    // At least chatterCount raise-and-clear cycles whose raises fall within the chatter window.
    bool IsChattering(const std::string& sourceKey, int64_t nowMs) const;
    std::vector<std::string> Chattering(int64_t nowMs) const;  // sorted by key
    // What is kept (sources, raises and cycles), for the tests of the memory bound.
    size_t SourcesKept() const { return m_sources.size(); }
    size_t EventsKept() const { return m_raises.size() + m_cycles.size(); }

private:
    struct SOURCE {
        std::string name;
        int raisesKept = 0;               // entries of m_raises naming this source
        std::deque<int64_t> cycleRaises;  // raise times of completed cycles, oldest first
        int64_t openRaiseMs = -1;         // raised and not yet cleared
    };
    struct EVENT {
        int64_t ms = 0;
        std::string sourceKey;
    };
    void Prune(int64_t nowMs);
    void Forget(std::unordered_map<std::string, SOURCE>::iterator it);
    int CountFrom(int64_t nowMs) const;

    int m_floodCount;
    int64_t m_floodWindowMs;
    int m_chatterCount;
    int64_t m_chatterWindowMs;
    int64_t m_keepMs;            // the larger window
    std::deque<EVENT> m_raises;  // every raise kept, by time
    std::deque<EVENT> m_cycles;  // completed cycles by clear time, to drop them in order
    std::unordered_map<std::string, SOURCE> m_sources;
};

}  // namespace kylalarm
