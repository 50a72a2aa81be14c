// Reply parsers of CKylMgrWebClient. Each parses the whole text into a tree before it does
// anything else: a nested request (the registration after a log-in) reuses the transport's
// receive buffer.
#include "webclient/KylMgrWebClient.h"

#include <cstring>
#include <span>
#include <string_view>

#include "platform/SysInfo.h"
#include "webclient/JsonRead.h"
#include "webclient/LogRecords.h"

namespace {

// A null text becomes an empty view, since strlen must not be given null.
std::string_view TextOf(const char* text) {
    return text ? std::string_view(text, std::strlen(text)) : std::string_view();
}

}  // namespace

void CKylMgrWebClient::ParseLogin(const char* text) {
    Json::Value root;
    if (!ParseReplyObject(TextOf(text), root)) {
        NoteUnusableReply(EXCHANGEFAILURE::parse);
        return;
    }
    const KYLREPLYENVELOPE env = ReadEnvelope(root);
    if (env.success == 0) {
        NoteUnusableReply(EXCHANGEFAILURE::serverError);
        OnError(env.errcode == -1 ? 3 : 1, env.errmsg.c_str(), KYLWEBACT_ID_LOGIN);
        return;
    }
    const std::string token = ReadEnvelopeString(root, "token");
    if (token.empty()) {
        NoteUnusableReply(EXCHANGEFAILURE::serverError);
        OnError(1, nullptr, KYLWEBACT_ID_LOGIN);
        return;
    }
    bool stored = false;
    {
        std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
        if (m_host) {
            std::lock_guard<std::recursive_mutex> dataLock(m_host->csData);
            m_host->ConnInfo.Token = token;
            stored = true;
        }
    }
    if (stored) WebClientLogin();
}

// The reply text is not read: whatever the server answered, token and client GUID are emptied
// together and the hook is called.
void CKylMgrWebClient::ParseLogout(const char* text) {
    {
        std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
        if (m_host) {
            std::lock_guard<std::recursive_mutex> dataLock(m_host->csData);
            m_host->ConnInfo.Token.clear();
            m_host->ConnInfo.ClientGUID.clear();
        }
    }
    OnKylMgrWebClient_Command(KYLWEBACT_ID_LOGOUT, nullptr);
}

void CKylMgrWebClient::ParseWebClientLogin(const char* text) {
    Json::Value root;
    if (!ParseReplyObject(TextOf(text), root)) {
        NoteUnusableReply(EXCHANGEFAILURE::parse);
        return;
    }
    const KYLREPLYENVELOPE env = ReadEnvelope(root);
    if (env.success == 0) {
        NoteUnusableReply(EXCHANGEFAILURE::serverError);
        OnError(env.errcode, nullptr, KYLWEBACT_ID_WEBCLIENTLOGIN);
        return;
    }
    const std::string guid = ReadEnvelopeString(root, "client_guid");
    if (guid.empty()) {
        NoteUnusableReply(EXCHANGEFAILURE::serverError);
        OnError(1, nullptr, KYLWEBACT_ID_WEBCLIENTLOGIN);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
        if (m_host) {
            std::lock_guard<std::recursive_mutex> dataLock(m_host->csData);
            m_host->ConnInfo.ClientGUID = guid;
        }
    }
    OnKylMgrWebClient_Command(KYLWEBACT_ID_WEBCLIENTLOGIN, nullptr);
}

void CKylMgrWebClient::ParseOperationReply(const char* text, int32_t action) {
    Json::Value root;
    if (!ParseReplyObject(TextOf(text), root)) {
        NoteUnusableReply(EXCHANGEFAILURE::parse);
        return;
    }
    const KYLREPLYENVELOPE env = ReadEnvelope(root);
    if (env.success != 0)
        OnKylMgrWebClient_Command(action, nullptr);
    else {
        NoteUnusableReply(EXCHANGEFAILURE::serverError);
        OnError(env.errcode, env.errmsg.c_str(), action);
    }
}

void CKylMgrWebClient::ParseAllDevices(const char* text) {
    Json::Value root;
    if (!ParseReplyObject(TextOf(text), root)) {
        NoteUnusableReply(EXCHANGEFAILURE::parse);
        return;
    }
    const KYLREPLYENVELOPE env = ReadEnvelope(root);
    if (env.success == 0) {
        NoteUnusableReply(EXCHANGEFAILURE::serverError);
        OnError(env.errcode, env.errmsg.c_str(), KYLWEBACT_ID_GETALLDEVICES);
        return;
    }
    KYLDEVICELIST list;
    DeviceListFromJson(root, list);

    std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
    if (!m_host) return;
    m_host->DevList = std::move(list);
    m_host->DevList.fullList = true;
    // The subclass copies the list before the lock is released.
    OnKylMgrWebClient_Command(KYLWEBACT_ID_GETALLDEVICES, &m_host->DevList);
}

void CKylMgrWebClient::ParseUpdatedDeviceStatus(const char* text) {
    Json::Value root;
    if (!ParseReplyObject(TextOf(text), root)) {
        NoteUnusableReply(EXCHANGEFAILURE::parse);
        return;
    }
    const KYLREPLYENVELOPE env = ReadEnvelope(root);
    int32_t dirty = 0;
    ReadEnvelopeInt(root, "dirty", dirty);
    if (env.success == 0) {
        NoteUnusableReply(EXCHANGEFAILURE::serverError);
        OnError(env.errcode, env.errmsg.c_str(), KYLWEBACT_ID_GETUPDATEDDEVSTATUS);
        return;
    }
    // Merged in place: the list is copied only for a delivery, and only when a device
    // actually changed.
    std::vector<KYLDEVICECHANGE> changes;
    std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
    if (!m_host) return;
    const bool entries = MergeStatusReply(root, m_host->DevList, &changes);
    STATUSUPDATE update{dirty, entries, &m_host->DevList, &changes};
    OnKylMgrWebClient_Command(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, &update);
}

void CKylMgrWebClient::ParseLogs(const char* text) {
    const int64_t receivedUs = kyl::GetWallClockUs();
    int32_t lastIds[KYLLOG_CAT_COUNT];
    {
        std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
        if (!m_host) return;
        for (int i = 0; i < KYLLOG_CAT_COUNT; ++i) lastIds[i] = m_host->LastLogID[i];
    }
    KYLLOGLIST list;
    int errcode = 1;
    switch (ParseLogReply(TextOf(text), std::span<int32_t, KYLLOG_CAT_COUNT>(lastIds), list, errcode)) {
        case KYLLOGREPLY::failed:
            NoteUnusableReply(EXCHANGEFAILURE::serverError);
            OnError(errcode, nullptr, KYLWEBACT_ID_GETLOGS);
            return;
        case KYLLOGREPLY::noData: OnKylMgrWebClient_Command(KYLWEBACT_ID_GETLOGS, nullptr); return;
        case KYLLOGREPLY::logs: break;
        default: NoteUnusableReply(EXCHANGEFAILURE::parse); return;
    }
    list.trace.receivedUs = receivedUs;
    list.trace.parsedUs = kyl::GetWallClockUs();
    {
        std::lock_guard<std::recursive_mutex> hostLock(m_hostLock);
        if (!m_host) return;
        for (int i = 0; i < KYLLOG_CAT_COUNT; ++i) m_host->LastLogID[i] = lastIds[i];
    }
    OnKylMgrWebClient_Command(KYLWEBACT_ID_GETLOGS, &list);
}
