#pragma once
// The running host sessions, one per HostGUID text, kept in line with the host list file:
// a load creates a session (and a tree host) for every newly listed server, restarts the
// session of every server that stays and stops and removes the rest. The map's lock is the
// main window's lock: it is taken before any session's data lock, never after, and it is
// never held while a session stops (a stop may wait up to the log-out time-out for a server
// that does not answer), so the window thread's look-ups never wait on the network.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Guid.h"
#include "session/HostInfo.h"
#include "session/HostListFile.h"
#include "session/KylMgrHost.h"
#include "session/TreeHostCallback.h"

class CHostSessionMap {
public:
    // Neither receiver is owned; both must outlive the map (or StopAll must have run).
    CHostSessionMap(CTreeHostCallback* treeHost, CKylMgrHostCallback* hostCallback);
    // Stops and destroys every session left.
    ~CHostSessionMap();
    CHostSessionMap(const CHostSessionMap&) = delete;
    CHostSessionMap& operator=(const CHostSessionMap&) = delete;

    // Reads the host list file and applies it. False, and nothing changed, when the file
    // cannot be read; true otherwise (also for a list of no hosts).
    bool LoadHostList(const std::string& path, const HOSTLISTLOADOPTIONS& options);
    // The part of a load after the file was read: the records the tree does not take are
    // freed before it returns.
    void ApplyHostList(KYLHOSTINFOLIST list);

    // Runs fn with the session whose key is the upper-case text of guid, under the map's
    // lock. False, with the error line "Host(%s) not exist!", when there is none.
    bool WithHost(const kyl::GUID& guid, const std::function<void(CKylMgrHost&)>& fn);
    // The same by key text as stored (the HostGUID text of the file, compared byte by byte).
    bool WithHostText(const std::string& guidText, const std::function<void(CKylMgrHost&)>& fn);

    // A stop of many sessions runs them all at once: every session is paused and its
    // requests ended, every log-out is sent side by side and shares one deadline, and the
    // sessions are taken down together. A console watching a thousand servers that all hang
    // must still close within a few seconds.
    static constexpr int kDefaultStopParallel = 0;  // 0: a stop thread for every session
    static constexpr int kStopLogoutDeadlineMs = 2000;  // from the stop's start, for every log-out
    // A stop not finished by then is left to finish on its own: its reports are dropped from
    // then on, and it frees its session when it ends.
    static constexpr int kStopAbandonMs = 2600;

    // Stops every session, then destroys them and removes their tree hosts. A positive
    // `parallel` caps the stop threads (the deadline stays the same for all).
    void StopAll(int parallel = kDefaultStopParallel);
    // Stops of this process that were left behind at their deadline and are still running:
    // a process that ends while one runs must end without running static destructors.
    static int StopsStillRunning();

    size_t Count();
    std::vector<std::string> Keys();
    // The session map's lock, for callers that keep it across several look-ups.
    std::recursive_mutex& Lock() { return m_lock; }

private:
    using SessionMap = std::map<std::string, std::unique_ptr<CKylMgrHost>>;

    void AddHost(std::unique_ptr<KYLHOSTINFO> info);
    // Stops the sessions without the map's lock (see StopAll), then, in key order and under
    // the lock, removes each tree host; then destroys the sessions that have stopped.
    void StopAndRemove(SessionMap& sessions, int parallel);
    KYLHOSTCONNINFO ConnInfoOf(const KYLHOSTINFO& info) const;  // needs m_lock held

    CTreeHostCallback* const m_treeHost;
    CKylMgrHostCallback* const m_hostCallback;
    std::recursive_mutex m_lock;
    SessionMap m_sessions;           // guarded by m_lock
    KYLEXCHANGETIMEOUTS m_timeouts;  // guarded by m_lock; from the last load's options
};
