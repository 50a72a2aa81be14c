#pragma once
// Stand-ins for the parts of the main window that are built separately: the playback window.
// Each keeps the threading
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

// The rights module (libPrivilegeCheck.so) under the names the program calls it by: right 22
// closes the assistant, 23 sends device operations. No operator (no rights file, or one the
// module refused) means the all-zero GUID and no right.
namespace kylrights {
int CheckPrivilegeEx(int right, int value);
kyl::GUID GetCurrentUserGUID();
}  // namespace kylrights
