#include "webclient/WebClient.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/DebugLog.h"
#include "webclient/WebTransfer.h"

namespace {

// Idle request handles kept per client; each keeps its keep-alive connection.
constexpr size_t kMaxIdleTransfers = 4;

// The host goes into the request address, so only a host name or an address may pass:
// anything else ("a@b", "a/b", "a b") could point the request somewhere else.
bool HostTextIsSafe(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::string h = host;
    if (h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.find(':') != std::string::npos) {
        in6_addr addr;
        return inet_pton(AF_INET6, h.c_str(), &addr) == 1;
    }
    if (h.size() != host.size()) return false;  // brackets hold IPv6 addresses only
    for (char c : h) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

std::string HostForUrl(const std::string& host) {
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}

}  // namespace

EXCHANGEFAILURE& CWebClient::ThreadFailure() {
    thread_local EXCHANGEFAILURE failure = EXCHANGEFAILURE::none;
    return failure;
}

CWebClient::CWebClient() = default;

CWebClient::~CWebClient() {
    Disconnect();
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& entry : m_registry) {
        delete entry.first->request;
        delete entry.first;
    }
    m_registry.clear();
    for (CWebTransfer* t : m_idle) delete t;
    m_idle.clear();
    std::free(m_buffer);
    m_buffer = nullptr;
}

bool CWebClient::Connect(const std::string& host, uint16_t port) {
    std::unique_lock<std::recursive_mutex> lock(m_connLock);
    // A caller that skipped Disconnect would leak the old handles; requests keep their own.
    if (m_connHandle) curl_easy_cleanup(m_connHandle);
    if (m_rootHandle) curl_easy_cleanup(m_rootHandle);
    m_connHandle = nullptr;
    {
        // Idle handles may hold a connection to the previous host.
        std::lock_guard<std::mutex> reg(m_registryMutex);
        for (CWebTransfer* t : m_idle) delete t;
        m_idle.clear();
        ++m_generation;
    }

    m_rootHandle = curl_easy_init();
    if (!m_rootHandle) return false;
    curl_easy_setopt(m_rootHandle, CURLOPT_USERAGENT, "WebClient");
    curl_easy_setopt(m_rootHandle, CURLOPT_PROXY, "");  // direct access, whatever the environment says
    curl_easy_setopt(m_rootHandle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_rootHandle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_rootHandle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(m_rootHandle, CURLOPT_REDIR_PROTOCOLS_STR, "http");

    if (!HostTextIsSafe(host)) {
        lock.unlock();
        Disconnect();
        return false;
    }
    m_connHandle = curl_easy_duphandle(m_rootHandle);
    if (!m_connHandle) {
        lock.unlock();
        Disconnect();
        return false;
    }
    // Port 0 is WinINet's "default port of the service".
    m_urlBase = "http://" + HostForUrl(host) + (port ? ":" + std::to_string(port) : std::string());
    m_hostName = host;
    return true;
}

void CWebClient::CancelRequests() {
    std::lock_guard<std::mutex> reg(m_registryMutex);
    // A reader holds the connection lock for the whole body, so the cancel must not need it:
    // a body stalled half-way would otherwise hold a stop for the whole receive time-out.
    for (CWebTransfer* t : m_inFlight) t->Cancel();
    for (CWebTransfer* t : m_receiving) t->Cancel();
    ++m_generation;
}

void CWebClient::Disconnect() {
    CancelRequests();
    std::lock_guard<std::recursive_mutex> lock(m_connLock);
    {
        std::lock_guard<std::mutex> reg(m_registryMutex);
        for (auto& entry : m_registry) {
            delete entry.first->request;
            entry.first->request = nullptr;
        }
        // A request the server holds ends now instead of at the end of its hold.
        for (CWebTransfer* t : m_inFlight) t->Cancel();
        for (CWebTransfer* t : m_idle) delete t;
        m_idle.clear();
        ++m_generation;
    }
    if (m_connHandle) curl_easy_cleanup(m_connHandle);
    if (m_rootHandle) curl_easy_cleanup(m_rootHandle);
    m_connHandle = nullptr;
    m_rootHandle = nullptr;
}

bool CWebClient::IsConnected() {
    std::lock_guard<std::recursive_mutex> lock(m_connLock);
    return m_connHandle != nullptr;
}

std::string CWebClient::GetHostName() {
    std::lock_guard<std::recursive_mutex> lock(m_connLock);
    return m_hostName;
}

void CWebClient::SetReceiveTimeoutMs(unsigned ms) { m_receiveTimeoutMs.store(ms); }

unsigned CWebClient::GetReceiveTimeoutMs() const { return m_receiveTimeoutMs.load(); }

size_t CWebClient::GetRecvBufferCapacity() {
    std::lock_guard<std::recursive_mutex> lock(m_connLock);
    return m_capacity;
}

void CWebClient::OnRecvData(const char*, size_t, const std::string&, void*) {}

void CWebClient::OnRecvError(int, const std::string&, void*) {}

void CWebClient::OnSendTimeout(const std::string&, void*) {}

void CWebClient::CloseRequestHandle(WEBREQUEST* request) {
    CWebTransfer* t = request->request;
    request->request = nullptr;
    if (!t) return;
    t->Close();
    std::lock_guard<std::mutex> reg(m_registryMutex);
    m_inFlight.erase(t);
    m_receiving.erase(t);
    if (t->m_generation == m_generation && !t->IsCancelled() && m_idle.size() < kMaxIdleTransfers)
        m_idle.push_back(t);
    else
        delete t;
}

WEBREQUEST* CWebClient::Send(const std::string& url, int& result, void* tag, const WEBREQUESTLIMITS& limits) {
    result = kResultFail;
    std::unique_lock<std::recursive_mutex> lock(m_connLock);
    if (!m_connHandle) {
        ThreadFailure() = EXCHANGEFAILURE::notConnected;
        return nullptr;
    }

    auto* request = new WEBREQUEST{url, tag, nullptr, this, limits.maxBodyBytes};
    CWebTransfer* t = nullptr;
    {
        std::lock_guard<std::mutex> reg(m_registryMutex);
        if (!m_idle.empty()) {
            t = m_idle.back();
            m_idle.pop_back();
        }
    }
    if (!t) t = CWebTransfer::Create(m_connHandle);
    const std::string path = (url.empty() || url.front() != '/') ? "/" + url : url;
    // The client's own time-out caps every request's (a test or a caller that wants a
    // silent peer found sooner sets it lower).
    const unsigned clientTimeoutMs = m_receiveTimeoutMs.load();
    const unsigned receiveTimeoutMs = limits.receiveTimeoutMs && limits.receiveTimeoutMs < clientTimeoutMs
                                          ? limits.receiveTimeoutMs
                                          : clientTimeoutMs;
    if (!t || !t->Open(m_urlBase + path, kConnectTimeoutMs, receiveTimeoutMs)) {
        const int err = t ? t->LastError() : 12004;
        const std::string host = m_hostName;
        lock.unlock();
        KYL_ERR("WebClient(%p) Open Request (%s) GetLastError(%d)", static_cast<void*>(this), host.c_str(),
                err);
        ThreadFailure() = EXCHANGEFAILURE::other;
        delete t;
        delete request;
        return nullptr;
    }
    request->request = t;
    {
        // Registered before the lock is left, so a Disconnect from now on reaches it.
        std::lock_guard<std::mutex> reg(m_registryMutex);
        t->m_generation = m_generation;
        m_inFlight.insert(t);
    }
    lock.unlock();

    for (int timeouts = 0;;) {
        const CWebTransfer::Outcome outcome = t->Perform();
        if (outcome == CWebTransfer::Outcome::headers) break;
        if (outcome == CWebTransfer::Outcome::timeout) {
            result = kResultTimeout;
            ThreadFailure() = EXCHANGEFAILURE::timeout;
            if (++timeouts == 1 && limits.retryTimeout) {
                KYL_ERR("WebClient(%p) Send TIMO Retry_%d", static_cast<void*>(this), timeouts);
                OnSendTimeout(url, tag);
                continue;
            }
        } else {
            result = kResultFail;
            ThreadFailure() = t->LastFailure();
            KYL_ERR("WebClient(%p) Send GetLastError(%d)", static_cast<void*>(this), t->LastError());
        }
        CloseRequestHandle(request);
        delete request;
        return nullptr;
    }

    const long status = t->FirstStatus();
    if (status != 100 && status != 200) {
        result = kResultFail;
        ThreadFailure() = EXCHANGEFAILURE::httpStatus;
        KYL_ERR("WebClient(%p) Send HttpQueryInfo(%d)", static_cast<void*>(this), static_cast<int>(status));
        CloseRequestHandle(request);
        delete request;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> reg(m_registryMutex);
        m_inFlight.erase(t);
        // A Disconnect after the headers arrived closed the request under us.
        if (!t->IsCancelled()) {
            result = kResultOk;
            ThreadFailure() = EXCHANGEFAILURE::none;  // a time-out answered by its retry is no failure
            m_registry[request] = 1;
            return request;
        }
    }
    result = kResultFail;
    ThreadFailure() = EXCHANGEFAILURE::cancelled;
    CloseRequestHandle(request);
    delete request;
    return nullptr;
}

bool CWebClient::AppendToBuffer(const char* chunk, size_t n, size_t& length) {
    if (!m_buffer) {
        if (m_growStep == 0) m_growStep = kReadChunk;
        m_capacity = m_growStep;
        m_buffer = static_cast<char*>(std::calloc((m_capacity + 16) & ~size_t{15}, 1));
        if (!m_buffer) {
            m_capacity = 0;
            return false;
        }
    }
    if (length + n >= m_capacity) {
        // Whole steps past the body, and never less than half the capacity again (at most 8 MiB):
        // a reply of megabytes (a picture up to the download cap) is then copied a few dozen
        // times, not once per kilobyte, which cost seconds of copying per picture, and the buffer
        // a capped reply leaves behind (it never shrinks) is at most 8 MiB past the cap. Up to two
        // steps the buffer still grows a step at a time.
        constexpr size_t kMostGrowth = size_t{8} << 20;
        const size_t steps = (length + n - m_capacity) / m_growStep + 1;
        const size_t half = (m_capacity / 2 + m_growStep - 1) / m_growStep * m_growStep;
        const size_t capacity = m_capacity + std::max(steps * m_growStep, std::min(half, kMostGrowth));
        char* grown = static_cast<char*>(std::calloc((capacity + 16) & ~size_t{15}, 1));
        if (!grown) return false;
        std::memcpy(grown, m_buffer, length);
        std::free(m_buffer);
        m_buffer = grown;
        m_capacity = capacity;
    }
    std::memcpy(m_buffer + length, chunk, n);
    length += n;
    return true;
}

int CWebClient::Recv(WEBREQUEST* request) {
    std::lock_guard<std::recursive_mutex> lock(m_connLock);
    if (!request) return kResultNone;
    {
        // Looked up before anything else: a pointer that is not registered was already
        // released (or never came from Send) and must not be touched.
        std::lock_guard<std::mutex> reg(m_registryMutex);
        auto it = m_registry.find(request);
        if (it == m_registry.end()) {
            ThreadFailure() = EXCHANGEFAILURE::other;
            return kResultFail;
        }
        m_registry.erase(it);
    }
    if (!m_connHandle || !request->request) {
        ThreadFailure() = EXCHANGEFAILURE::cancelled;  // a Disconnect came between Send and here
        CloseRequestHandle(request);
        delete request;
        return kResultNone;
    }

    const std::string url = request->url;
    CWebTransfer* t = request->request;
    {
        // Visible to CancelRequests for the whole read; a cancel that came between Send
        // and here shows as a changed generation.
        std::lock_guard<std::mutex> reg(m_registryMutex);
        m_receiving.insert(t);
        if (t->m_generation != m_generation) t->Cancel();
    }
    size_t length = 0;
    int result = kResultOk;
    char chunk[kReadChunk];
    // A body announced past the cap is not read at all.
    if (request->maxBodyBytes && t->AnnouncedLength() > static_cast<int64_t>(request->maxBodyBytes)) {
        KYL_ERR("WebClient(%p) Recv reply of %lld bytes refused (more than %zu)", static_cast<void*>(this),
                static_cast<long long>(t->AnnouncedLength()), request->maxBodyBytes);
        result = kResultTooLarge;
    }
    if (result == kResultTooLarge) ThreadFailure() = EXCHANGEFAILURE::tooLarge;
    while (result == kResultOk) {
        std::memset(chunk, 0, sizeof chunk);
        const size_t n = t->Read(chunk, sizeof chunk);
        if (n == 0) break;
        // Stopped before the buffer grows past the cap: the rest is never read.
        if (request->maxBodyBytes && length + n > request->maxBodyBytes) {
            KYL_ERR("WebClient(%p) Recv reply larger than %zu bytes refused", static_cast<void*>(this),
                    request->maxBodyBytes);
            result = kResultTooLarge;
            ThreadFailure() = EXCHANGEFAILURE::tooLarge;
            break;
        }
        if (!AppendToBuffer(chunk, n, length)) {
            KYL_ERR("WebClient(%p) Recv MemAlloc Fail!", static_cast<void*>(this));
            result = kResultFail;
            ThreadFailure() = EXCHANGEFAILURE::other;
            break;
        }
    }
    if (result == kResultOk) {
        const long status = t->BodyFailed() ? 0 : t->FinalStatus();
        if (status == 0) {
            // A body cut short is a failure, not a short reply.
            result = kResultFail;
            ThreadFailure() = t->LastFailure() == EXCHANGEFAILURE::other ? EXCHANGEFAILURE::broken : t->LastFailure();
            KYL_ERR("WebClient(%p) Recv GetLastError(%d)", static_cast<void*>(this), t->LastError());
        } else if (status == 100 || status == 200) {
            result = kResultOk;
        } else {
            result = status == 404 ? kResultNotFound : kResultFail;
            ThreadFailure() = EXCHANGEFAILURE::httpStatus;
            KYL_ERR("WebClient(%p) Recv HttpQueryInfo(%d)", static_cast<void*>(this),
                    static_cast<int>(status));
        }
    }
    if (result == kResultOk && length > 0) {
        m_buffer[length] = '\0';
        OnRecvData(m_buffer, length, url, request->tag);
    }
    CloseRequestHandle(request);
    delete request;
    return result;
}

bool CWebClient::SendRequest(const std::string& url, void* tag, const WEBREQUESTLIMITS& limits) {
    int notFoundRetries = 0;
    int result = kResultFail;
    ThreadFailure() = EXCHANGEFAILURE::none;
    WEBREQUEST* request = Send(url, result, tag, limits);
    for (;;) {
        if (result != kResultOk || !request) {
            KYL_ERR("WebClient(%p) Send Fail ErrCode(%d)", static_cast<void*>(this), result);
            OnRecvError(result, url, tag);
            return false;
        }
        const int recvResult = Recv(request);
        if (recvResult == kResultOk) return true;
        if (recvResult == kResultNotFound) {
            if (notFoundRetries == 3 || !limits.retryNotFound) return true;
            ++notFoundRetries;
            KYL_ERR("WebClient(%p) Recv FileNotFound Retry_%d", static_cast<void*>(this), notFoundRetries);
            ThreadFailure() = EXCHANGEFAILURE::none;
            request = Send(url, result, tag, limits);
            continue;
        }
        KYL_ERR("WebClient(%p) Recv Fail ErrCode(%d)", static_cast<void*>(this), recvResult);
        OnRecvError(recvResult, url, tag);
        return false;
    }
}
