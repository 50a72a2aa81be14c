#pragma once
// Log client tests: a recording owner, a log client that records its image requests in the
// owner's event sequence, a stderr recorder for debug lines from worker threads, and one
// simulated server with a host session's shared data and its device status client.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "images/ImageFolders.h"
#include "images/KylMgrCarPlateClient.h"
#include "images/KylMgrUsrPhotoClient.h"
#include "images/SnapshotInfo.h"
#include "platform/Guid.h"
#include "session/KylMgrLogClient.h"
#include "tools/kylweb-sim/Simulator.h"
#include "webclient/KylMgrDevStatusClient.h"
#include "webclient/KylMgrHostCallback.h"

namespace logtest {

class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override { curl_global_cleanup(); }
};

inline ::testing::Environment* const g_curlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Polls cond every 10 ms; false after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the owner saw, in arrival order. Events are "plate:<id>", "photo:<id>" (requests,
// from the probed client), "logs" (OnLogs), "playback", "snapshot", "carplate:<id>", "usrphoto:<id>".
class RecordingOwner : public CKylMgrHostCallback {
public:
    int32_t OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address, KYLLOGLIST logs) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        CheckOpen();
        m_events.push_back("logs");
        m_hostNames.push_back(hostName);
        m_lists.push_back(std::move(logs));
        m_cond.notify_all();
        return 0;
    }
    int32_t OnPlaybackInfo(kyl::GUID hostGuid, std::string hostName, std::string address,
                           KYLPLAYBACKINFO info) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        CheckOpen();
        m_events.push_back("playback");
        m_hostNames.push_back(hostName);
        m_playbacks.push_back(info);
        m_cond.notify_all();
        return 0;
    }
    int32_t OnSnapshot(kyl::GUID, std::string, std::string, KYLSNAPSHOTIMAGE image) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        CheckOpen();
        m_events.push_back("snapshot");
        m_snapshots.push_back(std::move(image));
        m_cond.notify_all();
        return 0;
    }
    int32_t OnCarPlate(kyl::GUID, std::string, std::string, SNAPSHOTINFO* slot, const uint8_t* jpeg,
                       uint32_t length) override {
        Add("carplate:" + std::to_string(slot ? slot->logId : -1));
        return 0;
    }
    int32_t OnUsrPhoto(kyl::GUID, std::string, std::string, SNAPSHOTINFO* slot) override {
        Add("usrphoto:" + std::to_string(slot ? slot->logId : -1));
        return 0;
    }

    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        CheckOpen();
        m_events.push_back(event);
        m_cond.notify_all();
    }

    // From now on every callback counts as late.
    void Close() { m_closed = true; }
    int LateCalls() const { return m_late.load(); }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<KYLLOGLIST> Lists() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lists;
    }
    std::vector<KYLPLAYBACKINFO> Playbacks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_playbacks;
    }
    std::vector<KYLSNAPSHOTIMAGE> Snapshots() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_snapshots;
    }
    std::vector<std::string> HostNames() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hostNames;
    }
    size_t Count(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(),
                                                 [&](auto& e) { return e.rfind(prefix, 0) == 0; }));
    }
    bool WaitForCount(const std::string& prefix, size_t n, int timeoutMs) {
        return WaitUntil([&] { return Count(prefix) >= n; }, timeoutMs);
    }

private:
    void CheckOpen() {
        if (m_closed) ++m_late;
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_events;         // guarded by m_mutex
    std::vector<std::string> m_hostNames;      // guarded by m_mutex
    std::vector<KYLLOGLIST> m_lists;           // guarded by m_mutex
    std::vector<KYLPLAYBACKINFO> m_playbacks;  // guarded by m_mutex
    std::vector<KYLSNAPSHOTIMAGE> m_snapshots; // guarded by m_mutex
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_late{0};
};

// The client under test, with its image requests recorded in the owner's sequence and its
// failures counted; behaviour stays the client's own.
class ProbedLogClient : public CKylMgrLogClient {
public:
    explicit ProbedLogClient(RecordingOwner& owner) : m_owner(owner) {}
    ~ProbedLogClient() override { Uninitial(); }
    int Errors() const { return m_errors.load(); }

protected:
    bool RequestCarPlateImage(const KYLLPRLOG& lprLog) override {
        m_owner.Add("plate:" + std::to_string(lprLog.log_id));
        return CKylMgrLogClient::RequestCarPlateImage(lprLog);
    }
    bool RequestUsrPhoto(const KYLACCESSLOG& accessLog) override {
        m_owner.Add("photo:" + std::to_string(accessLog.log_id));
        return CKylMgrLogClient::RequestUsrPhoto(accessLog);
    }
    void OnError(int32_t code, const char* text, int32_t action) override {
        ++m_errors;
        CKylMgrLogClient::OnError(code, text, action);
    }

private:
    RecordingOwner& m_owner;
    std::atomic<int> m_errors{0};
};

// Everything written to fd 2 while it lives goes to a file that can be searched meanwhile.
// Debug lines must be switched on (KYLMA_DEBUG) before the first line of the process.
class StderrRecorder {
public:
    StderrRecorder() {
        char name[] = "/tmp/kyl-logclient-stderr-XXXXXX";
        m_fd = ::mkstemp(name);
        m_path = name;
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_fd, 2);
    }
    ~StderrRecorder() {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        ::close(m_fd);
        std::filesystem::remove(m_path);
    }
    std::string Text() const { return ReadFile(m_path); }
    bool WaitFor(const std::string& needle, int timeoutMs) const {
        return WaitUntil([&] { return Text().find(needle) != std::string::npos; }, timeoutMs);
    }

private:
    int m_fd = -1;
    int m_saved = -1;
    std::string m_path;
};

// Lines of text that hold every needle.
inline std::vector<std::string> LinesWith(const std::string& text, const std::vector<std::string>& needles) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool all = true;
        for (const auto& n : needles) all = all && line.find(n) != std::string::npos;
        if (all) out.push_back(line);
    }
    return out;
}

// One simulated server, quiet unless a test gives it log rates, with a session's shared data,
// its status client (the only one that logs in) and the log client under test.
class LogClientSimTest : public ::testing::Test {
protected:
    virtual int MaxWaitSeconds() const { return 1; }

    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("kyl-logclient-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder / "User");
        std::filesystem::create_directories(m_folder / "Snapshot");
        SetImageBaseFolders((m_folder / "User").string() + "/", (m_folder / "Snapshot").string() + "/");

        kylsim::Scenario sc;
        sc.seed = 7;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        sc.maxWaitSeconds = MaxWaitSeconds();
        sc.eventTickMs = 20;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;

        m_info.HostName = "Log host";
        m_info.HostGUID = kyl::NewGuid();
        m_info.Address = "127.0.0.1";
        m_info.wWebPort = static_cast<uint16_t>(m_sim->Port(0));
        m_info.LoginID = "admin";
        m_info.LoginPW = "admin";
        m_host.SetConnInfo(m_info);
        ASSERT_TRUE(m_status.Initial(&m_host, &m_owner));
        ASSERT_TRUE(m_log.Initial(&m_host, &m_owner));
    }

    void TearDown() override {
        StopSession();
        m_sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    // The session's order: status client, then the log client (which starts its image clients).
    void StartSession(bool withStatus = true) {
        if (withStatus) {
            ASSERT_TRUE(m_status.Start());
        }
        ASSERT_TRUE(m_log.Start());
    }
    // The session's restart: pause everything, new connection data without token and client
    // GUID, start again.
    void RestartSession() {
        m_status.Pause();
        m_log.Pause();
        m_host.SetConnInfo(m_info);
        ASSERT_TRUE(m_status.Start());
        ASSERT_TRUE(m_log.Start());
    }
    void StopSession() {
        m_status.Pause();
        m_log.Pause();
        m_status.Uninitial();
        m_log.Uninitial();
    }

    bool LoggedIn() {
        const KYLHOSTCONNINFO c = m_host.CopyConnInfo();
        return !c.Token.empty() && !c.ClientGUID.empty();
    }
    uint64_t Requests(const std::string& action) {
        for (const auto& [name, n] : m_sim->Counters(0).requestsByAction) {
            if (name == action) return n;
        }
        return 0;
    }
    void SetFaults(const std::function<void(kylsim::FaultSettings&)>& change) {
        kylsim::FaultSettings f;
        change(f);
        ASSERT_TRUE(m_sim->SetFaults(0, f));
    }

    std::filesystem::path m_folder;
    std::unique_ptr<kylsim::CSimulator> m_sim;  // outlives the clients: the status client logs out
    KYLHOSTCONNINFO m_info;
    KYLHOSTDATA m_host;
    RecordingOwner m_owner;
    CKylMgrDevStatusClient m_status;
    ProbedLogClient m_log{m_owner};
};

}  // namespace logtest
