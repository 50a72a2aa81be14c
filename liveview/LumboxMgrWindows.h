#pragma once
// What the live-view manager needs of the windows it does not own: the two title windows and
// the placing of a child's window. The window side implements it; tests use a fake.
#include <cstdint>

namespace lumbox {

struct LUMBOXRECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const LUMBOXRECT&) const = default;
};

class CLumboxMgrWindows {
public:
    virtual ~CLumboxMgrWindows() = default;
    // Window thread: make both title windows; false when one cannot be made.
    virtual bool CreateTitleWindows() = 0;
    virtual void DestroyTitleWindows() = 0;
    // The handle a child is embedded into (/P); 0 when the window does not exist.
    virtual uint32_t TitleWindowHandle(int index) const = 0;
    // Places title window `index` at rect (main window client coordinates) and the child's
    // window in its client area below the title bar.
    virtual void PlaceView(int index, const LUMBOXRECT& rect, uint32_t childWnd) = 0;
    // The title window's rectangle in screen coordinates.
    virtual LUMBOXRECT TitleScreenRect(int index) const = 0;
    // Repaints the title window.
    virtual void InvalidateTitle(int index) = 0;
};

// The manager's report to the main window: code 1 with the title window's rectangle in screen
// coordinates after its size changed.
class CLumboxMgrCallback {
public:
    virtual ~CLumboxMgrCallback() = default;
    virtual void OnLumboxMgr_Command(int code, const LUMBOXRECT* rect) = 0;
};

}  // namespace lumbox
