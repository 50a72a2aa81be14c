#pragma once
// Where the main window's parts go for a client size: title band, device tree panel with its
// toggle, view zone with the two live-view areas and the playback area, the log list between,
// and the header buttons. Rectangles are Windows style: right and bottom are exclusive.
#include <string>

namespace kylma {

struct KYLRECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const KYLRECT&, const KYLRECT&) = default;
};

struct KYLSIZE {
    int cx = 0;
    int cy = 0;
};

inline constexpr int kTitleBandHeight = 49;
inline constexpr int kTreePanelFirstWidth = 250;
inline constexpr int kViewZoneFirstWidth = 400;
inline constexpr int kMinTrackWidth = 800;
inline constexpr int kMinTrackHeight = 600;
// What a drag of the tree panel's edge leaves: a tree that still shows its names, and a log
// list that still shows its rows.
inline constexpr int kTreePanelMinWidth = 150;
inline constexpr int kTreePanelMaxWidth = 1200;
inline constexpr int kLogListMinWidth = 240;

struct MAINDLGLAYOUTINPUT {
    KYLRECT client;
    bool treeShown = true;
    // The first layout gives the tree panel and the view zone their first widths; afterwards
    // both keep the widths they have (the tree panel and the live-view manager may report
    // other sizes).
    bool first = true;
    // The tree panel's width on the first layout: the one this desk kept, or the first width.
    int treeFirstWidth = kTreePanelFirstWidth;
    KYLRECT tree;  // the stored rectangles of the previous layout (unused on the first)
    KYLRECT zone;
    KYLSIZE toggleSize;
    KYLSIZE closeSize;
    KYLSIZE maxSize;
    KYLSIZE minSize;
};

struct MAINDLGLAYOUT {
    KYLRECT title;
    KYLRECT tree;
    KYLRECT toggle;
    KYLRECT zone;
    KYLRECT live[2];
    KYLRECT playback;
    KYLRECT logList;
    KYLRECT closeBtn;
    KYLRECT maxBtn;
    KYLRECT minBtn;
};

MAINDLGLAYOUT ComputeMainDlgLayout(const MAINDLGLAYOUTINPUT& in);

// The tree panel's width for a drag of its edge to wanted pixels: at least kTreePanelMinWidth,
// and never so wide that the log list between it and the view zone (zoneWidth) gets narrower
// than kLogListMinWidth in a client area clientWidth wide.
int ClampTreeWidth(int wanted, int clientWidth, int zoneWidth);
// The tree panel's width kept per desk in the settings file (section "Layout", key
// "TreeWidth", beside the window position); 0 when none is kept or it is no width a panel can
// have.
int ReadTreeWidth(const std::string& settingsPath);
void SaveTreeWidth(const std::string& settingsPath, int width);

// The view zone's nested rectangles, painted outside in: zone (line 1 colour), 1 pixel in
// (zone 1), 4 more in (line 2), 1 more in (zone 2).
struct VIEWZONEBANDS {
    KYLRECT line1;
    KYLRECT zone1;
    KYLRECT line2;
    KYLRECT zone2;
};
VIEWZONEBANDS ViewZoneBands(const KYLRECT& zone);

// The 4-pixel strip along the bottom of the client area, in the title background colour.
KYLRECT BottomStrip(const KYLRECT& client);

}  // namespace kylma
