/*
 * Paints a text button from three tables of text, face and frame colours, indexed by state and
 * filled by SetColorSet. Mouse and focus handlers record flags and ask for a repaint; paintEvent
 * then works out the state through PaintState and looks up its colours. A left press also flips
 * the caption, and a right press goes to the listener when one is set.
 */
#include "uikit/ColorBtn.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "uikit/Skin.h"

CColorBtn::CColorBtn(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    SetColorSet(kDefaultColorSet);
}

// For hover (s = 1) the set supplies c[1] as text, c[5] as face and c[9] as frame. Faces and
// frames are reset first, so kNoColor clears a colour left by an earlier set.
void CColorBtn::SetColorSet(const COLORBTNSET& c) {
    for (int s = 0; s < 4; ++s) {
        m_face[s].reset();
        if (c[4 + s] != kyl::kNoColor) m_face[s] = kyl::ColorFromRef(c[4 + s]);
        m_frame[s].reset();
        if (c[8 + s] != kyl::kNoColor) m_frame[s] = kyl::ColorFromRef(c[8 + s]);
        m_text[s] = kyl::ColorFromRef(c[s]);
    }
    update();
}

void CColorBtn::SetCaptions(const QString& caption, const QString& alternate) {
    m_captions[0] = caption;
    m_captions[1] = alternate.isEmpty() ? caption : alternate;
    setText(caption);  // the accessible name of the button
    update();
}

// The order of the tests is the priority: a focused button under the pointer shows the hover
// colours, and a disabled one ignores both flags.
CColorBtn::State CColorBtn::PaintState() const {
    if (!isEnabled()) return stateDisabled;
    if (m_hover) return stateHover;
    if (m_focused) return stateFocused;
    return stateNormal;
}

QSize CColorBtn::sizeHint() const {
    const QFontMetrics fm(font());
    // A caption 60 pixels wide gives 76, raised to 85; one of 100 gives 116.
    return QSize(std::max(85, fm.horizontalAdvance(ShownCaption()) + 16), std::max(25, fm.height() + 8));
}

void CColorBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    QColor text;
    int s = PaintState();
    if (m_pressed && s != stateDisabled) {
        // A press draws no face of its own: what shows is the hover face underneath with the
        // caption in the default text colour.
        s = stateHover;
        text = Qt::black;
    } else {
        text = m_text[s];
    }
    if (m_face[s]) p.fillRect(r, *m_face[s]);
    if (m_frame[s]) {
        p.setPen(*m_frame[s]);
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so without
        // the adjustment the right and bottom edges would be clipped.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    p.setPen(text);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, ShownCaption());
}

void CColorBtn::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CColorBtn::leaveEvent(QEvent* event) {
    m_hover = false;
    m_pressed = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CColorBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        // Flips on the press, not on the click: dragging off before the release leaves the new
        // caption showing.
        m_captionIndex ^= 1;
        update();
    } else if (event->button() == Qt::RightButton && m_rightClick) {
        const QPoint g = event->globalPosition().toPoint();
        m_rightClick(this, event->modifiers(), g.x(), g.y());
    }
    QAbstractButton::mousePressEvent(event);
}

void CColorBtn::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first and may emit clicked, so a directly connected slot still sees
    // IsPressed() as true.
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        update();
    }
}

void CColorBtn::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    m_focused = true;
    update();
}

void CColorBtn::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_focused = false;
    update();
}

void CColorBtn::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() bypasses mousePressEvent, so the caption does not flip for these keys.
        if (isEnabled()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CColorBtn::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}
