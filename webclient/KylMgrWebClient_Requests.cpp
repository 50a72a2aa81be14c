// Request builders of CKylMgrWebClient: one URL form per action.
#include "webclient/KylMgrWebClient.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "webclient/QueryEncode.h"

namespace {

// The name comes from KylWebActionName, which returns null outside 0..21, and appending a null
// pointer to a std::string is undefined, so callers pass KYLWEBACT_ID constants only. For
// KYLWEBACT_ID_LOGIN the result ends in "?action=LOGIN"; further parameters are appended with a
// leading "&".
std::string ServiceUrl(int32_t action) {
    std::string url = CKylMgrWebClient::kServiceScript;
    url += "?action=";
    url += KylWebActionName(action);
    return url;
}

// "&token=..&client_guid=..&module=monitor", the part every monitoring request shares.
std::string SessionPart(const KYLHOSTCONNINFO& info) {
    return "&token=" + EncodeQueryValue(info.Token) + "&client_guid=" + EncodeQueryValue(info.ClientGUID) +
           "&module=monitor";
}

// Both values are required because SessionPart sends both. Requests that carry the token alone
// check info.Token themselves instead.
bool HasSession(const KYLHOSTCONNINFO& info) { return !info.Token.empty() && !info.ClientGUID.empty(); }

// The table name of source directly follows the script text: "Photo" for KYLWEBACT_ID_GETUSRPHOTO,
// "IMG" for KYLWEBACT_ID_GETIMG. A null fileName is sent as an empty Filename value.
std::string ImagePart(int32_t source, const std::string& token, const char* fileName) {
    std::string url = CKylMgrWebClient::kImageScript;
    url += KylWebActionName(source);
    url += "&token=" + EncodeQueryValue(token);
    url += "&Filename=" + EncodeQueryValue(fileName ? fileName : "");
    return url;
}

}  // namespace

WEBREQUESTLIMITS CKylMgrWebClient::ExchangeLimits(int32_t action, const KYLEXCHANGETIMEOUTS& timeouts) {
    WEBREQUESTLIMITS limits;
    if (action == KYLWEBACT_ID_GETUPDATEDDEVSTATUS || action == KYLWEBACT_ID_GETLOGS) {
        // A healthy server answers a held poll by the end of its hold; one that lets the
        // grace pass as well is not answering, and sending the poll once more would only
        // hide that for another whole hold.
        limits.receiveTimeoutMs = timeouts.HeldPollTimeoutMs();
        limits.retryTimeout = false;
    } else {
        limits.receiveTimeoutMs = timeouts.RequestTimeoutMs;
    }
    limits.maxBodyBytes =
        action == KYLWEBACT_ID_GETUSRPHOTO || action == KYLWEBACT_ID_GETIMG ? kMaxImageBytes : kMaxReplyBytes;
    return limits;
}

bool CKylMgrWebClient::SendAction(int32_t action, const std::string& url, void* reqData,
                                  const WEBREQUESTLIMITS& limits) {
    // The program's request buffer is 1024 bytes; a URL that would not fit is never cut.
    if (url.size() >= kMaxUrlBytes) return false;
    PREQCMDDATA rec = GetReqCmdData(action, reqData);
    if (!rec) return false;
    // An exchange can end with neither hook (an empty body, or not-found retries used up);
    // its record would then stay busy for good and the pool would grow by one each time.
    // Hooks run on this thread, so a thread-local mark tells whether the dispatch took it.
    PREQCMDDATA const outer = Undispatched();
    Undispatched() = rec;
    // The figures: one mark per exchange on this thread's stack, so the registration a
    // log-in's reply sends is counted on its own and not as the log-in's outcome.
    EXCHANGEMARK mark;
    EXCHANGEMARK* const outerMark = CurrentMark();
    const EXCHANGEFAILURE outerFailure = ThreadFailure();
    CurrentMark() = &mark;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = SendRequest(url, rec, limits);
    const int64_t elapsedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    const bool undispatched = Undispatched() == rec;
    Undispatched() = outer;
    EXCHANGEFAILURE failure = CWebClient::LastFailure();
    if (failure == EXCHANGEFAILURE::none) failure = mark.failure;
    // An empty body, or a reply the dispatch never took, is no usable answer either.
    if (failure == EXCHANGEFAILURE::none && undispatched) failure = EXCHANGEFAILURE::parse;
    CurrentMark() = outerMark;
    ThreadFailure() = outerFailure;
    if (outerMark) outerMark->nestedUs += elapsedUs;
    if (undispatched) ReleaseRecord(rec);
    if (std::shared_ptr<CHostMetrics> metrics = HostMetrics())
        metrics->RecordExchange(ExchangeClassOf(action), failure,
                                static_cast<double>(std::max<int64_t>(0, elapsedUs - mark.nestedUs)) / 1e6);
    return ok;
}

EXCHANGECLASS CKylMgrWebClient::ExchangeClassOf(int32_t action) {
    switch (action) {
        case KYLWEBACT_ID_GETUPDATEDDEVSTATUS:
        case KYLWEBACT_ID_GETLOGS: return EXCHANGECLASS::poll;
        case KYLWEBACT_ID_GETUSRPHOTO:
        case KYLWEBACT_ID_GETIMG: return EXCHANGECLASS::image;
        default: return EXCHANGECLASS::request;
    }
}

// Needs no token or GUID, only the stored host data, so it can run before a session exists.
bool CKylMgrWebClient::Login() {
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info)) return false;
    const std::string url = ServiceUrl(KYLWEBACT_ID_LOGIN) + "&username=" + EncodeQueryValue(info.LoginID) +
                            "&password=" + EncodeQueryValue(info.LoginPW);
    return SendAction(KYLWEBACT_ID_LOGIN, url, nullptr, ExchangeLimits(KYLWEBACT_ID_LOGIN, info.Timeouts));
}

bool CKylMgrWebClient::Logout(unsigned timeoutMs) {
    std::string token;
    {
        std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
        if (!m_host) return false;
        std::lock_guard<std::recursive_mutex> dataLock(m_host->csData);
        token = m_host->ConnInfo.Token;
        m_host->ConnInfo.Token.clear();
        m_host->ConnInfo.ClientGUID.clear();
    }
    if (token.empty()) return false;
    const std::string url = ServiceUrl(KYLWEBACT_ID_LOGOUT) + "&token=" + EncodeQueryValue(token);
    WEBREQUESTLIMITS limits;
    limits.receiveTimeoutMs = timeoutMs == 0 ? 1 : timeoutMs;
    limits.retryTimeout = false;
    limits.retryNotFound = false;
    limits.maxBodyBytes = kMaxReplyBytes;
    return SendAction(KYLWEBACT_ID_LOGOUT, url, nullptr, limits);
}

// Only the token is needed. SessionPart is not used because this URL has no client_guid.
bool CKylMgrWebClient::WebClientLogin() {
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || info.Token.empty()) return false;
    const std::string url = ServiceUrl(KYLWEBACT_ID_WEBCLIENTLOGIN) +
                            "&token=" + EncodeQueryValue(info.Token) + "&module=monitor&login=1";
    return SendAction(KYLWEBACT_ID_WEBCLIENTLOGIN, url, nullptr,
                      ExchangeLimits(KYLWEBACT_ID_WEBCLIENTLOGIN, info.Timeouts));
}

bool CKylMgrWebClient::GetAllDevices() {
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || !HasSession(info)) return false;
    const std::string url = ServiceUrl(KYLWEBACT_ID_GETALLDEVICES) + SessionPart(info);
    return SendAction(KYLWEBACT_ID_GETALLDEVICES, url, nullptr,
                      ExchangeLimits(KYLWEBACT_ID_GETALLDEVICES, info.Timeouts));
}

// A held poll: wait_time asks the server to delay its answer, and ExchangeLimits gives this action
// the matching longer timeout. The calling thread can be occupied for the whole hold.
bool CKylMgrWebClient::GetUpdatedDeviceStatus() {
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || !HasSession(info)) return false;
    const std::string url = ServiceUrl(KYLWEBACT_ID_GETUPDATEDDEVSTATUS) + SessionPart(info) +
                            "&wait_time=" + std::to_string(KYLEXCHANGETIMEOUTS::kHoldSeconds);
    return SendAction(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, url, nullptr,
                      ExchangeLimits(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, info.Timeouts));
}

bool CKylMgrWebClient::DoorOperation(int32_t ctrlId, int32_t drId, int32_t operation) {
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || !HasSession(info)) return false;
    const char* op = KylDoorOperationName(operation);
    // Checked before the URL is built, since a null op cannot be appended. Code 10, for example,
    // gives "UNLOCK_DOOR", while 0 or 17 sends nothing.
    if (!op) return false;
    const std::string url = ServiceUrl(KYLWEBACT_ID_DOOROPERATION) + SessionPart(info) +
                            "&ctrl_id=" + std::to_string(ctrlId) + "&dr_id=" + std::to_string(drId) +
                            "&operation=" + op;
    return SendAction(KYLWEBACT_ID_DOOROPERATION, url, nullptr,
                      ExchangeLimits(KYLWEBACT_ID_DOOROPERATION, info.Timeouts));
}

// Lane codes have their own table: "UNLOCK_DOOR" is 1 here but 10 for doors, so codes cannot be
// passed from one method to the other.
bool CKylMgrWebClient::LaneOperation(int32_t lprId, int32_t laneId, int32_t operation) {
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || !HasSession(info)) return false;
    const char* op = KylLaneOperationName(operation);
    if (!op) return false;
    const std::string url = ServiceUrl(KYLWEBACT_ID_LANEOPERATION) + SessionPart(info) +
                            "&lpr_id=" + std::to_string(lprId) + "&lane_id=" + std::to_string(laneId) +
                            "&operation=" + op;
    return SendAction(KYLWEBACT_ID_LANEOPERATION, url, nullptr,
                      ExchangeLimits(KYLWEBACT_ID_LANEOPERATION, info.Timeouts));
}

bool CKylMgrWebClient::IOBoxIOOperation(int32_t ioboxId, int32_t ioId, int32_t ioKind, int32_t operation) {
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || !HasSession(info)) return false;
    const char* op = KylIoBoxOperationName(operation);
    if (!op) return false;
    // Any kind other than 1 is sent as type 0.
    int32_t ioType = ioKind == 1 ? 1 : 0;
    // Code 4 is "RECONNECT" in kIoBoxOps, so this test depends on that table's order. Box 7, point
    // 3, kind 1, operation 4 is sent with iobox_id=7, io_id=0 and io_type=0.
    if (operation == 4) {  // a reconnect addresses the box, not a point
        ioId = 0;
        ioType = 0;
    }
    // The doubled ampersand before io_type is what the service has always received.
    const std::string url = ServiceUrl(KYLWEBACT_ID_IOBOXIOOPERATION) + SessionPart(info) +
                            "&iobox_id=" + std::to_string(ioboxId) + "&io_id=" + std::to_string(ioId) +
                            "&&io_type=" + std::to_string(ioType) + "&operation=" + op;
    return SendAction(KYLWEBACT_ID_IOBOXIOOPERATION, url, nullptr,
                      ExchangeLimits(KYLWEBACT_ID_IOBOXIOOPERATION, info.Timeouts));
}

bool CKylMgrWebClient::GetLogs() {
    KYLHOSTCONNINFO info;
    int32_t last[KYLHOST_LASTLOGID_COUNT];
    {
        // One lock spans both copies so that the session and the identifiers belong to the same
        // host. It is released before the poll, which may last the whole hold.
        std::lock_guard<std::recursive_mutex> lock(m_hostLock);
        if (!m_host) return false;
        info = m_host->CopyConnInfo();
        // The array is indexed by KYLLOGCATEGORY. With {5, 2, 9, 0, 33, 4} the URL carries
        // a_logid=5, am_logid=2, e_logid=9, l_logid=0 and i_logid=4.
        for (int i = 0; i < KYLHOST_LASTLOGID_COUNT; ++i) last[i] = m_host->LastLogID[i];
    }
    if (!HasSession(info)) return false;
    // The system identifier (index 4) is kept for de-duplication only and never sent.
    const std::string url = ServiceUrl(KYLWEBACT_ID_GETLOGS) + SessionPart(info) +
                            "&max_log=10&wait_time=" + std::to_string(KYLEXCHANGETIMEOUTS::kHoldSeconds) +
                            "&a_logid=" + std::to_string(last[0]) + "&am_logid=" + std::to_string(last[1]) +
                            "&e_logid=" + std::to_string(last[2]) + "&l_logid=" + std::to_string(last[3]) +
                            "&i_logid=" + std::to_string(last[5]);
    return SendAction(KYLWEBACT_ID_GETLOGS, url, nullptr,
                      ExchangeLimits(KYLWEBACT_ID_GETLOGS, info.Timeouts));
}

bool CKylMgrWebClient::DownloadImage(int32_t source, const char* fileName, void* reqData) {
    // Keeps other actions off the image script, which uses a different URL form from ServiceUrl.
    if (source != KYLWEBACT_ID_GETUSRPHOTO && source != KYLWEBACT_ID_GETIMG) return false;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || info.Token.empty()) return false;
    // A photo request may go without a file name; an image request may not.
    if (source == KYLWEBACT_ID_GETIMG && (!fileName || !*fileName)) return false;
    // The one builder that hands caller data to the record; the others pass null.
    return SendAction(source, ImagePart(source, info.Token, fileName), reqData,
                      ExchangeLimits(source, info.Timeouts));
}

// Sends nothing: it returns a complete address for use elsewhere, or an empty string when fileName
// is null or there is no token. The token is part of the text, so an address built before a logout
// keeps the old one.
std::string CKylMgrWebClient::MakeImageUrl(const char* fileName) {
    if (!fileName) return {};
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || info.Token.empty()) return {};
    // An IPv6 address needs its brackets to stay a host in an address.
    const bool ipv6 = info.Address.find(':') != std::string::npos && info.Address.front() != '[';
    const std::string host = ipv6 ? "[" + info.Address + "]" : info.Address;
    return "http://" + host + ":" + std::to_string(info.wWebPort) +
           ImagePart(KYLWEBACT_ID_GETIMG, info.Token, fileName);
}
