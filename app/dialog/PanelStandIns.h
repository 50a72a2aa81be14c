#pragma once
// Stand-ins for the parts of the main window that are built separately: the playback window,
// the live-view manager and the rights module. Each keeps the threading
// rules of the part it stands for (what runs on which thread, which lock it takes), so putting the real part
// in its place changes nothing around it. Each class is marked with the part that replaces it.
#include <cstdint>
#include <mutex>
#include <string>

#include "app/MainDlgLayout.h"
#include "platform/Guid.h"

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
