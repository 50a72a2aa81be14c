/*
 * Paints and measures skinned menus in place of the base style. Row colours, font and images are
 * read through m_skin at each paint, while the window background and frame colour come from two
 * process-wide values set through the free functions in kyl. sizeFromContents and pixelMetric
 * reserve the space that drawControl and drawPrimitive later fill, so both sides must keep using
 * the same font and layout helpers. Elements not handled here go on to QProxyStyle.
 */
#include "uikit/QNMenuStyle.h"

#include <QPainter>
#include <QStyleOptionMenuItem>
#include <optional>

#include "uikit/MenuLayout.h"

namespace kyl {

namespace {

std::optional<QColor> g_frameColor;  // window thread only, as every menu
std::optional<QColor> g_background;  // window thread only; fixed by the first menu tracked

}  // namespace

// Built from width and height because the right and bottom of the rectangles made here lie one
// past the last pixel, while QRect counts its corner points as inside.
QRect FromRect(const KYLRECT& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

QColor MenuFrameColor() { return g_frameColor.value_or(QColor(Qt::white)); }
void SetMenuFrameColor(const QColor& color) { g_frameColor = color; }
QColor MenuBackground() { return g_background.value_or(QColor(0xEB, 0xEB, 0xEB)); }
// The first colour wins: after a call with red, a call with blue changes nothing until
// ResetMenuProcessValues runs.
void FixMenuBackground(const QColor& color) {
    if (!g_background) g_background = color;
}
void ResetMenuProcessValues() {
    g_frameColor.reset();
    g_background.reset();
}

}  // namespace kyl

CQNMenuStyle::CQNMenuStyle(const QNMENUSKIN* skin) : QProxyStyle(), m_skin(skin) {}

void CQNMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element == CE_MenuEmptyArea) {
        painter->fillRect(option->rect, kyl::MenuBackground());
        return;
    }
    // The cast gives null for an option of another type, and such a call is left to the base
    // style.
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect r = item->rect;
    const kyl::KYLRECT kr{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    const bool highlighted = (item->state & State_Selected) != 0;
    const bool grayed = (item->state & State_Enabled) == 0;
    // The separator branch returns early, so each way out from here needs its own restore.
    painter->save();
    // A highlighted row keeps a strip of window background above and below the bar: in a 20-pixel
    // row the bar covers rows 1 to 18. A grayed row gets the skin's plain background there instead
    // of the highlight colour.
    if (highlighted) {
        painter->fillRect(r, kyl::MenuBackground());
        painter->fillRect(r.adjusted(0, 1, 0, -1), grayed ? m_skin->background : m_skin->highlight);
    } else {
        painter->fillRect(r, m_skin->background);
    }
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        const int y = kyl::MenuSeparatorRow(kr);
        // Both end points belong to the line. In a row 100 pixels wide from 0 it covers columns 2
        // to 96, leaving two pixels free on the left and three on the right.
        painter->fillRect(QRect(QPoint(kr.left + 2, y), QPoint(kr.right - 3 - 1, y)), m_skin->line);
        painter->restore();
        return;
    }
    // Qt puts the shortcut after a tab, so "Open\tCtrl+O" is drawn as "Open". With nothing before
    // the tab, neither text nor images are drawn.
    const QString text = item->text.section(QLatin1Char('\t'), 0, 0);
    if (!text.isEmpty()) {
        const Qt::LayoutDirection dir = item->direction;
        // Cells are laid out left to right, then mirrored inside the row for a right-to-left menu:
        // in a 100-pixel row a cell at 10, 20 wide, moves to 70.
        const QRect textRect = visualRect(dir, r, kyl::FromRect(kyl::MenuTextRect(kr)));
        painter->setFont(m_skin->font);
        painter->setPen(grayed ? m_skin->grayedText : m_skin->text);
        painter->drawText(textRect,
                          Qt::AlignVCenter | visualAlignment(dir, Qt::AlignLeft) | Qt::TextSingleLine |
                              Qt::TextShowMnemonic,
                          text);
        // Images keep their own size. Mirroring moves them to the other side but does not flip the
        // picture.
        auto drawCentred = [&](const QImage& img, const kyl::KYLRECT& cell) {
            if (img.isNull()) return;
            const kyl::KYLPOINT at = kyl::CentreInCell(cell, img.width(), img.height());
            const QRect placed = visualRect(dir, r, QRect(at.x, at.y, img.width(), img.height()));
            painter->drawImage(placed.topLeft(), img);
        };
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
            drawCentred(m_skin->arrow, kyl::MenuArrowCell(kr));
        if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
            drawCentred(m_skin->check, kyl::MenuCheckCell(kr));
        }
    }
    painter->restore();
}

void CQNMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    if (element == PE_PanelMenu) {
        painter->fillRect(option->rect, kyl::MenuBackground());
        return;
    }
    if (element == PE_FrameMenu) {
        // One line in the frame colour around the window, the background inside it.
        const QRect r = option->rect;
        painter->fillRect(r, kyl::MenuFrameColor());
        painter->fillRect(r.adjusted(1, 1, -1, -1), kyl::MenuBackground());
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize CQNMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item) return QProxyStyle::sizeFromContents(type, option, size, widget);
    const QString text = item->text.section(QLatin1Char('\t'), 0, 0);
    // An item without text takes the separator measure, with the width Qt offered. Text items
    // ignore that width and are measured from the skin font.
    if (item->menuItemType == QStyleOptionMenuItem::Separator || text.isEmpty()) {
        const kyl::MENUITEMSIZE s = kyl::MeasureMenuItem(true, 0, 0, size.width());
        return QSize(s.width, s.height);
    }
    const QFontMetrics fm(m_skin->font);
    QString shown = text;
    // The mnemonic mark shows as an underline and takes no width, so "&Open" is measured as
    // "Open".
    shown.remove(QLatin1Char('&'));
    const kyl::MENUITEMSIZE s = kyl::MeasureMenuItem(false, fm.horizontalAdvance(shown), fm.height(), 0);
    return QSize(s.width, s.height);
}

int CQNMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        // Holds the one-pixel frame line and one pixel of background inside it.
        case PM_MenuPanelWidth: return 2;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
        case PM_MenuDesktopFrameWidth: return 0;
        case PM_SubMenuOverlap: return 0;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int CQNMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const {
    // Zero tells Qt that a disabled item may not become the active one.
    if (hint == SH_Menu_AllowActiveAndDisabled) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
