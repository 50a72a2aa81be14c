#pragma once
// Shared by the transport tests: libcurl set up once per process, debug lines switched on and
// captured per test, and a client that records what its hooks received.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "webclient/WebClient.h"

class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Lines are checked by the tests; each test captures them so none reach the console.
        setenv("KYLMA_DEBUG", "1", 1);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    void TearDown() override { curl_global_cleanup(); }
};

struct RecvDataCall {
    std::string body;
    size_t length = 0;
    bool nulTerminated = false;
    size_t capacity = 0;
    std::string url;
    void* tag = nullptr;
};

struct RecvErrorCall {
    int result = 0;
    std::string url;
    void* tag = nullptr;
};

class RecordingClient : public CWebClient {
public:
    std::vector<RecvDataCall> DataCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    std::vector<RecvErrorCall> ErrorCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    // Runs inside OnRecvData, with the connection lock held.
    std::function<void(RecordingClient&)> m_onData;

protected:
    void OnRecvData(const char* data, size_t length, const std::string& url, void* tag) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_data.push_back(
                {std::string(data, length), length, data[length] == '\0', GetRecvBufferCapacity(), url, tag});
        }
        if (m_onData) {
            auto once = std::move(m_onData);
            m_onData = nullptr;
            once(*this);
        }
    }
    void OnRecvError(int result, const std::string& url, void* tag) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back({result, url, tag});
    }

private:
    std::mutex m_mutex;
    std::vector<RecvDataCall> m_data;
    std::vector<RecvErrorCall> m_errors;
};

// Counts lines of captured debug output that contain text.
inline int CountLines(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + text.size())) ++n;
    return n;
}
