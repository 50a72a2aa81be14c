/*
 * Paints the title bar and frame around an embedded live view and handles the drag that changes
 * its width. Create loads the image, font, text and colours that paintEvent uses. While no drag
 * runs, mouse moves go through the hit test to pick the cursor; a press on the edge stores the
 * starting x and geometry, and later moves work out the new geometry from those two. A size change
 * reaches the callback, if one is set, through resizeEvent.
 */
#include "liveview/ui/FakeWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "language/Language.h"
#include "platform/DebugLog.h"
#include "uikit/Skin.h"

CFakeWnd::CFakeWnd(QWidget* parent, int index) : QWidget(parent), m_index(index) {
    setObjectName(QString("LiveTitle%1").arg(index));
    // A native window of its own: the live-view child is embedded into it by its handle.
    setAttribute(Qt::WA_NativeWindow);
    // It paints every pixel itself. Without this its repaint paints the main window under it
    // first, whose painting invalidates this title again: a loop of repaints, each sending
    // the live-view children a redraw they must answer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // change on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setGeometry(0, 0, 0, 0);
}

bool CFakeWnd::Create(const std::string& styleFolder) {
    const std::string path = styleFolder + "LiveTitle.bmp";
    if (!m_titleImage.load(QString::fromStdString(path))) {
        KYL_ERR("LoadImage Fail! %s", path.c_str());
        return false;
    }
    if (auto language = GetAppLanguage(); language && language->IsLoaded())
        m_titleFont = kyl::FontFromDesc(language->GetFont());
    m_titleText = kyl::LanguageText("IDS_LIVE_CAMERA", "Live View");
    auto color = [](const char* key, kyl::COLORREF32 def) {
        const kyl::COLORREF32 c = kyl::GetSkinColor(key);
        return c == kyl::kNoColor ? def : c;
    };
    m_background = color("Dlg1_ViewZone2", 0xFFFFFF);
    m_line = color("Dlg1_ViewZoneLine2", 0xA3A3A3);
    m_titleTextColor = color("Dlg1_ViewZoneTitleText", 0x000000);
    m_titleBackground = color("Dlg1_ViewZoneTitle", 0xA3A3A3);
    // Asking for the id makes the native window exist now, before a child needs its handle.
    winId();
    show();
    return true;
}

void CFakeWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, kyl::ColorFromRef(m_background));
    const QRect band(0, 0, client.width(), kTitleHeight);
    p.fillRect(band, kyl::ColorFromRef(m_titleBackground));
    // Laid out left to right and mirrored in a right-to-left window: image on the right,
    // the title to its left.
    int textLeft = 8;
    if (!m_titleImage.isNull()) {
        const QRect image(7, 0, m_titleImage.width(), m_titleImage.height());
        p.drawImage(QStyle::visualRect(layoutDirection(), client, image).topLeft(), m_titleImage);
        textLeft = 7 + m_titleImage.width() + 8;
    }
    p.setFont(m_titleFont);
    p.setPen(kyl::ColorFromRef(m_titleTextColor));
    const QRect text(textLeft, 0, qMax(0, client.width() - textLeft), kTitleHeight);
    p.drawText(QStyle::visualRect(layoutDirection(), client, text),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_titleText);
    // The bar covers rows 0 to 19, row 20 stays background and the frame starts at row 21. In a
    // window 100 high the frame is 79 high; at a height of 21 or less there is none.
    const QRect frame(0, kTitleHeight + 1, client.width(), client.height() - kTitleHeight - 1);
    if (frame.height() > 0) {
        p.fillRect(frame, kyl::ColorFromRef(m_line));
        p.fillRect(frame.adjusted(1, 1, -1, -1), kyl::ColorFromRef(m_background));
    }
}

void CFakeWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_callback) m_callback(1, QRect(mapToGlobal(QPoint(0, 0)), size()));
}

int CFakeWnd::HitTest(const QPoint& pt) const {
    const QRect inner = rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
    if (inner.contains(pt)) return 0;
    const bool rtl = IsAppRightToLeft();
    // In a window 200 wide, inner spans x 3 to 196, so x 0 to 2 hits in a left-to-right layout and
    // x 197 to 199 in a right-to-left one. The corners give 0, because topOrBottom rules them out.
    const bool sideEdge = rtl ? pt.x() >= inner.right() + 1 : pt.x() < inner.left();
    const bool topOrBottom = pt.y() < inner.top() || pt.y() > inner.bottom();
    return sideEdge && !topOrBottom ? kHitLeft : 0;
}

void CFakeWnd::UpdateCursor(int hit) {
    if (hit == m_hit) return;
    m_hit = hit;
    if (hit == kHitLeft)
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

void CFakeWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && HitTest(event->position().toPoint()) == kHitLeft) {
        // Child windows have no system border drag: the edge is dragged here.
        m_dragging = true;
        m_dragStartX = event->globalPosition().toPoint().x();
        m_dragStartGeometry = geometry();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CFakeWnd::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        // Global x is used because the widget's own origin moves during the drag, which would
        // shift local coordinates.
        const int dx = event->globalPosition().toPoint().x() - m_dragStartX;
        QRect g = m_dragStartGeometry;
        // setLeft keeps the right edge where it is, and right() is left plus width minus 1, so the
        // width stops shrinking at 41: with left 100 and right 299, the left edge goes no further
        // than 259.
        g.setLeft(qMin(g.right() - 40, g.left() + dx));
        setGeometry(g);
        return;
    }
    UpdateCursor(HitTest(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void CFakeWnd::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CFakeWnd::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (QWidget* top = window()) top->raise();
}
