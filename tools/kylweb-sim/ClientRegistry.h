#pragma once
// Session tokens and registered monitoring clients of one server, with each client's
// status and log cursors and the record of every log identifier it was served. Not
// thread-safe: the owning server guards it.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/kylweb-sim/SimTypes.h"

namespace kylsim {

struct SimClient {
    std::string guid;
    std::string token;
    uint64_t statusSeen = 0;  // device model version of the last status reply
    uint64_t configSeen = 0;  // configuration version of the last status reply
    int systemSeen = -1;      // the request carries no system identifier, so the server keeps it
};

class CClientRegistry {
public:
    explicit CClientRegistry(uint64_t randomSeed);

    std::string NewToken(const std::string& user);
    bool ValidToken(const std::string& token) const;
    // Forgets the token and every client registered under it.
    bool DropToken(const std::string& token);
    SimClient& NewClient(const std::string& token);
    // The client with this GUID registered under this token, or null.
    SimClient* Find(const std::string& guid, const std::string& token);

    void RecordServed(const std::string& guid, LogCategory cat, int logId);
    std::vector<int> Served(const std::string& guid, LogCategory cat) const;
    std::vector<std::string> ClientGuids() const;  // every client ever registered, in order
    std::vector<SimClient*> Clients();

private:
    std::string RandomHex(int digits);
    using Ranges = std::vector<std::pair<int, int>>;  // runs of consecutive identifiers, in serving order

    std::mt19937_64 m_rng;
    std::map<std::string, std::string> m_tokens;  // token -> user
    std::deque<std::string> m_tokenOrder;         // oldest first, for the cap
    std::map<std::string, SimClient> m_clients;   // guid -> client
    std::map<std::string, std::array<Ranges, kLogCategoryCount>> m_served;
    std::vector<std::string> m_guidOrder;
};

}  // namespace kylsim
