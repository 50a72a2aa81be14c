#pragma once
// Sizes and places of owner-drawn menu items, in plain integers.
#include <string>

#include "uikit/BalloonShape.h"

namespace kyl {

constexpr int kMenuTextMargin = 17;
constexpr int kMenuVerticalPadding = 8;
constexpr int kMenuSeparatorHeight = 6;

// Item text as shown: up to the first tab (an accelerator text after a tab is never drawn).
std::string MenuItemShownText(const std::string& text);

struct MENUITEMSIZE {
    int width = 0;
    int height = 0;
};

// Text of width cx and height cy: cx + cy + 34 wide, or wider when MenuTextRect would not
// hold cx (fonts taller than 15 pixels); cy + 16 high. An empty text is a separator-sized item
// (height 6, width left as given).
MENUITEMSIZE MeasureMenuItem(bool emptyText, int cx, int cy, int givenWidth);

// Rectangles inside the item rectangle r (height H): the text from r.left + H - 6 to
// r.right - H + 7 and 8 pixels in from top and bottom; the arrow cell at the right end;
// the check cell at the left end.
KYLRECT MenuTextRect(const KYLRECT& r);
KYLRECT MenuArrowCell(const KYLRECT& r);
KYLRECT MenuCheckCell(const KYLRECT& r);
// Top-left corner that centres an image of w x h in cell (integer halves).
KYLPOINT CentreInCell(const KYLRECT& cell, int w, int h);
// Row of the separator line.
int MenuSeparatorRow(const KYLRECT& r);

}  // namespace kyl
