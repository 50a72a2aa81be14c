// GET_LOGS: the log long poll of one server.
#include "tools/kylweb-sim/VirtualServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace kylsim {
namespace {

// Request keys of the last identifiers, by category; the system category has none.
const char* const kLastIdKeys[kLogCategoryCount] = {"a_logid", "am_logid", "e_logid",
                                                    "l_logid", nullptr,    "i_logid"};

// The first identifier a client with this last identifier is to receive. A client that
// has seen nothing (a negative identifier) starts with the newest logs rather than the
// whole history.
int FirstWanted(int last, int lastId, int maxLog) {
    if (last < 0) return std::max(1, lastId - maxLog + 1);
    return last + 1;
}

}  // namespace

bool CVirtualServer::LogsWaiting(const SimClient& c, const std::array<int, kLogCategoryCount>& last) const {
    for (int i = 0; i < kLogCategoryCount; ++i) {
        int seen = i == static_cast<int>(LogCategory::system) ? c.systemSeen : last[static_cast<size_t>(i)];
        int lastId = m_logs[static_cast<size_t>(i)].LastId();
        if (lastId > 0 && (seen < 0 || lastId > seen)) return true;
    }
    return false;
}

void CVirtualServer::WriteLog(LogCategory cat, int id, CJsonText& out) const {
    const CLogStream& s = m_logs[static_cast<size_t>(cat)];
    if (const std::string* text = s.Stored(id)) {
        out.Raw(*text);
        return;
    }
    m_gen.Write(cat, id, s.CreatedMs(id), out);
}

void CVirtualServer::WriteLogs(SimClient& c, std::array<int, kLogCategoryCount>& last, int maxLog,
                               bool resendLast, CJsonText& out) {
    for (int i = 0; i < kLogCategoryCount; ++i) {
        LogCategory cat = static_cast<LogCategory>(i);
        int seen = cat == LogCategory::system ? c.systemSeen : last[static_cast<size_t>(i)];
        int lastId = m_logs[static_cast<size_t>(i)].LastId();
        int first = FirstWanted(seen, lastId, maxLog);
        int end = std::min(lastId, first + maxLog - 1);
        // resendLast: the record the client already has comes again ahead of the new ones,
        // and every alarm record comes twice in a row, as a server that repeats itself
        // would send them; the client's duplicate rules must sort that out.
        const int copies = resendLast && cat == LogCategory::alarm ? 2 : 1;
        auto emit = [&](int id) {
            for (int k = 0; k < copies; ++k) {
                WriteLog(cat, id, out);
                m_clients.RecordServed(c.guid, cat, id);
            }
        };
        out.Key(LogCategoryReplyKey(cat)).BeginArray();
        if (resendLast && seen >= 1 && seen <= lastId) emit(seen);
        for (int id = first; id <= end; ++id) emit(id);
        out.EndArray();
        if (cat == LogCategory::system && end >= first) c.systemSeen = end;
    }
}

std::string CVirtualServer::GetLogs(const QueryArgs& q, std::chrono::steady_clock::time_point holdUntil) {
    int waitS = 10, maxLog = 10;
    ParseIntArg(Arg(q, "wait_time"), waitS);
    ParseIntArg(Arg(q, "max_log"), maxLog);
    waitS = std::clamp(waitS, 0, m_scenario.maxWaitSeconds);
    maxLog = std::clamp(maxLog, 1, 1000);
    std::array<int, kLogCategoryCount> last;
    for (int i = 0; i < kLogCategoryCount; ++i) {
        last[static_cast<size_t>(i)] = -1;
        if (kLastIdKeys[i]) ParseIntArg(Arg(q, kLastIdKeys[i]), last[static_cast<size_t>(i)]);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitS);
    if (holdUntil != std::chrono::steady_clock::time_point{}) deadline = holdUntil;
    std::string token = Arg(q, "token"), guid = Arg(q, "client_guid");

    std::unique_lock<std::mutex> lock(m_mutex);
    std::string error;
    SimClient* c = CheckClient(q, error);
    if (!c) return error;
    for (;;) {
        if (LogsWaiting(*c, last)) break;
        if (m_stopping || m_faults.down) break;
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) break;
        c = m_clients.Find(guid, token);
        if (!c) return "{\"success\":0,\"errcode\":11,\"errmsg\":\"Invalid client\"}";
    }
    CJsonText out;
    out.Reserve(4096);
    out.BeginObject().KeyInt("success", 1).KeyInt("errcode", 0).KeyStr("errmsg", "");
    if (!LogsWaiting(*c, last)) {
        out.KeyInt("has_data", 0).EndObject();
        return out.Take();
    }
    out.KeyInt("has_data", 1);
    WriteLogs(*c, last, maxLog, m_faults.resendLast, out);
    out.EndObject();
    return out.Take();
}

}  // namespace kylsim
