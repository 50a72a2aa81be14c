#pragma once
// Geometry of the balloon tooltip: body, tail and placement beside the tool, in plain integers.
#include <array>

namespace kyl {

struct KYLRECT {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
struct KYLPOINT {
    int x = 0, y = 0;
};

// Balloon below the tool (tail pointing up) or above it (tail pointing down).
enum class BalloonPosition : int { below = 0, above = 1 };

// 0-2 below (centred, left-aligned, right-aligned), 3-5 above (the same).
using BalloonOrientation = int;

constexpr int kBalloonTail = 7;  // tail height in pixels

struct BALLOONSIZE {
    int width = 0;       // W = text width + 22
    int bodyHeight = 0;  // B = text height + 16
    int height = 0;      // window height B + 7
};

BALLOONSIZE BalloonSizeForText(int textWidth, int textHeight);

// x of the tail tip for a tool of width toolWidth.
int BalloonTailX(const BALLOONSIZE& size, int toolWidth, BalloonOrientation orientation);

// The tail triangle: below points up from row 0, above points down to row B + 5.
std::array<KYLPOINT, 3> BalloonTail(const BALLOONSIZE& size, int toolWidth, BalloonOrientation orientation);

// Body rectangle (rounded in the window region): (0, 7) to (W, B).
KYLRECT BalloonBody(const BALLOONSIZE& size);

struct BALLOONPLACE {
    KYLPOINT topLeft;
    BalloonOrientation orientation = 0;
};

// Window position and orientation for a tool rectangle on a screen rectangle.
BALLOONPLACE PlaceBalloon(const KYLRECT& tool, const BALLOONSIZE& size, const KYLRECT& screen,
                          BalloonPosition position);

}  // namespace kyl
