#include "uikit/MenuLayout.h"

namespace kyl {

std::string MenuItemShownText(const std::string& text) { return text.substr(0, text.find('\t')); }

MENUITEMSIZE MeasureMenuItem(bool emptyText, int cx, int cy, int givenWidth) {
    if (emptyText) return MENUITEMSIZE{givenWidth, kMenuSeparatorHeight};
    const int height = cy + 2 * kMenuVerticalPadding;
    // The text rectangle gives up two item heights to the check and arrow cells, so a tall
    // font (Thai faces are, for their stacked marks) would clip the text: widen the item until
    // the text fits.
    const KYLRECT probe{0, 0, cx + cy + 2 * kMenuTextMargin, height};
    const int shortBy = cx - MenuTextRect(probe).Width();
    return MENUITEMSIZE{probe.right + (shortBy > 0 ? shortBy : 0), height};
}

KYLRECT MenuTextRect(const KYLRECT& r) {
    const int h = r.Height();
    return KYLRECT{r.left + kMenuTextMargin - 2 * kMenuVerticalPadding + h - 7, r.top + kMenuVerticalPadding,
                   r.right - h + 7, r.bottom - kMenuVerticalPadding};
}

KYLRECT MenuArrowCell(const KYLRECT& r) {
    return KYLRECT{r.right - r.Height() + 8, r.top + 2, r.right - 1, r.bottom - 2};
}

// The check cell's right end is measured from the item's left edge, so a menu frame of some
// width does not narrow the cell.
KYLRECT MenuCheckCell(const KYLRECT& r) {
    return KYLRECT{r.left + 1, r.top + 2, r.left + r.Height() - 8, r.bottom - 2};
}

KYLPOINT CentreInCell(const KYLRECT& cell, int w, int h) {
    const int cx = (cell.left + cell.right) / 2;
    const int cy = (cell.top + cell.bottom) / 2;
    return KYLPOINT{cx - w / 2, cy - h / 2};
}

int MenuSeparatorRow(const KYLRECT& r) { return (r.top + r.bottom) / 2; }

}  // namespace kyl
