/*
 * Holds the sessions of one simulated server, the clients registered in them and the log
 * identifiers served to each client. NewToken opens a session, NewClient ties a client to a token,
 * and Find returns it for that same pair. DropToken does not touch the served identifiers or the
 * GUID list, so both can be read after a client is gone. Tokens and GUIDs come from one seeded
 * generator: the same seed and call order give the same values.
 */
#include "tools/kylweb-sim/ClientRegistry.h"

#include <cstdio>

namespace kylsim {
namespace {
// A client that logs in again after every failure leaves its old tokens behind; keep
// the newest ones only.
constexpr size_t kMaxTokens = 4096;
}  // namespace

CClientRegistry::CClientRegistry(uint64_t randomSeed) : m_rng(randomSeed) {}

std::string CClientRegistry::RandomHex(int digits) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s;
    // The low four bits give an index from 0 to 15; each digit uses up one generator step.
    for (int i = 0; i < digits; ++i) s.push_back(kHex[m_rng() & 15]);
    return s;
}

std::string CClientRegistry::NewToken(const std::string& user) {
    std::string token = RandomHex(32);
    m_tokens[token] = user;
    m_tokenOrder.push_back(token);
    while (m_tokenOrder.size() > kMaxTokens) {
        DropToken(m_tokenOrder.front());
    }
    return token;
}

bool CClientRegistry::ValidToken(const std::string& token) const { return m_tokens.count(token) != 0; }

bool CClientRegistry::DropToken(const std::string& token) {
    if (m_tokens.erase(token) == 0) return false;
    for (auto it = m_tokenOrder.begin(); it != m_tokenOrder.end(); ++it)
        if (*it == token) {
            m_tokenOrder.erase(it);
            break;
        }
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (it->second.token == token)
            it = m_clients.erase(it);
        else
            ++it;
    }
    return true;
}

// Cuts 32 random digits into the 8-4-4-4-12 form. The returned reference points into the map and
// holds until the client is erased.
SimClient& CClientRegistry::NewClient(const std::string& token) {
    std::string g = RandomHex(32);
    std::string guid = g.substr(0, 8) + "-" + g.substr(8, 4) + "-" + g.substr(12, 4) + "-" + g.substr(16, 4) +
                       "-" + g.substr(20, 12);
    SimClient& c = m_clients[guid];
    c.guid = guid;
    c.token = token;
    m_guidOrder.push_back(guid);
    return c;
}

// An unknown GUID and a GUID under another token both give null, so the caller cannot tell them
// apart.
SimClient* CClientRegistry::Find(const std::string& guid, const std::string& token) {
    auto it = m_clients.find(guid);
    if (it == m_clients.end() || it->second.token != token) return nullptr;
    return &it->second;
}

void CClientRegistry::RecordServed(const std::string& guid, LogCategory cat, int logId) {
    Ranges& r = m_served[guid][static_cast<size_t>(cat)];
    // Serving 1, 2, 3, 7, 3 leaves the runs (1,3), (7,7), (3,3): a repeated identifier opens a new
    // run, so repeats stay visible in Served.
    if (!r.empty() && r.back().second + 1 == logId) {
        r.back().second = logId;
    } else {
        r.emplace_back(logId, logId);
    }
}

std::vector<int> CClientRegistry::Served(const std::string& guid, LogCategory cat) const {
    std::vector<int> out;
    auto it = m_served.find(guid);
    if (it == m_served.end()) return out;
    for (const auto& [first, last] : it->second[static_cast<size_t>(cat)])
        for (int id = first; id <= last; ++id) out.push_back(id);
    return out;
}

std::vector<std::string> CClientRegistry::ClientGuids() const { return m_guidOrder; }

// Ordered by GUID, not by registration. The pointers lead into the map, so dropping a client
// invalidates its pointer.
std::vector<SimClient*> CClientRegistry::Clients() {
    std::vector<SimClient*> out;
    for (auto& [guid, c] : m_clients) out.push_back(&c);
    return out;
}

}  // namespace kylsim
