#pragma once
// The screens of the desktop, read once at start-up, and the rules that put the main window
// back where the caller wants it: a saved position on a visible screen is kept (with at least
// the minimum size), anything else goes to a fixed place. Plain C++: the window supplies the
// screens' rectangles.
#include <string>
#include <vector>

#include "app/MainDlgLayout.h"

namespace kylma {

class ScreenInfomation {
public:
    // Replaces the screen list with monitors (full rectangles in virtual-desktop coordinates,
    // in the order the system lists them) and writes them as debug lines. True when the list
    // holds at least one screen.
    static bool UpdateMonitors(const std::vector<KYLRECT>& monitors);
    static std::vector<KYLRECT> Screens();
};

// PosL, PosT, PosR, PosB of section "Monitor" of the monitor state file (0 when missing).
struct MONITORPOS {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
MONITORPOS ReadMonitorPos(const std::string& monitorStatePath);

// Where the window goes: position and size in screen coordinates.
struct WINDOWPLACE {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WINDOWPLACE&, const WINDOWPLACE&) = default;
};

// The first screen containing (left, top), bounds inclusive on all four sides, keeps the
// position with at least 800 x 600; otherwise (50, 50) inside the parent's client rectangle
// when there is a non-empty one, else (0, 0), with 800 x 600. The width given is one more
// than right - left, as the window has always been placed.
WINDOWPLACE RestoreWindowPlace(const MONITORPOS& pos, const std::vector<KYLRECT>& screens,
                               const KYLRECT* parentClient);

// Writes the window rectangle (screen coordinates) into section "WndPos" of the settings file
// as decimal "left", "top", "right", "bottom"; a failed write is ignored.
void SaveWindowPos(const std::string& settingsPath, const KYLRECT& window);

}  // namespace kylma
