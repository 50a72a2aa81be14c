#pragma once
// Blocking HTTP GET transport for one host; the base of every web-service client.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "metrics/MetricKinds.h"

class CWebClient;
class CWebTransfer;

// Limits of one exchange; zero or true keeps the client's default behaviour.
struct WEBREQUESTLIMITS {
    unsigned receiveTimeoutMs = 0;  // 0: the client's receive time-out
    bool retryTimeout = true;       // send once more after a time-out waiting for the headers
    bool retryNotFound = true;      // up to three more sends after a 404
    size_t maxBodyBytes = 0;        // 0: no cap; a longer body ends the exchange as kResultTooLarge
};

// One open request, owned by its client from Send until Recv releases it.
struct WEBREQUEST {
    std::string url;                  // object name: server path and query string
    void* tag = nullptr;              // caller's value, handed back to both hooks
    CWebTransfer* request = nullptr;  // request handle; null once closed
    CWebClient* owner = nullptr;
    size_t maxBodyBytes = 0;  // from the limits; 0 none
};

class CWebClient {
public:
    // Result values of Send and Recv; they also appear in the logs.
    static constexpr int kResultNone = 0;  // no connection, no request, or request already closed
    static constexpr int kResultOk = 1;
    static constexpr int kResultTimeout = 2;   // the send timed out twice
    static constexpr int kResultNotFound = 3;  // HTTP status 404
    static constexpr int kResultFail = 6;      // any other failure
    static constexpr int kResultTooLarge = 7;  // the body passed the exchange's byte cap; not kept

    static constexpr long kConnectTimeoutMs = 2000;
    static constexpr unsigned kDefaultReceiveTimeoutMs = 60000;
    static constexpr size_t kReadChunk = 1024;

    CWebClient();
    virtual ~CWebClient();

    CWebClient(const CWebClient&) = delete;
    CWebClient& operator=(const CWebClient&) = delete;

    // Prepares an HTTP connection to host (name or address text) and port; no bytes are sent yet.
    bool Connect(const std::string& host, uint16_t port);
    // Closes every open request (ending one the server holds at once, or one whose body is
    // still arriving, from any thread), the connection and the root.
    void Disconnect();
    // Ends every request of this client that is waiting for headers or reading its body, from
    // any thread and without waiting for the thread that drives it; the connection stays.
    // Requests opened afterwards run normally.
    void CancelRequests();
    bool IsConnected();
    std::string GetHostName();

    // Opens and sends one GET; result receives a result value. Null on failure.
    WEBREQUEST* Send(const std::string& url, int& result, void* tag, const WEBREQUESTLIMITS& limits = {});
    // Reads the reply of a request Send returned, calls OnRecvData on success, releases the request.
    int Recv(WEBREQUEST* request);
    // Send then Recv with up to three not-found retries; OnRecvError on failure.
    bool SendRequest(const std::string& url, void* tag, const WEBREQUESTLIMITS& limits = {});

    // A request with no byte from the server for this long ends as a time-out (a silent peer
    // would otherwise hold a long poll forever). Takes effect for requests opened afterwards.
    void SetReceiveTimeoutMs(unsigned ms);
    unsigned GetReceiveTimeoutMs() const;

    // Capacity of the receive buffer in bytes (0 before the first body).
    size_t GetRecvBufferCapacity();

    // Why the last SendRequest on this thread failed (none when it did not). A 404 that
    // outlived its retries is httpStatus although SendRequest returns true.
    static EXCHANGEFAILURE LastFailure() { return ThreadFailure(); }

protected:
    // Set by Send and Recv where they fail; per thread, since several threads share a client.
    static EXCHANGEFAILURE& ThreadFailure();

    // A request succeeded with a non-empty body; data[length] is NUL. Valid only during the call.
    virtual void OnRecvData(const char* data, size_t length, const std::string& url, void* tag);
    // A request failed with one of the result values.
    virtual void OnRecvError(int result, const std::string& url, void* tag);
    // The server let a request's time-out pass and the request is about to be sent once
    // more (a short request's one retry): the peer has been silent for a whole time-out
    // already, whatever the retry brings.
    virtual void OnSendTimeout(const std::string& url, void* tag);

private:
    void CloseRequestHandle(WEBREQUEST* request);
    bool AppendToBuffer(const char* chunk, size_t n, size_t& length);

    // Re-entrant for the thread that holds it; taken before m_registryMutex.
    std::recursive_mutex m_connLock;
    std::string m_hostName;        // guarded by m_connLock
    CURL* m_rootHandle = nullptr;  // guarded by m_connLock; session options (agent, no proxy)
    CURL* m_connHandle = nullptr;  // guarded by m_connLock; non-null means connected
    std::string m_urlBase;         // guarded by m_connLock; "http://host:port"

    std::mutex m_registryMutex;
    std::map<WEBREQUEST*, int> m_registry;  // guarded by m_registryMutex; sent, not yet received
    std::set<CWebTransfer*> m_inFlight;     // guarded by m_registryMutex; transfers inside Send
    std::set<CWebTransfer*> m_receiving;    // guarded by m_registryMutex; transfers inside Recv
    std::vector<CWebTransfer*> m_idle;      // guarded by m_registryMutex; reusable, keep-alive
    uint64_t m_generation = 0;              // guarded by m_registryMutex; bumped by Disconnect

    // Receive buffer: owned by the thread holding m_connLock (Recv holds it throughout).
    char* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_growStep = 0;

    std::atomic<unsigned> m_receiveTimeoutMs{kDefaultReceiveTimeoutMs};  // any thread
};
