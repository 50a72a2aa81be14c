#pragma once
// One quiet simulated server (no generated logs or status changes, short poll holds) with a
// host session's shared data, a recording owner, and the device status and operation clients.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysInfo.h"
#include "tests/webclient/DevClientTestSupport.h"
#include "tools/kylweb-sim/Simulator.h"
#include "webclient/KylMgrDevOpClient.h"
#include "webclient/KylMgrDevStatusClient.h"

// Counts and stamps the failures the client sees; behaviour stays the client's own.
class ProbedStatusClient : public CKylMgrDevStatusClient {
public:
    int Errors() const { return m_errors.load(); }
    std::vector<uint32_t> ErrorTicks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ticks;
    }

protected:
    void OnError(int32_t code, const char* text, int32_t action) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ticks.push_back(kyl::GetTickCount());
        }
        ++m_errors;
        CKylMgrDevStatusClient::OnError(code, text, action);
    }

private:
    std::atomic<int> m_errors{0};
    std::mutex m_mutex;
    std::vector<uint32_t> m_ticks;  // guarded by m_mutex
};

class DevClientsSimTest : public ::testing::Test {
protected:
    virtual int MaxWaitSeconds() const { return 1; }

    void SetUp() override {
        kylsim::Scenario sc;
        sc.seed = 11;
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        sc.server.accounts = {{"admin", "secret"}};
        sc.maxWaitSeconds = MaxWaitSeconds();
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        // A fault switched right after Start could race the server's first accept; one
        // answered request shows it is serving.
        ASSERT_TRUE(AnswersHttp(m_sim->Port(0)));

        KYLHOSTCONNINFO info;
        info.HostName = "Sim host";
        info.HostGUID = kyl::NewGuid();
        info.Address = "127.0.0.1";
        info.wWebPort = static_cast<uint16_t>(m_sim->Port(0));
        info.LoginID = "admin";
        info.LoginPW = "secret";
        m_host.SetConnInfo(info);
        ASSERT_TRUE(m_status.Initial(&m_host, &m_owner));
    }

    void TearDown() override {
        m_op.Pause();
        m_status.Pause();
        m_status.Uninitial();
        m_op.Uninitial();
        m_sim.reset();
    }

    // The session's start order: status client first, then the operation client.
    void StartClients(bool withOp = false) {
        ASSERT_TRUE(m_status.Start());
        if (withOp) {
            ASSERT_TRUE(m_op.Initial(&m_owner, &m_host));
            ASSERT_TRUE(m_op.Start());
        }
    }

    static bool AnswersHttp(int port) {
        CURL* curl = curl_easy_init();
        if (!curl) return false;
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 3000L);
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        return status != 0;
    }

    uint64_t Requests(const std::string& action) {
        for (const auto& [name, n] : m_sim->Counters(0).requestsByAction)
            if (name == action) return n;
        return 0;
    }

    // Sets a door's status words on the server and waits until a delivered change list
    // carries them.
    bool DoorChangeArrives(int ctrlId, int drId, const std::string& word, int timeoutMs = 5000) {
        kylsim::DeviceRef ref;
        ref.kind = kylsim::DeviceKind::door;
        ref.id = ctrlId;
        ref.subId = drId;
        if (!m_sim->SetDeviceStatus(0, ref, {word})) return false;
        return m_owner.WaitForLists(
            [&](const auto& lists) {
                for (const auto& l : lists) {
                    const KYLDOORDATA* d = FindDoor(l.list, ctrlId, drId);
                    if (!l.list.fullList && d && d->dr_status == std::vector<std::string>{word}) return true;
                }
                return false;
            },
            timeoutMs);
    }

    // The first door of the first delivered list.
    std::pair<int, int> FirstDoor() {
        const auto lists = m_owner.Lists();
        if (lists.empty() || lists[0].list.ctrls.empty() || lists[0].list.ctrls[0].doors.empty())
            return {-1, -1};
        return {lists[0].list.ctrls[0].ctrl_id, lists[0].list.ctrls[0].doors[0].dr_id};
    }

    std::unique_ptr<kylsim::CSimulator> m_sim;  // outlives the clients: they log out to it
    KYLHOSTDATA m_host;
    RecordingHostCallback m_owner;
    ProbedStatusClient m_status;
    CKylMgrDevOpClient m_op;
};
