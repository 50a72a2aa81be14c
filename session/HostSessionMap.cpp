#include "session/HostSessionMap.h"

#include <algorithm>
#include <new>

#include "platform/DebugLog.h"
#include "session/StopTogether.h"

CHostSessionMap::CHostSessionMap(CTreeHostCallback* treeHost, CKylMgrHostCallback* hostCallback)
    : m_treeHost(treeHost), m_hostCallback(hostCallback) {}

CHostSessionMap::~CHostSessionMap() { StopAll(); }

KYLHOSTCONNINFO CHostSessionMap::ConnInfoOf(const KYLHOSTINFO& info) const {
    KYLHOSTCONNINFO conn;
    conn.HostName = info.HostName;
    conn.HostGUID = info.guid;
    conn.Address = info.Address;
    conn.wWebPort = info.wWebPort;
    conn.wDataPort = info.wDataPort;
    conn.LoginID = info.LoginID;
    conn.LoginPW = info.LoginPW;
    conn.Timeouts = m_timeouts;
    // Token and client GUID stay empty: the status client logs in afresh.
    return conn;
}

bool CHostSessionMap::LoadHostList(const std::string& path, const HOSTLISTLOADOPTIONS& options) {
    KYLHOSTINFOLIST list;
    if (!GetHostListFromFile(list, path, options)) {
        KYL_ERR("HostList File Fail!.........%s", path.c_str());
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Stored before the list is applied, because ConnInfoOf copies these time-outs into every
        // session that is added or restarted.
        m_timeouts = options.timeouts;
    }
    ApplyHostList(std::move(list));
    return true;
}

void CHostSessionMap::AddHost(std::unique_ptr<KYLHOSTINFO> info) {
    std::unique_ptr<CKylMgrHost> host(new (std::nothrow) CKylMgrHost());
    if (!host) {
        KYL_ERR("CKylMgrHost Alloc Fail!");
        return;
    }
    // Key, address and connection data are copied first, since the record may belong to the tree
    // after the move below.
    const std::string key = info->HostGUID;
    const std::string address = info->Address;
    const KYLHOSTCONNINFO conn = ConnInfoOf(*info);
    if (m_treeHost) m_treeHost->HostList_AddHost(std::move(info));
    CKylMgrHost* session = host.get();
    m_sessions.emplace(key, std::move(host));
    session->Start(conn, m_hostCallback);
    KYL_LOG("Host[%s,%s] Add (%p)", address.c_str(), key.c_str(), static_cast<void*>(session));
}

void CHostSessionMap::ApplyHostList(KYLHOSTINFOLIST list) {
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    SessionMap old;
    // From here the old map shrinks as listed sessions move back. With A and B running and a list
    // of B and C, B moves back, C is added and A remains to be stopped.
    old.swap(m_sessions);

    // The tree knows hosts by binary GUID, so two texts of one GUID (differing only in
    // case) would give two sessions but one ambiguous tree host: the later one is skipped.
    std::vector<kyl::GUID> listed;
    for (auto& info : list) {
        if (!info) continue;
        if (std::find(listed.begin(), listed.end(), info->guid) != listed.end()) {
            KYL_ERR("Host[%s,%s] listed twice; later entry skipped", info->Address.c_str(),
                    info->HostGUID.c_str());
            continue;
        }
        listed.push_back(info->guid);

        auto found = old.find(info->HostGUID);
        if (found == old.end()) {
            AddHost(std::move(info));
            continue;
        }
        CKylMgrHost* session = found->second.get();
        // Moving the map node leaves the session object where it is, so the pointer taken above
        // stays valid and its threads are undisturbed.
        m_sessions.insert(old.extract(found));
        if (m_treeHost) m_treeHost->HostList_UpdateHost(*info);
        session->Restart(ConnInfoOf(*info));
        KYL_LOG("Host[%s,%s] Update (%p)", info->Address.c_str(), info->HostGUID.c_str(),
                static_cast<void*>(session));
    }
    list.clear();  // the records the tree did not take
    // The mutex is recursive, so this gives up only one level: a caller that already holds Lock()
    // would keep it through all the stops.
    lock.unlock();
    StopAndRemove(old, kDefaultStopParallel);
}

void CHostSessionMap::StopAndRemove(SessionMap& sessions, int parallel) {
    if (sessions.empty()) return;
    // The GUIDs are read before the stop: a stop left behind may still hold its session.
    std::vector<kyl::GUID> guids;
    std::vector<std::unique_ptr<CKylMgrHost>> toStop;
    for (auto& [key, session] : sessions) {
        guids.push_back(session->CopyConnInfo().HostGUID);
        toStop.push_back(std::move(session));
    }
    sessions.clear();

    STOPTOGETHERLIMITS limits;
    limits.parallel = parallel;
    limits.logoutDeadlineMs = kStopLogoutDeadlineMs;
    limits.abandonAfterMs = kStopAbandonMs;
    StopTogether(std::move(toStop), limits);

    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_treeHost) m_treeHost->HostList_DeleteHosts(guids);
}

bool CHostSessionMap::WithHost(const kyl::GUID& guid, const std::function<void(CKylMgrHost&)>& fn) {
    return WithHostText(kyl::GuidToString(guid), fn);
}

bool CHostSessionMap::WithHostText(const std::string& guidText, const std::function<void(CKylMgrHost&)>& fn) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto found = m_sessions.find(guidText);
    if (found == m_sessions.end()) {
        KYL_ERR("Host(%s) not exist!", guidText.c_str());
        return false;
    }
    // The reference is good only during the call. An empty fn turns the look-up into a plain test
    // for existence.
    if (fn) fn(*found->second);
    return true;
}

int CHostSessionMap::StopsStillRunning() { return ::StopsStillRunning(); }

void CHostSessionMap::StopAll(int parallel) {
    SessionMap all;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // After the swap look-ups find nothing, and a repeated call, such as the destructor's,
        // gets an empty map and returns at once.
        all.swap(m_sessions);
    }
    StopAndRemove(all, parallel);
}

size_t CHostSessionMap::Count() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_sessions.size();
}

// A copy in key order; it can be out of date on return unless the caller holds Lock().
std::vector<std::string> CHostSessionMap::Keys() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<std::string> keys;
    for (const auto& entry : m_sessions) keys.push_back(entry.first);
    return keys;
}
