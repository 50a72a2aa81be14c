#pragma once
// One HTTP exchange on its own libcurl easy and multi handle: the request handle of CWebClient.
// One thread drives it at a time; Cancel may come from any thread and ends a wait at once.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "metrics/MetricKinds.h"

class CWebTransfer {
public:
    enum class Outcome { none, headers, timeout, cancelled, failed };

    // Copies the connection's options; null when libcurl cannot make the handles.
    static CWebTransfer* Create(CURL* connection);
    ~CWebTransfer();

    CWebTransfer(const CWebTransfer&) = delete;
    CWebTransfer& operator=(const CWebTransfer&) = delete;

    // Sets the address of the next exchange; false when libcurl rejects it.
    bool Open(const std::string& url, long connectTimeoutMs, unsigned receiveTimeoutMs);
    // Starts (or restarts) the exchange and runs it until the first header block is complete.
    Outcome Perform();
    // Up to max bytes of the body; 0 at its end or when the exchange failed.
    size_t Read(char* out, size_t max);
    // Detaches the exchange from the multi handle; the connection stays cached when reusable.
    void Close();
    // Any thread: ends the current or next wait of the driving thread.
    void Cancel();

    long FirstStatus() const { return m_firstStatus; }  // status of the first header block
    long FinalStatus() const { return m_lastStatus; }   // status of the last status line read
    bool BodyFailed() const { return m_bodyFailed; }    // the exchange broke after its headers
    // The body length the headers announce; -1 when they announce none.
    int64_t AnnouncedLength() const;
    bool IsCancelled() const { return m_cancelled.load(); }
    // A WinINet-style error number of the last failure (12002 marks a time-out).
    int LastError() const { return m_lastError; }
    // The kind of the last failure, as the figures count it.
    EXCHANGEFAILURE LastFailure() const;

    uint64_t m_generation = 0;  // guarded by the owning client's registry mutex

private:
    enum class Step { ready, done, timeout, cancelled };

    CWebTransfer() = default;
    void ResetState();
    template <typename Ready>
    Step Drive(Ready ready);
    void NoteActivity() { m_lastActivity = std::chrono::steady_clock::now(); }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);

    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    bool m_attached = false;

    std::atomic<bool> m_cancelled{false};  // set by Cancel from any thread

    // The rest belongs to the driving thread.
    unsigned m_receiveTimeoutMs = 60000;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::string m_pending;
    size_t m_pendingPos = 0;
    long m_firstStatus = 0;
    long m_lastStatus = 0;
    int m_headerBlocks = 0;
    bool m_done = false;
    CURLcode m_doneCode = CURLE_OK;
    bool m_bodyFailed = false;
    int m_lastError = 0;
};
