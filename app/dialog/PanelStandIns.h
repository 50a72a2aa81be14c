#pragma once
// Stand-ins for the parts of the main window that are built separately: the log-list module,
// the system log. Each keeps the threading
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
    // Operator-action entries: three-part (one device text) and four-part (two).
    void SystemLog_WriteAction(const std::string& action, const std::string& hostName,
                               const std::string& hostAddress, const std::string& device,
                               const kyl::GUID& userGuid);
    void SystemLog_WriteActionEx(const std::string& action, const std::string& hostName,
                                 const std::string& hostAddress, const std::string& device1,
                                 const std::string& device2, const kyl::GUID& userGuid);
    void Delete() {}
};

// The rights module (libPrivilegeCheck.so) under the names the program calls it by: right 22
// closes the assistant, 23 sends device operations. No operator (no rights file, or one the
// module refused) means the all-zero GUID and no right.
namespace kylrights {
int CheckPrivilegeEx(int right, int value);
kyl::GUID GetCurrentUserGUID();
}  // namespace kylrights
