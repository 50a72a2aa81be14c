/*
 * Keeps the desktop's screen rectangles in one locked list, turns a saved monitor position into a
 * place for the main window, and writes the window's last rectangle to the settings. The dialog
 * fills the list while it is being created and asks for a copy when it restores its position, so
 * UpdateMonitors has to run first. With an empty list no position counts as on screen and the
 * fallback place is used.
 */
#include "app/ScreenInfomation.h"

#include <mutex>

#include "platform/DebugLog.h"
#include "platform/Profile.h"

namespace kylma {
namespace {

std::mutex g_screenLock;
std::vector<KYLRECT> g_screens;  // guarded by g_screenLock

}  // namespace

bool ScreenInfomation::UpdateMonitors(const std::vector<KYLRECT>& monitors) {
    std::lock_guard<std::mutex> lock(g_screenLock);
    g_screens = monitors;
    KYL_LOG("Screen(s) Information...........\n");
    for (size_t i = 0; i < g_screens.size(); ++i) {
        const KYLRECT& r = g_screens[i];
        KYL_LOG("[%d](%d,%d,%dx%d)\n", int(i), r.left, r.top, r.Width(), r.Height());
    }
    return !g_screens.empty();
}

// Returns a copy made under the lock, so the caller can walk it while UpdateMonitors replaces the
// list.
std::vector<KYLRECT> ScreenInfomation::Screens() {
    std::lock_guard<std::mutex> lock(g_screenLock);
    return g_screens;
}

MONITORPOS ReadMonitorPos(const std::string& path) {
    MONITORPOS pos;
    pos.left = kyl::GetPrivateProfileInt("Monitor", "PosL", 0, path.c_str());
    pos.top = kyl::GetPrivateProfileInt("Monitor", "PosT", 0, path.c_str());
    pos.right = kyl::GetPrivateProfileInt("Monitor", "PosR", 0, path.c_str());
    pos.bottom = kyl::GetPrivateProfileInt("Monitor", "PosB", 0, path.c_str());
    return pos;
}

WINDOWPLACE RestoreWindowPlace(const MONITORPOS& pos, const std::vector<KYLRECT>& screens,
                               const KYLRECT* parentClient) {
    int l = pos.left, t = pos.top, r = pos.right, b = pos.bottom;
    bool onScreen = false;
    for (const KYLRECT& s : screens) {
        if (s.left <= l && l <= s.right && s.top <= t && t <= s.bottom) {
            onScreen = true;
            break;
        }
    }
    if (onScreen) {
        // Only a side that is too short grows: left 100 and right 500 become 100 and 900, while
        // right 1200 stays.
        if (r - l < kMinTrackWidth) r = l + kMinTrackWidth;
        if (b - t < kMinTrackHeight) b = t + kMinTrackHeight;
    } else {
        if (parentClient && !parentClient->IsEmpty()) {
            l = parentClient->left + 50;
            t = parentClient->top + 50;
        } else {
            l = t = 0;
        }
        r = l + kMinTrackWidth;
        b = t + kMinTrackHeight;
    }
    // Only the width gets the extra one: 100 to 900 gives 801, while top 0 to bottom 600 gives
    // 600.
    return {l, t, r - l + 1, b - t};
}

void SaveWindowPos(const std::string& path, const KYLRECT& w) {
    const char* p = path.c_str();
    kyl::WritePrivateProfileString("WndPos", "left", std::to_string(w.left).c_str(), p);
    kyl::WritePrivateProfileString("WndPos", "top", std::to_string(w.top).c_str(), p);
    kyl::WritePrivateProfileString("WndPos", "right", std::to_string(w.right).c_str(), p);
    kyl::WritePrivateProfileString("WndPos", "bottom", std::to_string(w.bottom).c_str(), p);
}

}  // namespace kylma
