/*
 * Gives session tests servers to talk to, files to load and a place where results land. A test
 * writes its HostSpec rows to disk, loads them through Options and HostListPath, then polls the
 * recorder with WaitFor, because callbacks may arrive on other threads. The recorder's containers
 * share one mutex, while its counters and closed flag are atomic. Records are looked up by GUID
 * text, so a HostSpec must spell its GUID exactly as GuidToString prints it.
 */
#pragma once
// Simulated servers, a recording receiver for session callbacks and tree-host calls, and
// host list files written the way the calling application writes them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "images/ImageFolders.h"
#include "images/SnapshotInfo.h"
#include "session/HostListCipher.h"
#include "session/HostListFile.h"
#include "session/TreeHostCallback.h"
#include "tools/kylweb-sim/Simulator.h"
#include "webclient/KylMgrHostCallback.h"

namespace sessiontest {

// Records every callback by host GUID text; after Close() any further callback is counted
// as late.
class CRecorder : public CKylMgrHostCallback, public CTreeHostCallback {
public:
    int32_t OnDeviceList(kyl::GUID g, std::string, std::string, KYLDEVICELIST) override {
        Note(g, [&](Host& h) { ++h.deviceLists; });
        return 0;
    }
    // Keeps the access log ids in arrival order. A list with no access logs adds no id but still
    // counts as a call.
    int32_t OnLogs(kyl::GUID g, std::string, std::string, KYLLOGLIST logs) override {
        Note(g, [&](Host& h) {
            for (const auto& l : logs.access) h.accessIds.push_back(l.log_id);
        });
        return 0;
    }
    int32_t OnUsrPhoto(kyl::GUID g, std::string, std::string, SNAPSHOTINFO*) override {
        Note(g, [&](Host& h) { ++h.photos; });
        return 0;
    }
    int32_t OnCarPlate(kyl::GUID g, std::string, std::string, SNAPSHOTINFO*, const uint8_t*,
                       uint32_t) override {
        Note(g, [&](Host& h) { ++h.plates; });
        return 0;
    }

    // Takes ownership of the host. The log text is built first because host is null after the
    // move.
    bool HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tree.push_back("add " + host->HostGUID + " " + host->HostName);
        m_treeHosts.push_back(std::move(host));
        return true;
    }
    // The call is logged even when no host has the GUID, in which case the result is false. Only
    // the name and address are copied; the stored host keeps its other fields from when it was
    // added.
    bool HostList_UpdateHost(const KYLHOSTINFO& host) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tree.push_back("update " + host.HostGUID + " " + host.HostName);
        for (auto& h : m_treeHosts)
            if (h->guid == host.guid) {
                h->HostName = host.HostName;
                h->Address = host.Address;
                return true;
            }
        return false;
    }
    // The log line carries the GUID text without a name. An unknown GUID changes nothing but the
    // log.
    void HostList_DeleteHost(const kyl::GUID& guid) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tree.push_back("delete " + kyl::GuidToString(guid));
        for (auto it = m_treeHosts.begin(); it != m_treeHosts.end(); ++it)
            if ((*it)->guid == guid) {
                m_treeHosts.erase(it);
                // The erase invalidates the iterator, so the loop has to end here.
                break;
            }
    }

    struct Host {
        int deviceLists = 0;
        int photos = 0;
        int plates = 0;
        std::vector<int> accessIds;
    };

    // Returns a copy, so the caller can read it without the lock while callbacks go on. A GUID not
    // heard from yet gets an empty record, which lets a test poll a host before its first
    // callback.
    Host Get(const std::string& guidText) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_hosts[guidText];
    }
    std::vector<std::string> TreeCalls() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_tree;
    }
    // Forgets the call history only; the hosts stay, so TreeHostCount does not change.
    void ClearTreeCalls() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tree.clear();
    }
    size_t TreeHostCount() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_treeHosts.size();
    }
    // Recording goes on after this. Later callbacks are still stored, and raise the late count
    // too.
    void Close() { m_closed = true; }
    int LateCalls() const { return m_late.load(); }
    int Calls() const { return m_calls.load(); }

private:
    // The counters change before the lock is taken, so a callback still waiting for it is already
    // visible in Calls and LateCalls. fn runs with m_lock held and must not call the recorder's
    // locking methods, since std::mutex is not recursive. Tree-host calls do not pass through here
    // and change neither counter.
    void Note(const kyl::GUID& g, const std::function<void(Host&)>& fn) {
        ++m_calls;
        if (m_closed) ++m_late;
        std::lock_guard<std::mutex> lock(m_lock);
        fn(m_hosts[kyl::GuidToString(g)]);
    }

    std::mutex m_lock;
    std::map<std::string, Host> m_hosts;                    // guarded by m_lock
    std::vector<std::string> m_tree;                        // guarded by m_lock
    std::vector<std::unique_ptr<KYLHOSTINFO>> m_treeHosts;  // guarded by m_lock
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_late{0};
    std::atomic<int> m_calls{0};
};

// Tests fill the fields by position, as in {guid, name, address, port}, so their order matters.
struct HostSpec {
    std::string guid;
    std::string name;
    std::string address = "127.0.0.1";
    int port = 0;
    std::string user = "admin";
    std::string password = "admin";
};

// Runs done on the calling thread about every 20 ms. done must take whatever locks its data needs.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look after the deadline catches a condition that came true during the final sleep. It
    // also makes a time-out of 0 a single check.
    return done();
}

inline std::unique_ptr<KYLHOSTINFO> MakeHostInfo(const HostSpec& spec) {
    auto info = std::make_unique<KYLHOSTINFO>();
    info->byHostKind = KYLHOST_KIND_FILE;
    kyl::GuidFromString(spec.guid, info->guid);
    info->HostGUID = spec.guid;
    info->HostName = spec.name;
    info->Address = spec.address;
    info->LoginID = spec.user;
    info->LoginPW = spec.password;
    // The port narrows to 16 bits, so it has to be within 0 to 65535.
    info->wWebPort = static_cast<uint16_t>(spec.port);
    return info;
}

// Simulated servers (no generated events unless asked) and a scratch data folder with the
// image folders set to it.
class SessionFixture : public ::testing::Test {
protected:
    // SetUp calls this and Tune, not the constructor, so overrides in a derived fixture take
    // effect.
    virtual int ServerCount() { return 1; }
    virtual void Tune(kylsim::Scenario&) {}

    void SetUp() override {
        kylsim::Scenario sc;
        sc.servers = ServerCount();
        sc.seed = 11;
        // The quiet defaults are set before Tune runs, so an override can turn single sources back
        // on, such as logRates[0] = 20 for access logs.
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        sc.snapshotWidth = 640;
        sc.snapshotHeight = 360;
        Tune(sc);
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;

        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        // The slash is added afterwards because file names are appended directly to m_dir.
        char tmpl[] = "/tmp/kyl-session-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = std::string(tmpl) + "/";
        std::filesystem::create_directories(m_dir + "Photo/User");
        std::filesystem::create_directories(m_dir + "Photo/Snapshot");
        SetImageBaseFolders(m_dir + "Photo/User/", m_dir + "Photo/Snapshot/");
    }

    void TearDown() override {
        // The simulator goes before the folder. Removal reports through the error code, so a
        // leftover file cannot make the tear-down throw.
        m_sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Writes the encrypted host list and a monitor state file naming every listed GUID (and
    // one unlisted GUID, since a monitor state file naming no host fails to load).
    void WriteHostList(const std::vector<HostSpec>& hosts) {
        std::string json = "{\"HostList\":[";
        for (size_t i = 0; i < hosts.size(); ++i) {
            const HostSpec& h = hosts[i];
            if (i) json += ",";
            // Text is inserted without escaping, so HostSpec values must not contain quotes or
            // backslashes.
            json += "{\"HostGUID\":\"" + h.guid + "\",\"HostName\":\"" + h.name + "\",\"Address\":\"" +
                    h.address + "\",\"LoginID\":\"" + h.user + "\",\"LoginPW\":\"" + h.password +
                    "\",\"wWebPort\":" + std::to_string(h.port) + "}";
        }
        json += "]}";
        std::vector<uint8_t> cipher;
        ASSERT_TRUE(HostListFile_Encrypt(json, HostListKey_Default(), cipher));
        // The temporary stream closes at the end of this statement, which puts the whole list on
        // disk before the monitor file is begun.
        std::ofstream(m_dir + kHostListFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));
        std::ofstream ini(MonitorStateFilePath(m_dir, "T"));
        // The extra one is the unlisted GUID: two hosts give Num=3, with sections 0 and 1 for them
        // and 2 for the extra.
        ini << "[Monitor]\nNum=" << hosts.size() + 1 << "\n";
        for (size_t i = 0; i < hosts.size(); ++i)
            ini << "[" << i << "]\nGUID=" << hosts[i].guid << "\nEnable=1\n";
        ini << "[" << hosts.size() << "]\nGUID=00000000-0000-0000-0000-0000000000FF\nEnable=1\n";
    }

    // The message callback holds this, so the options must not be used after the fixture is gone.
    // m_messages has no lock, so read it only once the load has finished.
    HOSTLISTLOADOPTIONS Options() {
        HOSTLISTLOADOPTIONS options;
        EXPECT_TRUE(HostListLoadOptions_Init(options, m_dir, "T"));
        options.getText = [](const std::string&) { return std::string(); };
        options.showMessage = [this](const std::string& text, unsigned) { m_messages.push_back(text); };
        return options;
    }

    std::string HostListPath() const { return m_dir + kHostListFileName; }
    int Port(int i) const { return m_sim->Port(i); }

    std::unique_ptr<kylsim::CSimulator> m_sim;
    std::string m_dir;
    std::vector<std::string> m_messages;
};

}  // namespace sessiontest
