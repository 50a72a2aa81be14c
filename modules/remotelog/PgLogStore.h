#pragma once
// The site's shared log store on a PostgreSQL server (libpq). Every desk of a site writes to
// it what it stored locally (the outbox of its SQLite store, in order, each entry once) and
// listens for the alarm state the other desks give a row. Plain C++; one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/remotelog/LogStore.h"

typedef struct pg_conn PGconn;

namespace rlmod {

// The schema this program writes. A database of a newer schema is refused, never altered.
constexpr int kPgSchemaVersion = 4;

struct PGSETTINGS {
    std::string address = "127.0.0.1";
    int port = 5432;
    std::string database = "kylremotelog";
    std::string account;
    std::string password;  // never logged or shown
    int connectTimeoutS = 3;
};

// "account@address:port/database": what messages may say of a server.
std::string PgServerText(const PGSETTINGS& settings);

class CPgLogStore final : public ILogStore {
public:
    explicit CPgLogStore(PGSETTINGS settings);
    ~CPgLogStore() override;
    CPgLogStore(const CPgLogStore&) = delete;
    CPgLogStore& operator=(const CPgLogStore&) = delete;

    // Connects, migrates the schema forward and listens for alarm-state changes.
    bool Open(STOREERROR& error) override;
    // Writes a batch as if from no desk (no outbox progress is kept).
    bool Apply(const std::vector<STOREOP>& ops, STOREERROR& error) override;
    bool LoadNewest(int limit, std::vector<LOGROW>& out) override;
    bool LoadOlder(int64_t beforeRowId, int limit, std::vector<LOGROW>& out) override;
    // The shared history belongs to the site: one desk's retention setting removes nothing.
    bool Retain(int64_t, int64_t, STOREERROR&) override { return true; }
    int64_t MaxRowId() override;
    int64_t RowCount() override;
    std::vector<ACTIONROW> Actions(int limit) override;
    std::string Location() const override;
    bool Search(const LOGQUERY& query, int limit, std::vector<LOGROW>& out) override;
    bool LoadKeys(const std::vector<std::string>& keys, std::vector<LOGROW>& out) override;

    // The last outbox entry of desk the server holds (0 when none).
    bool ForwardedUpTo(const std::string& desk, int64_t& seq, STOREERROR& error);
    // Writes outbox entries of desk in one transaction together with the desk's progress, so
    // an entry is taken once even if the desk stops before it drops it locally. alarmKeys
    // receives the keys of the alarm rows written (their state may have been set elsewhere).
    bool Forward(const std::string& desk, const std::vector<OUTBOXOP>& ops, std::vector<std::string>& alarmKeys,
                 STOREERROR& error);
    // The connection's socket, to wait on for notifications (-1 when closed).
    int Socket() const;
    // Keys whose alarm state changed at any desk since the last call, and (when asked) the
    // door shelves other desks set or ended. False when the connection is lost.
    bool TakeNotified(std::vector<std::string>& keys, std::vector<int64_t>* doorShelves = nullptr);
    bool LoadDoorShelvesById(const std::vector<int64_t>& ids, std::vector<DOORSHELF>& out);
    bool LoadDoorShelves(int64_t nowMs, std::vector<DOORSHELF>& out) override;
    bool LoadJournal(const std::string& key, std::vector<JOURNALENTRY>& out) override;
    bool Connected() const;
    // True after Open met a schema newer than this program writes.
    bool SchemaTooNew() const { return m_tooNew; }
    int SchemaVersion();

private:
    bool Exec(const char* sql, STOREERROR& error);
    bool Migrate(STOREERROR& error);
    bool Fail(STOREERROR& error, const std::string& what);
    bool Rows(const std::string& sql, const std::vector<std::string>& params, std::vector<LOGROW>& out);
    bool Doors(const std::string& where, const std::vector<std::string>& params, std::vector<DOORSHELF>& out);
    bool Write(const std::string& desk, const std::vector<OUTBOXOP>& ops, int64_t lastSeq,
               std::vector<std::string>* alarmKeys, STOREERROR& error);

    PGSETTINGS m_settings;
    PGconn* m_conn = nullptr;
    bool m_tooNew = false;
};

}  // namespace rlmod
