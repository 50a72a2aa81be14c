#pragma once
// One simulated web-service server on its own loopback port, with its own accounts,
// device model, clients, log streams and fault switches. Requests run on the shared
// pool; long polls wait on this server's condition variable until a change or their
// hold time ends.
#include <json/json.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tools/kylweb-sim/ClientRegistry.h"
#include "tools/kylweb-sim/DeviceModel.h"
#include "tools/kylweb-sim/HttpListener.h"
#include "tools/kylweb-sim/ImageStore.h"
#include "tools/kylweb-sim/LogGenerator.h"
#include "tools/kylweb-sim/LogStream.h"
#include "tools/kylweb-sim/SimThreadPool.h"
#include "tools/kylweb-sim/SimTypes.h"

namespace kylsim {

// Query keys in request order, values percent-decoded.
using QueryArgs = std::vector<std::pair<std::string, std::string>>;

class CVirtualServer {
public:
    CVirtualServer(int index, const Scenario& sc, const ServerScenario& ss, CSimThreadPool& pool,
                   CImageStore& images);
    ~CVirtualServer();
    CVirtualServer(const CVirtualServer&) = delete;
    CVirtualServer& operator=(const CVirtualServer&) = delete;

    // Binds (port 0: any free port) and serves on the pool. False when the port is taken.
    bool Start(const std::string& address, int port);
    // Closes the port, wakes every held poll and waits until every connection has ended.
    void Stop();
    int Port() const { return m_port; }
    int Index() const { return m_index; }

    // Generates the logs and status changes due since the last tick.
    void Tick(int64_t nowMs, double seconds);

    // Control.
    int InjectLog(LogCategory cat, const Json::Value& object);
    bool SetStatus(const DeviceRef& ref, const std::vector<std::string>& words, const std::string& workMode);
    void SetDirty();
    void SetFaults(const FaultSettings& f);
    FaultSettings Faults() const;
    void SetLogRates(const std::array<double, kLogCategoryCount>& rates, double statusChangesPerSecond);
    ServerCounters Counters() const;
    std::vector<OperationRecord> Operations() const;
    std::vector<std::string> ClientGuids() const;
    std::vector<int> ServedLogIds(const std::string& guid, LogCategory cat) const;
    int64_t LogCreatedMs(LogCategory cat, int id) const;
    int LastLogId(LogCategory cat) const;
    // Logs made so far that the desk must show as alarms (IsAlarmLog; an injected log by its
    // own is_alarm_msg, every injected alarm log).
    int64_t AlarmLogsCreated() const;
    std::string DeviceListJson() const;  // the GET_ALL_DEVICES members, for inspection
    const CLogGenerator& Generator() const { return m_gen; }

    static QueryArgs ParseQuery(const std::string& target);
    static std::string Arg(const QueryArgs& args, const char* key, bool* present = nullptr);
    // A whole signed 32-bit decimal; out is left alone otherwise.
    static bool ParseIntArg(const std::string& s, int& out);

private:
    std::shared_ptr<CHttpListener> NewListener();
    bool RunListener(const std::shared_ptr<CHttpListener>& http);  // needs m_listenMutex held
    void HandleService(const httplib::Request& req, httplib::Response& res);
    void HandleImage(const httplib::Request& req, httplib::Response& res);
    // Applies the connection-level faults; true when the request is finished by them.
    bool ApplyFaultsBefore(const httplib::Request& req, httplib::Response& res, FaultSettings& f);
    // Between a reply's making and its sending: holds it while the server is silent or its
    // path cut, and with slowMs until that long after arrived. f becomes the switches as they
    // then stand; true when the request is finished (dropped: the path was cut while it
    // waited, or the server went down or stopped).
    bool ApplyFaultsAfter(const httplib::Request& req, httplib::Response& res,
                          std::chrono::steady_clock::time_point arrived, FaultSettings& f);
    // Waits (m_mutex held) while the server is silent or its path cut; true when the path
    // was cut at some point of the wait.
    bool WaitWhileSilent(std::unique_lock<std::mutex>& lock);
    void SendJson(httplib::Response& res, std::string body, const FaultSettings& f);
    // The reply body, announced in full; with stallBody only its first half is sent before
    // the wait for the switch to clear (the rest follows) or for the server to stop or go
    // down (the connection is closed).
    void SetBody(httplib::Response& res, std::shared_ptr<const std::string> body, const char* contentType,
                 const FaultSettings& f);
    // Holds a stalled reply; true when it may go on.
    bool WaitWhileStalled();

    // Action handlers; each returns the reply body. Run with m_mutex unlocked.
    std::string Login(const QueryArgs& q);
    std::string Logout(const QueryArgs& q);
    std::string WebClientLogin(const QueryArgs& q);
    std::string GetAllDevices(const QueryArgs& q);
    // Held polls: hold until a change, the end of the wait asked for, or holdUntil when it
    // is set (a slow server answers then).
    std::string GetStatus(const QueryArgs& q, std::chrono::steady_clock::time_point holdUntil = {});
    std::string Operation(const std::string& action, const QueryArgs& q);
    std::string GetLogs(const QueryArgs& q, std::chrono::steady_clock::time_point holdUntil = {});
    SimClient* CheckClient(const QueryArgs& q, std::string& error);  // needs m_mutex held
    bool LogsWaiting(const SimClient& c, const std::array<int, kLogCategoryCount>& last) const;
    void WriteLogs(SimClient& c, std::array<int, kLogCategoryCount>& last, int maxLog, bool resendLast,
                   CJsonText& out);
    void WriteLog(LogCategory cat, int id, CJsonText& out) const;
    int CreateLog(LogCategory cat, int64_t nowMs);
    void Changed();  // needs m_mutex held

    const int m_index;
    const Scenario m_scenario;
    ServerScenario m_config;
    CSimThreadPool& m_pool;
    CImageStore& m_images;
    CLogGenerator m_gen;  // written only by the constructor

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;  // guarded by m_mutex; notified on every change a poll waits for
    CDeviceModel m_model;               // guarded by m_mutex
    CClientRegistry m_clients;          // guarded by m_mutex
    std::array<CLogStream, kLogCategoryCount> m_logs;  // guarded by m_mutex
    std::array<double, kLogCategoryCount> m_logDue{};  // guarded by m_mutex
    double m_statusDue = 0;                            // guarded by m_mutex
    std::mt19937_64 m_eventRng;                        // guarded by m_mutex
    uint64_t m_configVersion = 0;                      // guarded by m_mutex
    FaultSettings m_faults;                            // guarded by m_mutex
    bool m_stopping = false;                           // guarded by m_mutex
    ServerCounters m_counters;                         // guarded by m_mutex (requestsByAction unused)
    std::map<std::string, uint64_t> m_requests;        // guarded by m_mutex
    std::vector<OperationRecord> m_operations;         // guarded by m_mutex

    std::mutex m_listenMutex;                               // Start, Stop and the down switch, taken alone
    std::shared_ptr<CHttpListener> m_http;                  // guarded by m_listenMutex
    std::vector<std::shared_ptr<CHttpListener>> m_retired;  // guarded by m_listenMutex
    std::shared_ptr<std::atomic<int>> m_listening;          // running listen loops, shared with them
    std::string m_address;
    std::atomic<int> m_port{0};
};

}  // namespace kylsim
