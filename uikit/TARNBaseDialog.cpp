/*
 * Paints a frameless window by hand and lets the user drag it by its title band. The setters store
 * colours, text and measures and ask for a redraw, and the paint handler reads them back.
 * Painting, dragging and double-clicks share one title rectangle, so the resize handler keeps it
 * as wide as the window.
 */
#include "uikit/TARNBaseDialog.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>

#include "uikit/Skin.h"

using kyl::COLORREF32;

CTARNBaseDialog::CTARNBaseDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    m_titleFont = font();
}

void CTARNBaseDialog::SetTitleColors(COLORREF32 titleColor, COLORREF32 titleTextColor, bool redraw) {
    m_titleBrush.reset();
    if (titleColor != kyl::kNoColor) {
        m_titleBrush = kyl::ColorFromRef(titleColor);
        m_titleTextColor = kyl::ColorFromRef(titleTextColor);
    }
    if (redraw) repaint();
}

void CTARNBaseDialog::SetTitleFont(const QFont& font) {
    QFont f = font;
    f.setWeight(static_cast<QFont::Weight>(kyl::TitleFontWeight(font.weight())));
    f.setPointSize(10);
    m_titleFont = f;
    update(m_titleRect);
}

void CTARNBaseDialog::SetTitleText(const QString& text) {
    m_titleText = text;
    update(m_titleRect);
}

void CTARNBaseDialog::SetTitleMargin(int pixels) {
    m_titleMargin = pixels;
    update(m_titleRect);
}

void CTARNBaseDialog::SetTitleHeight(int pixels) {
    m_titleRect = QRect(0, 0, width(), pixels);
    // Redraws the whole dialog, because a lower band must also clear the strip the taller one
    // covered.
    update();
}

void CTARNBaseDialog::SetBorder(bool on, COLORREF32 color) {
    m_border = on;
    m_borderColor = kyl::ColorFromRef(color);
    update();
}

void CTARNBaseDialog::SetBackgroundColor(COLORREF32 color) {
    m_background.reset();
    if (color != kyl::kNoColor) m_background = kyl::ColorFromRef(color);
    update();
}

QRect CTARNBaseDialog::VisualRect(const QRect& logical) const {
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

void CTARNBaseDialog::OnTitleDblClk(Qt::KeyboardModifiers, int, int) {}

void CTARNBaseDialog::paintEvent(QPaintEvent* event) {
    // Without a background colour the base class paints alone: no band, title text or frame.
    if (!m_background) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.fillRect(rect(), *m_background);
    if (m_titleBrush) p.fillRect(m_titleRect, *m_titleBrush);
    QRect textRect = m_titleRect.adjusted(m_titleMargin, 0, 0, 0);
    // Mirrored after the margin is cut off: in a 400-pixel right-to-left dialog with margin 10, x
    // 10..399 becomes 0..389, so the gap lies at the right.
    textRect = VisualRect(textRect);
    p.setFont(m_titleFont);
    p.setPen(m_titleTextColor);
    p.drawText(
        textRect,
        Qt::AlignVCenter | QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::TextSingleLine,
        m_titleText);
    if (m_border) {
        // The frame's right and bottom lines lie on the second-to-last column and row.
        const int r = width() - 2;
        const int b = height() - 2;
        p.fillRect(QRect(0, 0, r + 1, 1), m_borderColor);
        p.fillRect(QRect(0, b, r + 1, 1), m_borderColor);
        p.fillRect(QRect(0, 0, 1, b + 1), m_borderColor);
        p.fillRect(QRect(r, 0, 1, b + 1), m_borderColor);
    }
}

void CTARNBaseDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_draggable &&
        m_titleRect.contains(event->position().toPoint())) {
        QWindow* w = window()->windowHandle();
        // The manual drag starts only when there is no native window or the system move is
        // declined.
        if (!(w && w->startSystemMove())) {
            m_dragging = true;
            // Grab point relative to the window: a press at x 510 with the window at 500 gives 10,
            // and a move to 560 then puts the window at 550.
            m_dragOffset = event->globalPosition().toPoint() - window()->pos();
        }
    }
    QDialog::mousePressEvent(event);
}

void CTARNBaseDialog::mouseMoveEvent(QMouseEvent* event) {
    // The button state is checked as well, so a release that never arrived does not leave the
    // window following the mouse.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
    }
    QDialog::mouseMoveEvent(event);
}

void CTARNBaseDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void CTARNBaseDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    if (m_titleRect.contains(pt)) OnTitleDblClk(event->modifiers(), pt.x(), pt.y());
    // Qt's default handler passes the event on to mousePressEvent, so a left double-click in the
    // band also reaches the drag start.
    QDialog::mouseDoubleClickEvent(event);
}

void CTARNBaseDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_titleRect = QRect(0, 0, width(), m_titleRect.height());
}

void CTARNBaseDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) repaint();
}
