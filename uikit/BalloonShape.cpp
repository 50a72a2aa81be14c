/*
 * Works out a balloon tooltip's size, position and tail from integers alone. PlaceBalloon chooses
 * the orientation from the room on the screen, and the tail functions need that same orientation
 * and size to point at the tool.
 */
#include "uikit/BalloonShape.h"

#include <algorithm>

namespace kyl {

BALLOONSIZE BalloonSizeForText(int textWidth, int textHeight) {
    BALLOONSIZE s;
    // Text of 100x14 gives a width of 122, a body of 30 and a height of 37.
    s.width = textWidth + 22;
    s.bodyHeight = textHeight + 16;
    s.height = s.bodyHeight + kBalloonTail;
    return s;
}

int BalloonTailX(const BALLOONSIZE& size, int toolWidth, BalloonOrientation orientation) {
    const int tw = std::max(0, toolWidth);
    switch (orientation) {
        // A left-aligned balloon starts at the tool's left edge, so half the tool's width is the
        // tool's centre; right-aligned mirrors this.
        case 1:
        case 4: return tw / 2;
        case 2:
        case 5: return size.width - tw / 2;
        default: return size.width / 2;
    }
}

std::array<KYLPOINT, 3> BalloonTail(const BALLOONSIZE& size, int toolWidth, BalloonOrientation orientation) {
    const int c = BalloonTailX(size, toolWidth, orientation);
    if (orientation >= 3) {
        const int b = size.bodyHeight;
        return {KYLPOINT{c + 7, b - 2}, KYLPOINT{c, b + 5}, KYLPOINT{c - 7, b - 2}};
    }
    return {KYLPOINT{c, 0}, KYLPOINT{c - 7, 7}, KYLPOINT{c + 7, 7}};
}

KYLRECT BalloonBody(const BALLOONSIZE& size) { return KYLRECT{0, kBalloonTail, size.width, size.bodyHeight}; }

BALLOONPLACE PlaceBalloon(const KYLRECT& tool, const BALLOONSIZE& size, const KYLRECT& screen,
                          BalloonPosition position) {
    BALLOONPLACE p;
    const int w = size.width;
    const int h = size.height;
    // Centres on the tool: edges 100 and 140 with w 60 give 140 - 30 - 20 = 90.
    int x = tool.right - w / 2 - tool.Width() / 2;
    int y = 0;
    int base = 0;
    if (position == BalloonPosition::above) {
        base = 3;
        y = tool.top - h + 2;
        if (y < screen.top || screen.bottom < tool.top + 2) y = tool.top;
    } else {
        y = tool.bottom;
        if (tool.bottom >= screen.top && tool.bottom + h > screen.bottom) y = tool.bottom - h;
    }
    int orientation = base;
    // The left edge is tested first, so a balloon overflowing both sides is left-aligned.
    if (x < screen.left) {
        x = tool.left;
        orientation = base + 1;
    } else if (x + w > screen.right) {
        x = tool.right - w;
        orientation = base + 2;
    }
    p.topLeft = {x, y};
    p.orientation = orientation;
    return p;
}

}  // namespace kyl
