/*
 * Turns libcurl's callback style into a blocking pull: Perform attaches the easy handle to its own
 * multi handle and runs it until the first header block ends, then Read hands out the body bytes
 * that the write callback queued in m_pending, running libcurl again when the queue is empty. Both
 * wait in Drive, the loop that checks for cancel, completion and silence. The callbacks run on the
 * driving thread, so the state they share with Read has no lock; Cancel crosses threads through an
 * atomic flag and a wake-up. Open comes before Perform, and Perform before Read.
 */
#include "webclient/WebTransfer.h"

#include <algorithm>
#include <cstring>

namespace {

// WinINet's error numbers, so log lines carry the numbers support staff already know.
constexpr int kErrTimeout = 12002;
constexpr int kErrInternal = 12004;
constexpr int kErrInvalidUrl = 12005;
constexpr int kErrNameNotResolved = 12007;
constexpr int kErrCancelled = 12017;
constexpr int kErrCannotConnect = 12029;
constexpr int kErrConnectionAborted = 12030;
constexpr int kErrConnectionReset = 12031;

// A code not listed becomes 12004, which LastFailure then reports as other.
int ErrorFromCurl(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return kErrTimeout;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return kErrInvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST: return kErrNameNotResolved;
        case CURLE_COULDNT_CONNECT: return kErrCannotConnect;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return kErrConnectionAborted;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: return kErrConnectionReset;
        case CURLE_ABORTED_BY_CALLBACK: return kErrCancelled;
        default: return kErrInternal;
    }
}

}  // namespace

EXCHANGEFAILURE CWebTransfer::LastFailure() const {
    switch (m_lastError) {
        case kErrTimeout: return EXCHANGEFAILURE::timeout;
        case kErrNameNotResolved:
        case kErrCannotConnect: return EXCHANGEFAILURE::refused;
        case kErrConnectionAborted:
        case kErrConnectionReset: return EXCHANGEFAILURE::broken;
        case kErrCancelled: return EXCHANGEFAILURE::cancelled;
        default: return EXCHANGEFAILURE::other;
    }
}

CWebTransfer* CWebTransfer::Create(CURL* connection) {
    if (!connection) return nullptr;
    CWebTransfer* t = new CWebTransfer();
    t->m_easy = curl_easy_duphandle(connection);
    t->m_multi = curl_multi_init();
    if (!t->m_easy || !t->m_multi) {
        // The destructor tests each handle, so a half-built object can be deleted.
        delete t;
        return nullptr;
    }
    curl_easy_setopt(t->m_easy, CURLOPT_HEADERFUNCTION, &CWebTransfer::OnHeader);
    curl_easy_setopt(t->m_easy, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(t->m_easy, CURLOPT_WRITEFUNCTION, &CWebTransfer::OnBody);
    curl_easy_setopt(t->m_easy, CURLOPT_WRITEDATA, t);
    return t;
}

CWebTransfer::~CWebTransfer() {
    // The easy handle must leave the multi handle before either is freed.
    Close();
    if (m_multi) curl_multi_cleanup(m_multi);
    if (m_easy) curl_easy_cleanup(m_easy);
}

bool CWebTransfer::Open(const std::string& url, long connectTimeoutMs, unsigned receiveTimeoutMs) {
    m_receiveTimeoutMs = receiveTimeoutMs;
    if (curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs) != CURLE_OK) {
        m_lastError = kErrInternal;
        return false;
    }
    // Reject an address libcurl would not parse now, as opening a request would on Windows.
    CURLU* parsed = curl_url();
    CURLUcode uc = parsed ? curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
    if (parsed) curl_url_cleanup(parsed);
    // libcurl copies the string, so the caller's temporary may go once Open returns.
    if (uc != CURLUE_OK || curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str()) != CURLE_OK) {
        m_lastError = kErrInvalidUrl;
        return false;
    }
    return true;
}

// Leaves m_cancelled alone: a cancelled transfer stays cancelled, and CloseRequestHandle deletes
// it instead of keeping it idle.
void CWebTransfer::ResetState() {
    m_pending.clear();
    m_pendingPos = 0;
    m_firstStatus = 0;
    m_lastStatus = 0;
    m_headerBlocks = 0;
    m_done = false;
    m_doneCode = CURLE_OK;
    m_bodyFailed = false;
    m_lastError = 0;
    // Restarts the silence clock. A handle reused after 70 s idle would otherwise time out at once
    // under a 60 s limit.
    NoteActivity();
}

void CWebTransfer::Close() {
    if (m_attached) {
        curl_multi_remove_handle(m_multi, m_easy);
        m_attached = false;
    }
}

void CWebTransfer::Cancel() {
    // The flag is set before the wake-up, so the woken thread finds it at the top of Drive's loop
    // instead of polling again.
    m_cancelled.store(true);
    // Safe from any thread; a wake-up sent before the next poll still ends that poll.
    if (m_multi) curl_multi_wakeup(m_multi);
}

template <typename Ready>
CWebTransfer::Step CWebTransfer::Drive(Ready ready) {
    for (;;) {
        if (m_cancelled.load()) return Step::cancelled;
        // Tested before m_done, so bytes already queued are delivered before the end or a failure
        // is reported.
        if (ready()) return Step::ready;
        if (m_done) return Step::done;
        int running = 0;
        CURLMcode mc = curl_multi_perform(m_multi, &running);
        if (mc != CURLM_OK) {
            // An error of the multi handle itself ends the exchange like a failed transfer and is
            // logged as 12004.
            m_done = true;
            m_doneCode = CURLE_FAILED_INIT;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
                m_done = true;
                m_doneCode = msg->data.result;
            }
        }
        // The callbacks ran inside curl_multi_perform and may have met the condition; polling
        // without this second test could wait with data already in hand.
        if (ready()) return Step::ready;
        if (m_done) return Step::done;
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - m_lastActivity)
                              .count();
        // Measures silence, not total time: each header line or body chunk restarts it. With a
        // limit of 60000 and 45000 ms of silence, the poll below waits at most 15000. Connecting
        // counts too, as nothing restarts the clock until a header arrives.
        if (idle >= static_cast<long long>(m_receiveTimeoutMs)) return Step::timeout;
        // No shorter cap: libcurl shortens the wait to its own next timer by itself, Cancel
        // wakes the poll, and a held poll must not wake its thread every second.
        const long long waitMs = static_cast<long long>(m_receiveTimeoutMs) - idle;
        curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

CWebTransfer::Outcome CWebTransfer::Perform() {
    // A retry after a time-out finds the handle still attached, and libcurl refuses to add it
    // twice.
    Close();
    ResetState();
    if (m_cancelled.load()) {
        m_lastError = kErrCancelled;
        return Outcome::cancelled;
    }
    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
        m_lastError = kErrInternal;
        return Outcome::failed;
    }
    m_attached = true;
    switch (Drive([this] { return m_headerBlocks > 0; })) {
        case Step::ready: return Outcome::headers;
        case Step::cancelled: m_lastError = kErrCancelled; return Outcome::cancelled;
        case Step::timeout: m_lastError = kErrTimeout; return Outcome::timeout;
        case Step::done: break;
    }
    // Finishing without a header block is a failure even when libcurl reports success; it becomes
    // 12030.
    m_lastError = ErrorFromCurl(m_doneCode == CURLE_OK ? CURLE_GOT_NOTHING : m_doneCode);
    // An expired connect time-out also counts as a time-out, so Send may retry it.
    return m_doneCode == CURLE_OPERATION_TIMEDOUT ? Outcome::timeout : Outcome::failed;
}

int64_t CWebTransfer::AnnouncedLength() const {
    // Stays -1 for an unknown length, which never exceeds the cap in Recv; such a body is checked
    // as it is read.
    curl_off_t length = -1;
    if (!m_easy || curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length;
}

size_t CWebTransfer::Read(char* out, size_t max) {
    for (;;) {
        if (m_pendingPos < m_pending.size()) {
            // With max 1024, a queue of 2500 bytes goes out as 1024, 1024 and 452, and is then
            // cleared.
            size_t n = std::min(max, m_pending.size() - m_pendingPos);
            std::memcpy(out, m_pending.data() + m_pendingPos, n);
            m_pendingPos += n;
            if (m_pendingPos == m_pending.size()) {
                m_pending.clear();
                m_pendingPos = 0;
            }
            return n;
        }
        // Returns 0 for a clean end and a failure alike; BodyFailed tells them apart.
        if (m_done) {
            if (m_doneCode != CURLE_OK) {
                m_bodyFailed = true;
                m_lastError = ErrorFromCurl(m_doneCode);
            }
            return 0;
        }
        if (!m_attached) return 0;
        switch (Drive([this] { return m_pendingPos < m_pending.size(); })) {
            case Step::ready:
            case Step::done: continue;
            case Step::timeout:
                m_bodyFailed = true;
                m_lastError = kErrTimeout;
                return 0;
            case Step::cancelled:
                m_bodyFailed = true;
                m_lastError = kErrCancelled;
                return 0;
        }
    }
}

size_t CWebTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CWebTransfer*>(self);
    const size_t n = size * count;
    t->NoteActivity();
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // "HTTP/1.1 200 OK": the code follows the first space.
        const char* sp = static_cast<const char*>(std::memchr(data, ' ', n));
        long code = 0;
        // The line is not NUL-terminated, so the scan is bounded by n. Without a space it starts
        // at the end and the code stays 0.
        for (const char* p = sp ? sp + 1 : data + n; p < data + n && *p >= '0' && *p <= '9'; ++p)
            code = code * 10 + (*p - '0');
        t->m_lastStatus = code;
    } else if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) {
        // An empty line ends a block. A 100 block followed by a 200 block leaves m_firstStatus 100
        // and m_lastStatus 200.
        if (t->m_headerBlocks++ == 0) t->m_firstStatus = t->m_lastStatus;
    }
    // Any other count would make libcurl abort the transfer.
    return n;
}

size_t CWebTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CWebTransfer*>(self);
    const size_t n = size * count;
    t->NoteActivity();
    // Copied because libcurl's buffer is valid only during the call. Body bytes can arrive
    // together with the headers, and then wait here until Read.
    t->m_pending.append(data, n);
    return n;
}
