#pragma once
// Stand-ins for the parts of the main window that are built separately: the device tree panel,
// the log-list module, the system log, the playback window, the live-view manager and the
// rights module. Each keeps the threading rules of the part it stands for (what runs on which
// thread, which lock it takes), so putting the real part in its place changes nothing around
// it. Each class is marked with the part that replaces it.
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/MainDlgLayout.h"
#include "platform/Guid.h"
#include "session/HostInfo.h"
#include "session/TreeHostCallback.h"
#include "webclient/KylMgrDevStatusClientCallback.h"

// The device tree panel goes here. Host list loading calls the CTreeHostCallback slots on the
// session-control thread with the session map's lock held; device lists and connection states
// arrive on session worker threads. Neither waits for the window thread: the panel keeps its
// own copy under its own lock and repaints through a queued call.
class CHostListStandIn : public QWidget, public CTreeHostCallback {
    Q_OBJECT

public:
    explicit CHostListStandIn(QWidget* parent = nullptr);

    bool HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) override;
    bool HostList_UpdateHost(const KYLHOSTINFO& host) override;
    void HostList_DeleteHost(const kyl::GUID& hostGuid) override;

    // The panel's own work queue for device lists (any thread).
    void QueueDeviceList(const kyl::GUID& hostGuid, size_t devices);
    void QueueConnState(const kyl::GUID& hostGuid, KYLCONNSTATE state);
    // Drops every host; window thread, after the sessions have stopped.
    void Clear();

    struct HOSTROW {
        std::string guid;
        std::string name;
        std::string address;
        size_t devices = 0;
        KYLCONNSTATE state = KYLCONNSTATE::none;
    };
    std::vector<HOSTROW> Rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void QueueRepaint();

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<KYLHOSTINFO>> m_hosts;  // guarded by m_lock
    std::map<std::string, HOSTROW> m_rows;              // guarded by m_lock; by GUID text
    std::vector<std::string> m_order;                   // guarded by m_lock
};

// The log-list module (loaded library, its list window, the remote-log lock) goes here.
class CRemoteLogStandIn {
public:
    bool Load() { return true; }
    void Unload() {}
    // Taken alone by the session threads' log, photo and plate reports.
    std::mutex& Lock() { return m_lock; }

private:
    std::mutex m_lock;
};

// The system log writer goes here.
class CSystemLogStandIn {
public:
    bool Initialize() { return true; }
    void WriteQuitApp(const kyl::GUID& userGuid);
    void Delete() {}
};

// The playback window goes here.
class CPlaybackStandIn {
public:
    bool Load(int styleNumber);
    void Unload() {}
    void Create() {}
    void Destroy() {}
    void Place(const kylma::KYLRECT& area) { m_area = area; }
    kylma::KYLRECT Area() const { return m_area; }

private:
    kylma::KYLRECT m_area;
};

// The live-view manager (two child programs embedded in the view zone) goes here.
class CLumboxMgrStandIn {
public:
    bool Initialize() { return true; }
    void Uninitialize() {}
    bool Launch(int index);
    void MoveView(int index, const kylma::KYLRECT& area);
    void SendExit(int index);
    kylma::KYLRECT Area(int index) const { return m_areas[index & 1]; }

private:
    kylma::KYLRECT m_areas[2];
};

// The rights module goes here; until it exists every right is granted.
namespace kylrights {
int CheckPrivilegeEx(int right, int value);
kyl::GUID GetCurrentUserGUID();
}  // namespace kylrights
