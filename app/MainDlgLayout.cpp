#include "app/MainDlgLayout.h"

#include <algorithm>

#include "platform/Profile.h"

namespace kylma {
namespace {

KYLRECT Deflate(const KYLRECT& r, int d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

KYLRECT Sized(int left, int top, const KYLSIZE& size) { return {left, top, left + size.cx, top + size.cy}; }

}  // namespace

MAINDLGLAYOUT ComputeMainDlgLayout(const MAINDLGLAYOUTINPUT& in) {
    const KYLRECT& c = in.client;
    MAINDLGLAYOUT out;
    out.title = {c.left, c.top, c.right, c.top + kTitleBandHeight};
    const int y0 = c.top + kTitleBandHeight;
    const int y1 = c.bottom - 4;

    const int treeWidth = in.first ? in.treeFirstWidth : in.tree.Width();
    if (in.treeShown)
        out.tree = {c.left + 2, y0, c.left + 2 + treeWidth, y1};
    else
        out.tree = {c.left + 8 - treeWidth, y0, c.left + 8, y1};
    out.toggle = Sized(out.tree.right - 6, (y0 + y1) / 2 - 30, in.toggleSize);

    if (in.first)
        out.zone = {c.right - kViewZoneFirstWidth, y0, c.right, y1};
    else
        out.zone = {c.right - 1 - in.zone.Width(), y0, c.right - 1, y1};

    const int third = (y1 - y0) / 3;
    const KYLRECT& z = out.zone;
    out.live[0] = {z.left + 9, z.top + 9, z.right - 9, z.top + 9 + third};
    out.live[1] = {z.left + 9, out.live[0].bottom + 2, z.right - 9, out.live[0].bottom + 2 + third};
    out.playback = {z.left + 9, out.live[1].bottom + 2, z.right - 9, z.bottom - 6};

    out.logList = {out.tree.right + 8, y0, z.left, y1};

    const int top = c.top + 14;
    out.closeBtn = Sized(c.right - 10 - in.closeSize.cx, top, in.closeSize);
    out.maxBtn = Sized(out.closeBtn.left - 4 - in.maxSize.cx, top, in.maxSize);
    out.minBtn = Sized(out.maxBtn.left - 4 - in.minSize.cx, top, in.minSize);
    return out;
}

int ClampTreeWidth(int wanted, int clientWidth, int zoneWidth) {
    // The tree panel starts 2 pixels in, the log list 8 pixels after it, and the view zone ends
    // 1 pixel before the right edge.
    const int widest = std::min(kTreePanelMaxWidth, clientWidth - 1 - zoneWidth - kLogListMinWidth - 10);
    return std::max(kTreePanelMinWidth, std::min(wanted, widest));
}

int ReadTreeWidth(const std::string& settingsPath) {
    const int width = kyl::GetPrivateProfileInt("Layout", "TreeWidth", 0, settingsPath.c_str());
    return width >= kTreePanelMinWidth && width <= kTreePanelMaxWidth ? width : 0;
}

void SaveTreeWidth(const std::string& settingsPath, int width) {
    kyl::WritePrivateProfileString("Layout", "TreeWidth", std::to_string(width).c_str(),
                                   settingsPath.c_str());
}

VIEWZONEBANDS ViewZoneBands(const KYLRECT& zone) {
    VIEWZONEBANDS b;
    b.line1 = zone;
    b.zone1 = Deflate(zone, 1);
    b.line2 = Deflate(b.zone1, 4);
    b.zone2 = Deflate(b.line2, 1);
    return b;
}

KYLRECT BottomStrip(const KYLRECT& client) {
    return {client.left, client.bottom - 4, client.right, client.bottom};
}

}  // namespace kylma
