/*
 * Keeps the colours of a multi-line edit and turns them into a style sheet. The setters and the
 * focus and enable handlers end in ApplyLook, which rebuilds the whole sheet from the stored
 * fields. Until a setter is called the sheet is empty and the sunken frame stays.
 */
#include "uikit/ColorEdit.h"

#include <QEvent>
#include <QPalette>

#include "uikit/Skin.h"

CColorEdit::CColorEdit(QWidget* parent) : QPlainTextEdit(parent) {
    const QPalette pal = palette();
    m_frame = pal.color(QPalette::Dark);
    m_focusedFrame = pal.color(QPalette::Highlight);
    m_disabledFrame = pal.color(QPalette::Midlight);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

// A call switches to the flat frame even if all three values are kKeepColor; the palette colours
// taken in the constructor then show.
void CColorEdit::SetFrameColors(kyl::COLORREF32 focused, kyl::COLORREF32 normal, kyl::COLORREF32 disabled) {
    m_flatFrame = true;
    if (focused != kKeepColor) m_focusedFrame = kyl::ColorFromRef(focused);
    if (normal != kKeepColor) m_frame = kyl::ColorFromRef(normal);
    if (disabled != kKeepColor) m_disabledFrame = kyl::ColorFromRef(disabled);
    ApplyLook();
}

void CColorEdit::SetBackgroundColor(kyl::COLORREF32 color) {
    m_background = kyl::ColorFromRef(color);
    ApplyLook();
}

QColor CColorEdit::CurrentFrameColor() const {
    if (!isEnabled()) return m_disabledFrame;
    return m_focus ? m_focusedFrame : m_frame;
}

void CColorEdit::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    m_focus = true;
    ApplyLook();
}

void CColorEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    m_focus = false;
    ApplyLook();
}

void CColorEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // setStyleSheet raises change events of its own, so calling ApplyLook for other event types
    // could recurse.
    if (event->type() == QEvent::EnabledChange) ApplyLook();
}

// A style sheet draws the one-pixel frame: the scroll area paints its own frame outside the
// viewport, where a paint handler of ours would not reach.
void CColorEdit::ApplyLook() {
    QString sheet;
    if (m_background) sheet += QStringLiteral("background-color: %1;").arg(m_background->name());
    if (m_flatFrame) sheet += QStringLiteral("border: 1px solid %1;").arg(CurrentFrameColor().name());
    // The selector keeps the border and background rules from applying to child widgets such as
    // the scroll bars.
    setStyleSheet(sheet.isEmpty() ? QString() : QStringLiteral("QPlainTextEdit{%1}").arg(sheet));
    update();
}
