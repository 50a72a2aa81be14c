#pragma once
// The publisher's outbox: every transition is a row of a SQLite file of its own until the broker
// has acknowledged all of its messages, so a broker that is away or a restart loses nothing.
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mqtt/AlarmTransition.h"

namespace kylmqtt {

class CMqttOutbox {
public:
    // Everything to send for one transition: the event (and the escalation) topic get payload;
    // the retained state topic gets payload while active, an empty payload otherwise.
    struct ENTRY {
        int64_t seq = 0;
        std::string alarmId;
        std::string payload;
        bool active = false;
        bool escalation = false;
    };

    explicit CMqttOutbox(std::string path);
    ~CMqttOutbox();
    CMqttOutbox(const CMqttOutbox&) = delete;
    CMqttOutbox& operator=(const CMqttOutbox&) = delete;

    // Opens or creates the file (owner-only). A damaged file is renamed aside (never deleted)
    // and a new one started; setAside() then names where it went.
    bool Open(std::string& error);
    void Close();

    // One transaction for the lot; each row gets the next seq, which its payload carries.
    bool Append(const std::vector<ALARMTRANSITION>& transitions, std::string& error);
    // Up to max rows with a seq above afterSeq, in seq order.
    std::vector<ENTRY> ReadAfter(int64_t afterSeq, size_t max);
    bool Delete(int64_t seq);
    // Every seq in one transaction: the acknowledgements of one turn of the network loop.
    bool Delete(const std::vector<int64_t>& seqs);
    int64_t Count();
    // Copies the write-ahead log into the file (and so lets it start over); never blocks Append.
    void Checkpoint();

    // The MQTT client id, made once per file so the broker keeps one session for it.
    const std::string& ClientId() const { return m_clientId; }
    const std::string& SetAside() const { return m_setAside; }
    const std::string& Path() const { return m_path; }

private:
    bool OpenFile(std::string& error);
    bool Prepare(std::string& error);
    void Finalize();

    const std::string m_path;
    std::mutex m_mutex;  // guards every member below; any thread appends, "KylMgr_Mqtt" reads and deletes
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_read = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    sqlite3_stmt* m_count = nullptr;
    int64_t m_nextSeq = 1;
    std::mutex m_checkpointMutex;  // guards m_checkpointDb; taken after m_mutex, never before it
    sqlite3* m_checkpointDb = nullptr;
    std::string m_clientId;
    std::string m_setAside;
};

}  // namespace kylmqtt
