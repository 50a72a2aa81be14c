#pragma once
// Stand-ins for the parts of the main window that are built separately: the log-list module,
// the system log, the playback window and the rights module. Each keeps the threading
// rules of the part it stands for (what runs on which thread, which lock it takes), so putting the real part
// in its place changes nothing around it. Each class is marked with the part that replaces it.
#include <cstdint>
#include <mutex>
#include <string>

#include "app/MainDlgLayout.h"
#include "platform/Guid.h"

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
    // A live-view event: its text, the video host's two texts and the fixed fourth text.
    void WriteLiveView(const std::string& text, const std::string& text2, const std::string& text3,
                       const std::string& text4, const kyl::GUID& userGuid);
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

// The rights module goes here; until it exists every right is granted.
namespace kylrights {
int CheckPrivilegeEx(int right, int value);
kyl::GUID GetCurrentUserGUID();
}  // namespace kylrights
