#pragma once
// Shared by the device status and device operation client tests: libcurl set-up, a host
// callback that records what the clients report, and request-line helpers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "platform/SysInfo.h"
#include "webclient/KylMgrHostCallback.h"

class DevClientCurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override { curl_global_cleanup(); }
};

inline ::testing::Environment* const g_devClientCurlEnvironment =
    ::testing::AddGlobalTestEnvironment(new DevClientCurlEnvironment);

// Records every OnDeviceList and OnDevOpFail; waits are bounded so a broken client fails the
// test instead of hanging it.
class RecordingHostCallback : public CKylMgrHostCallback {
public:
    struct ListCall {
        kyl::GUID hostGuid;
        std::string hostName;
        std::string address;
        KYLDEVICELIST list;
        uint32_t tick = 0;
    };
    struct OpFailCall {
        std::string hostName;
        int32_t value = 0;
    };

    int32_t OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                         KYLDEVICELIST devList) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lists.push_back(
                {hostGuid, std::move(hostName), std::move(address), std::move(devList), kyl::GetTickCount()});
        }
        m_cond.notify_all();
        return 0;
    }

    int32_t OnDevOpFail(kyl::GUID, std::string hostName, std::string, int32_t value) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opFails.push_back({std::move(hostName), value});
        }
        m_cond.notify_all();
        return 0;
    }

    // Every operation's end, carried out or not.
    int32_t OnDevOpResult(kyl::GUID hostGuid, std::string hostName, std::string address, KYLDEVOPREQ request,
                          KYLDEVOPRESULT result) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opResults.push_back(result);
        }
        return CKylMgrHostCallback::OnDevOpResult(hostGuid, std::move(hostName), std::move(address), request,
                                                  std::move(result));
    }
    std::vector<KYLDEVOPRESULT> OpResults() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opResults;
    }

    std::vector<ListCall> Lists() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lists;
    }
    size_t ListCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lists.size();
    }
    std::vector<OpFailCall> OpFails() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opFails;
    }

    // Waits until pred holds for the recorded lists; false after timeoutMs.
    bool WaitForLists(const std::function<bool(const std::vector<ListCall>&)>& pred, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_lists); });
    }
    bool WaitForListCount(size_t n, int timeoutMs) {
        return WaitForLists([n](const auto& l) { return l.size() >= n; }, timeoutMs);
    }
    bool WaitForOpFails(size_t n, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return m_opFails.size() >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<ListCall> m_lists;            // guarded by m_mutex
    std::vector<OpFailCall> m_opFails;        // guarded by m_mutex
    std::vector<KYLDEVOPRESULT> m_opResults;  // guarded by m_mutex
};

// "GET /KylWeb/WebService.srf?action=LOGIN&... HTTP/1.1" -> "LOGIN".
inline std::string ActionOfRequestLine(const std::string& line) {
    const size_t at = line.find("action=");
    if (at == std::string::npos) return {};
    const size_t from = at + 7;
    const size_t end = line.find_first_of("& ", from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The query of a request line, without the script path and the protocol.
inline std::string QueryOfRequestLine(const std::string& line) {
    const size_t q = line.find('?');
    if (q == std::string::npos) return {};
    const size_t end = line.rfind(' ');
    return line.substr(q + 1, end == std::string::npos || end < q ? std::string::npos : end - q - 1);
}

// Polls cond every 10 ms; false after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
