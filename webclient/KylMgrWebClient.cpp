#include "webclient/KylMgrWebClient.h"

#include <algorithm>
#include <exception>
#include <new>

#include "platform/DebugLog.h"

CKylMgrWebClient::CKylMgrWebClient() = default;

CKylMgrWebClient::~CKylMgrWebClient() { Uninitial(); }

// A second call while initialised returns true and keeps the first host; the new pointer is
// ignored. Host and pool are set before the flag, because the flag is what lets GetReqCmdData hand
// out records.
bool CKylMgrWebClient::Initial(KYLHOSTDATA* host) {
    if (m_initialised) return true;
    {
        std::lock_guard<std::recursive_mutex> lock(m_hostLock);
        m_host = host;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_poolLock);
        // Unbind leaves the pool alone, so records may still be here from an earlier binding; they
        // are reused.
        if (m_pool.empty()) m_pool.push_back(new REQCMDDATA());
    }
    m_initialised = true;
    return true;
}

void CKylMgrWebClient::Uninitial() {
    Unbind();
    std::lock_guard<std::recursive_mutex> lock(m_poolLock);
    for (PREQCMDDATA rec : m_pool) delete rec;
    m_pool.clear();
}

void CKylMgrWebClient::Unbind() {
    m_initialised = false;
    std::lock_guard<std::recursive_mutex> lock(m_hostLock);
    m_host = nullptr;
}

bool CKylMgrWebClient::IsAttached() {
    std::lock_guard<std::recursive_mutex> lock(m_hostLock);
    return m_host != nullptr;
}

bool CKylMgrWebClient::CopyHostConnInfo(KYLHOSTCONNINFO& out) {
    std::lock_guard<std::recursive_mutex> lock(m_hostLock);
    if (!m_host) return false;
    out = m_host->CopyConnInfo();
    return true;
}

PREQCMDDATA CKylMgrWebClient::GetReqCmdData(int32_t action, void* reqData) {
    if (!m_initialised) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_poolLock);
    PREQCMDDATA rec = nullptr;
    for (PREQCMDDATA r : m_pool) {
        if (r->busy == 0) {
            rec = r;
            break;
        }
    }
    if (!rec) {
        try {
            rec = new REQCMDDATA();
            m_pool.push_back(rec);
        } catch (const std::bad_alloc&) {
            // Covers both failures: if new threw, rec is still null and the delete does nothing;
            // if push_back threw, the record is in no pool and has to be freed here.
            delete rec;
            KYL_ERR("No PREQCMDDATA");
            return nullptr;
        }
    }
    rec->reqData = reqData;
    rec->action = action;
    rec->busy = 1;
    return rec;
}

size_t CKylMgrWebClient::GetPoolSize() {
    std::lock_guard<std::recursive_mutex> lock(m_poolLock);
    return m_pool.size();
}

size_t CKylMgrWebClient::GetBusyCount() {
    std::lock_guard<std::recursive_mutex> lock(m_poolLock);
    return static_cast<size_t>(
        std::count_if(m_pool.begin(), m_pool.end(), [](PREQCMDDATA r) { return r->busy != 0; }));
}

std::shared_ptr<CHostMetrics> CKylMgrWebClient::HostMetrics() {
    std::lock_guard<std::recursive_mutex> lock(m_hostLock);
    return m_host ? m_host->Metrics : nullptr;
}

bool CKylMgrWebClient::Connect() {
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return false;
    // Uses the copied address and port, so the host lock is not held while the transport connects.
    return CWebClient::Connect(info.Address, info.wWebPort);
}

PREQCMDDATA& CKylMgrWebClient::Undispatched() {
    thread_local PREQCMDDATA record = nullptr;
    return record;
}
CKylMgrWebClient::EXCHANGEMARK*& CKylMgrWebClient::CurrentMark() {
    thread_local EXCHANGEMARK* mark = nullptr;
    return mark;
}

void CKylMgrWebClient::NoteUnusableReply(EXCHANGEFAILURE kind) {
    EXCHANGEMARK* const mark = CurrentMark();
    if (mark && mark->failure == EXCHANGEFAILURE::none) mark->failure = kind;
}

void CKylMgrWebClient::ReleaseRecord(PREQCMDDATA rec) {
    std::lock_guard<std::recursive_mutex> lock(m_poolLock);
    // The pointer is compared by address before anything is written through it, so a record
    // already gone from the pool is left alone.
    if (std::find(m_pool.begin(), m_pool.end(), rec) != m_pool.end()) *rec = REQCMDDATA();
}

PREQCMDDATA CKylMgrWebClient::TakeRecord(void* tag, int32_t& action, void*& reqData) {
    if (Undispatched() == tag) Undispatched() = nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_poolLock);
    // Only a record of our own pool is trusted: a tag left over from before Uninitial would
    // point at freed memory.
    auto it = std::find(m_pool.begin(), m_pool.end(), static_cast<PREQCMDDATA>(tag));
    if (it == m_pool.end()) return nullptr;
    PREQCMDDATA rec = *it;
    action = rec->action;
    reqData = rec->reqData;
    if (m_initialised) *rec = REQCMDDATA();
    return rec;
}

void CKylMgrWebClient::OnRecvData(const char* data, size_t length, const std::string& url, void* tag) {
    if (!tag) return;
    int32_t action = 0;
    void* reqData = nullptr;
    if (!TakeRecord(tag, action, reqData)) return;
    // A reply that arrives after Unbind ends here, with no parser or hook called.
    if (!IsAttached()) return;

    // Nothing may escape into the transport: it runs this inside its receive step.
    try {
        switch (action) {
            case KYLWEBACT_ID_LOGIN: ParseLogin(data); break;
            case KYLWEBACT_ID_LOGOUT: ParseLogout(data); break;
            case KYLWEBACT_ID_WEBCLIENTLOGIN: ParseWebClientLogin(data); break;
            case KYLWEBACT_ID_GETALLDEVICES: ParseAllDevices(data); break;
            case KYLWEBACT_ID_GETUPDATEDDEVSTATUS: ParseUpdatedDeviceStatus(data); break;
            case KYLWEBACT_ID_DOOROPERATION:
            case KYLWEBACT_ID_LANEOPERATION:
            case KYLWEBACT_ID_IOBOXIOOPERATION: ParseOperationReply(data, action); break;
            case KYLWEBACT_ID_GETLOGS: ParseLogs(data); break;
            case KYLWEBACT_ID_GETUSRPHOTO:
            case KYLWEBACT_ID_GETIMG: {
                // Image data may contain zero bytes, so it skips the text parsers and travels with
                // its length.
                KYLIMGREPLY reply{data, length, reqData};
                OnKylMgrWebClient_Command(action, &reply);
                break;
            }
            default: break;
        }
    } catch (const std::exception& e) {
        KYL_ERR("Action_%d reply dropped (%s)", action, e.what());
    } catch (...) {
        KYL_ERR("Action_%d reply dropped", action);
    }
}

void CKylMgrWebClient::OnRecvError(int result, const std::string& url, void* tag) {
    if (!tag) return;
    int32_t action = 0;
    void* reqData = nullptr;
    if (!TakeRecord(tag, action, reqData)) return;
    try {
        // There is no attachment check on this path, so the hook can run after Unbind and must not
        // count on a host.
        OnError(result, url.c_str(), action);
    } catch (...) {
        KYL_ERR("Action_%d error hook failed", action);
    }
}

int CKylMgrWebClient::OnKylMgrWebClient_Command(int32_t action, void* data) { return 1; }

void CKylMgrWebClient::OnError(int32_t code, const char* text, int32_t action) {}
