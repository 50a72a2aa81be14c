#pragma once
// Escalation of unacknowledged alarms: step n of an alarm is due at its start + n times its
// priority's escalation time, up to escalateSteps steps. A clock the caller passes.
// Not thread-safe: its owner calls it under its own lock.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "alarms/AlarmKind.h"
#include "alarms/AlarmSettings.h"

namespace kylalarm {

class CEscalation {
public:
    explicit CEscalation(const ALARMSETTINGS& settings);

    // Raised, raised again, unshelved: counting from sinceMs, from step 0. A priority whose
    // time is 0 is never escalated (and stops an alarm tracked before). The same key, priority
    // and start again changes nothing.
    void Track(const std::string& key, AlarmPriority priority, int64_t sinceMs);
    void Stop(const std::string& key);  // acknowledged, shelved, gone
    struct STEP {
        std::string key;
        int step = 0;
        int64_t dueMs = 0;
    };
    // Every step now due, each once, in due order (a clock that jumped past several steps
    // gets each of them).
    std::vector<STEP> Due(int64_t nowMs);
    int StepOf(const std::string& key) const;  // 0: not escalated
    size_t EscalatedCount() const;             // tracked alarms with a step >= 1

private:
    struct ENTRY {
        int64_t sinceMs = 0;
        int64_t stepMs = 0;
        int step = 0;
        uint64_t generation = 0;  // the heap entry that is current for this alarm
    };
    struct PENDING {
        int64_t dueMs = 0;
        std::string key;
        uint64_t generation = 0;
    };
    static bool Later(const PENDING& a, const PENDING& b);
    void Push(const std::string& key, const ENTRY& entry);
    void Compact();

    int64_t m_escalateMs[kPriorityCount];
    int m_steps;
    uint64_t m_nextGeneration = 1;
    size_t m_escalated = 0;
    std::unordered_map<std::string, ENTRY> m_entries;
    std::vector<PENDING> m_heap;  // min-heap by due time; entries of stopped alarms are skipped
};

}  // namespace kylalarm
