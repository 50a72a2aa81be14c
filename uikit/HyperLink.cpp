/*
 * Shows a link and opens its address. A left release inside the label, or Return, Enter or Space,
 * leads to OnClicked, which asks the listener first, then calls OpenLinkAddress and records the
 * outcome. UpdateLook turns the hover and visited flags and the keyboard focus into a text colour
 * and an underline.
 */
#include "uikit/HyperLink.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/DebugLog.h"
#include "platform/OpenUrl.h"
#include "uikit/Skin.h"

CHyperLink::CHyperLink(QWidget* parent)
    : QLabel(parent),
      m_linkColor(kyl::ColorFromRef(0xEE0000)),
      m_visitedColor(kyl::ColorFromRef(0x8B1A55)),
      m_hoverColor(kyl::ColorFromRef(0x0000FF)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Plain text keeps an address or caption containing markup characters from being rendered as
    // rich text.
    setTextFormat(Qt::PlainText);
    UpdateLook();
}

void CHyperLink::SetLinkAddress(const std::string& address) {
    m_address = address;
    // Address and text stand in for each other: an empty address takes the label's text, and an
    // empty label then shows the address. The address must be settled first, since the tooltip and
    // accessible description use it too.
    if (m_address.empty()) m_address = text().toStdString();
    if (text().isEmpty()) setText(QString::fromStdString(m_address));
    setToolTip(QString::fromStdString(m_address));
    setAccessibleName(text());
    setAccessibleDescription(QString::fromStdString(m_address));
}

// OpenLinkAddress itself returns only 2 or 5 as failures; the other codes serve callers with codes
// of their own. An unlisted code keeps its number: 7 gives "Unknown Error (7) occurred."
std::string CHyperLink::ErrorMessage(int code) {
    switch (code) {
        case 0: return "The operating system is out\nof memory or resources.";
        case 2: return "The specified file was not found.";
        case 3: return "The specified path was not found.";
        case 5: return "The operating system denied\naccess to the specified file.";
        case 8: return "There was not enough memory to complete the operation.";
        case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
        case 26: return "A sharing violation occurred. ";
        case 27: return "The filename association is\nincomplete or invalid.";
        case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
        case 29: return "The DDE transaction failed.";
        case 30:
            return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
                   "processed.";
        case 31: return "There is no application associated\nwith the given filename extension.";
        case 32: return "The specified dynamic-link library was not found.";
        default: return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

int CHyperLink::OpenLinkAddress(const std::string& address) {
    // The check sits here rather than in OnClicked because this static method can also be called
    // directly.
    if (!kyl::IsOpenableUrl(address)) return kErrAccessDenied;
    return kyl::OpenUrl(address) ? kOpenSucceeded : kErrFileNotFound;
}

void CHyperLink::OnClicked() {
    m_overLink = false;
    // A listener that returns non-zero ends the click here, leaving the visited flag as it was.
    if (m_clickListener && m_clickListener(1, 1) != 0) return;
    const int result = OpenLinkAddress(m_address);
    // 33 marks the link visited; 2 or 5 clears the flag, even if an earlier click had succeeded.
    m_visited = result > 32;
    if (!m_visited) {
        QApplication::beep();
        KYL_ERR("Unable to open hyperlink:\n\n%s\n", ErrorMessage(result).c_str());
    }
    UpdateLook();
}

QColor CHyperLink::CurrentTextColor() const {
    // Hover wins over visited, so a visited link still changes colour under the pointer.
    if (m_overLink) return m_hoverColor;
    return m_visited ? m_visitedColor : m_linkColor;
}

void CHyperLink::UpdateLook() {
    // Starts from the current palette and font, so only the text colour and underline change.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, CurrentTextColor());
    setPalette(pal);
    QFont f = font();
    // Focus is asked of Qt rather than kept in a flag, so the focus handlers need only call this
    // method.
    f.setUnderline(m_overLink || hasFocus());
    setFont(f);
    update();
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    m_overLink = true;
    UpdateLook();
}

void CHyperLink::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    m_overLink = false;
    UpdateLook();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Releasing outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) OnClicked();
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        OnClicked();
        // The event stays accepted, so a parent dialog does not act on the same Return key.
        return;
    }
    QLabel::keyPressEvent(event);
}

// Keyboard focus shows as the underline the mouse gives.
void CHyperLink::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    UpdateLook();
}

void CHyperLink::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    UpdateLook();
}
