/*
 * Runs one simulated web-service server: it listens on a port, makes logs and status changes as
 * time passes, and wakes the requests waiting for them. Start binds a listener and posts its
 * serving loop to the shared pool, and NewListener routes two paths to this object's request
 * handlers. Tick and the calls that inject a log, set a status or mark the server dirty change
 * state under m_mutex and then notify the waiters. Stop raises the stopping flag, closes the
 * listeners and returns only once the count of running loops is zero, because those loops reach
 * back into this object.
 */
#include "tools/kylweb-sim/VirtualServer.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/kylweb-sim/Faults.h"
#include "tools/kylweb-sim/ServerTaskQueue.h"

namespace kylsim {
namespace {

constexpr int kListenBacklog = 4096;
// Well above the longest a connection lives once stopping began (read time-out 30 s).
constexpr int kStopLimitSeconds = 90;

// Gives each server a repeatable seed of its own from the scenario seed and its index. The + 1
// keeps seed 0 with index 0 from starting at zero, which the shifts and the multiplication would
// leave at zero.
uint64_t ServerSeed(uint64_t seed, int index) {
    uint64_t x = seed * 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(index) + 1;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    return x ^ (x >> 27);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns %XX into one byte: "%41" gives 4 * 16 + 1 = 65, 'A'. A '%' without two hex digits after it
// is copied as it stands, so "%4" and "%zz" come out unchanged, and so does '+'.
std::string PercentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

// The model, the log generator and the event generator repeat for the same seed and index; the
// client registry's seed also takes random_device, so it differs between runs. The model must be
// generated before m_gen.Init, which is given it.
CVirtualServer::CVirtualServer(int index, const Scenario& sc, const ServerScenario& ss, CSimThreadPool& pool,
                               CImageStore& images)
    : m_index(index),
      m_scenario(sc),
      m_config(ss),
      m_pool(pool),
      m_images(images),
      m_clients(std::random_device{}() ^ ServerSeed(sc.seed, index)),
      m_eventRng(ServerSeed(sc.seed, index) ^ 0x5eedULL),
      m_faults(ss.faults),
      m_listening(std::make_shared<std::atomic<int>>(0)) {
    m_model.Generate(ss, ServerSeed(sc.seed, index));
    m_gen.Init(m_model, ServerSeed(sc.seed, index), ss.cardHolders, index);
    // Real sites do not log in step: each server starts its generators at a phase of its own
    // (from its seed), so hundreds of servers do not all make their logs in the same tick.
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    // The starting fraction shortens the wait for the first log: with a phase of 0.75 and 0.5 logs
    // a second, it falls due after 0.25 / 0.5 = 0.5 s.
    for (double& due : m_logDue) due = phase(m_eventRng);
    m_statusDue = phase(m_eventRng);
}

CVirtualServer::~CVirtualServer() { Stop(); }

// Splits at '&' and the first '=' before decoding, so an encoded %26 or %3D stays part of its key
// or value. "/x?a=1&&b" gives a = "1" and b = "", and "a=b=c" gives a = "b=c". Duplicates are all
// kept, in order.
QueryArgs CVirtualServer::ParseQuery(const std::string& target) {
    QueryArgs args;
    size_t q = target.find('?');
    if (q == std::string::npos) return args;
    size_t pos = q + 1;
    while (pos <= target.size()) {
        size_t amp = target.find('&', pos);
        if (amp == std::string::npos) amp = target.size();
        if (amp > pos) {  // "&&" leaves an empty item, which names nothing
            std::string item = target.substr(pos, amp - pos);
            size_t eq = item.find('=');
            if (eq == std::string::npos)
                args.emplace_back(PercentDecode(item), std::string());
            else
                args.emplace_back(PercentDecode(item.substr(0, eq)), PercentDecode(item.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return args;
}

// The first of several equal keys wins. A missing key and an empty value both return an empty
// string; only present tells them apart.
std::string CVirtualServer::Arg(const QueryArgs& args, const char* key, bool* present) {
    for (const auto& [k, v] : args)
        if (k == key) {
            if (present) *present = true;
            return v;
        }
    if (present) *present = false;
    return {};
}

bool CVirtualServer::ParseIntArg(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Parsing in 64 bits lets the range check see a value such as 2147483648 before it is
    // narrowed. errno is cleared first because strtoll sets it only on overflow, and end shows
    // trailing text, as in "12x".
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < -2147483647LL - 1 || v > 2147483647LL) return false;
    out = static_cast<int>(v);
    return true;
}

std::shared_ptr<CHttpListener> CVirtualServer::NewListener() {
    auto http = std::make_shared<CHttpListener>();
    http->new_task_queue = [this] { return new CServerTaskQueue(m_pool); };
    http->Get("/KylWeb/WebService.srf",
              [this](const httplib::Request& req, httplib::Response& res) { HandleService(req, res); });
    http->Get("/KylWeb/bin/GetImage.srf",
              [this](const httplib::Request& req, httplib::Response& res) { HandleImage(req, res); });
    return http;
}

bool CVirtualServer::RunListener(const std::shared_ptr<CHttpListener>& http) {
    auto listening = m_listening;
    // Counted before the loop is posted, so Stop cannot read zero while a loop is queued but has
    // not begun. A refused post takes the count back.
    ++*listening;
    if (!m_pool.Post([http, listening] {
            http->Serve();
            // Once the count drops, Stop may return and this server may be destroyed, so the
            // decrement goes through the task's own shared pointer and not through this.
            --*listening;
        })) {
        --*listening;
        return false;
    }
    m_http = http;
    return true;
}

// Calling it again while a listener is running changes nothing and returns true. m_mutex is taken
// here inside m_listenMutex; taking the two in the opposite order elsewhere could deadlock.
bool CVirtualServer::Start(const std::string& address, int port) {
    std::lock_guard<std::mutex> listenLock(m_listenMutex);
    if (m_http) return true;
    bool down;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
        down = m_faults.down;
    }
    auto http = NewListener();
    int bound = http->Bind(address, port, kListenBacklog);
    if (bound <= 0) return false;
    m_address = address;
    m_port = bound;
    if (down) {
        // Down from the start: the port is taken once so the server has its number, and
        // switching down off listens there.
        http->Close();
        m_retired.push_back(std::move(http));
        return true;
    }
    return RunListener(http);
}

void CVirtualServer::Stop() {
    {
        // The flag goes up and the waiters are woken before the listeners close, so held requests
        // can see it and end instead of keeping their loops alive.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        Changed();
    }
    {
        std::lock_guard<std::mutex> listenLock(m_listenMutex);
        // The move leaves m_http empty, so a second Stop finds nothing new to close and a later
        // Start makes a fresh listener.
        if (m_http) m_retired.push_back(std::move(m_http));
        for (auto& http : m_retired) http->Close();
    }
    // A closed listener's loop ends at once; what remains is waiting for its connections.
    // Idle keep-alive connections would otherwise linger until their time-out, and every
    // other one ends within the library's read and write time-outs. Past any sound bound
    // something is wedged: end loudly rather than hang, and rather than return while
    // connection threads still use this server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStopLimitSeconds);
    while (*m_listening > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(
                stderr,
                "kylweb-sim: server %d (port %d) still has %d listen loop(s) after %d s of stopping\n",
                m_index, m_port.load(), m_listening->load(), kStopLimitSeconds);
            std::abort();
        }
        ShutdownConnections(m_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The lock is released during the wait above and taken again only to drop the listeners, now
    // that no loop is running.
    std::lock_guard<std::mutex> listenLock(m_listenMutex);
    m_retired.clear();
}

// Wakes every waiter, as each may be waiting for something different. The state must be changed
// under the same m_mutex first, or a waiter could check too early and miss the wake-up.
void CVirtualServer::Changed() { m_changed.notify_all(); }

int CVirtualServer::CreateLog(LogCategory cat, int64_t nowMs) {
    ++m_counters.logsGenerated;
    return m_logs[static_cast<size_t>(cat)].Append(nowMs);
}

void CVirtualServer::Tick(int64_t nowMs, double seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool changed = m_model.ApplyDueChanges(nowMs);
    for (int c = 0; c < kLogCategoryCount; ++c) {
        // Fractions carry over between ticks, so low rates still produce logs and the average rate
        // holds however long a tick is. With 0.3 left over, 2.5 logs a second and a 0.5 s tick,
        // the sum is 1.55: one log is made and 0.55 stays.
        m_logDue[static_cast<size_t>(c)] += m_config.logRates[static_cast<size_t>(c)] * seconds;
        while (m_logDue[static_cast<size_t>(c)] >= 1.0) {
            m_logDue[static_cast<size_t>(c)] -= 1.0;
            CreateLog(static_cast<LogCategory>(c), nowMs);
            changed = true;
        }
    }
    m_statusDue += m_config.statusChangesPerSecond * seconds;
    while (m_statusDue >= 1.0) {
        m_statusDue -= 1.0;
        m_model.RandomChange(m_eventRng);
        changed = true;
    }
    // One wake-up covers everything made in this tick, and waiters can go on only after the lock
    // is released.
    if (changed) Changed();
}

// Returns the stream's own id even when the object carries a different log_id. The lock spans
// NextId and AppendText, so no other log can take that id in between. Anything but a JSON object
// is treated as an empty one, giving a log with just its log_id.
int CVirtualServer::InjectLog(LogCategory cat, const Json::Value& object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CLogStream& stream = m_logs[static_cast<size_t>(cat)];
    int id = stream.NextId();
    Json::Value obj = object.isObject() ? object : Json::Value(Json::objectValue);
    // A log_id given by the caller is kept as sent, so malformed identifiers can be served.
    CJsonText out;
    out.BeginObject();
    if (!obj.isMember("log_id")) out.KeyInt("log_id", id);
    Json::StreamWriterBuilder wb;
    wb["indentation"] = "";
    for (const auto& name : obj.getMemberNames()) out.Key(name).Raw(Json::writeString(wb, obj[name]));
    out.EndObject();
    ++m_counters.logsGenerated;
    stream.AppendText(RealtimeMs(), out.Take());
    Changed();
    return id;
}

bool CVirtualServer::SetStatus(const DeviceRef& ref, const std::vector<std::string>& words,
                               const std::string& workMode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_model.SetStatus(ref, words, workMode)) return false;
    Changed();
    return true;
}

void CVirtualServer::SetDirty() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_configVersion;
    Changed();
}

FaultSettings CVirtualServer::Faults() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

// Takes effect from the next Tick. Fractions already built up in m_logDue and m_statusDue are
// kept.
void CVirtualServer::SetLogRates(const std::array<double, kLogCategoryCount>& rates,
                                 double statusChangesPerSecond) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.logRates = rates;
    m_config.statusChangesPerSecond = statusChangesPerSecond;
}

ServerCounters CVirtualServer::Counters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    ServerCounters c = m_counters;
    // The per-action counts are kept in m_requests and copied in only here, so they come out
    // sorted by action name.
    c.requestsByAction.assign(m_requests.begin(), m_requests.end());
    return c;
}

std::vector<OperationRecord> CVirtualServer::Operations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_operations;
}

std::vector<std::string> CVirtualServer::ClientGuids() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clients.ClientGuids();
}

std::vector<int> CVirtualServer::ServedLogIds(const std::string& guid, LogCategory cat) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clients.Served(guid, cat);
}

int64_t CVirtualServer::LogCreatedMs(LogCategory cat, int id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logs[static_cast<size_t>(cat)].CreatedMs(id);
}

// Walks every alarm and lpr id from 1 under m_mutex, so the cost grows with the logs made. A log
// without stored text is judged by the generator from its id; a stored alarm log counts outright,
// a stored lpr log by its text.
int64_t CVirtualServer::AlarmLogsCreated() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t n = 0;
    for (LogCategory cat : {LogCategory::alarm, LogCategory::lpr}) {
        const CLogStream& stream = m_logs[static_cast<size_t>(cat)];
        for (int id = 1; id <= stream.LastId(); ++id) {
            const std::string* stored = stream.Stored(id);
            if (!stored) n += m_gen.IsAlarmLog(cat, id) ? 1 : 0;
            else if (cat == LogCategory::alarm || stored->find("\"is_alarm_msg\":1") != std::string::npos) ++n;
        }
    }
    return n;
}

int CVirtualServer::LastLogId(LogCategory cat) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logs[static_cast<size_t>(cat)].LastId();
}

std::string CVirtualServer::DeviceListJson() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    CJsonText out;
    out.BeginObject();
    m_model.WriteFullList(out);
    out.EndObject();
    return out.Take();
}

}  // namespace kylsim
