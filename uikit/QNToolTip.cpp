/*
 * Shows one balloon for a set of registered windows. An event filter on each window feeds
 * RelayEvent, which picks the tool on a mouse move and hides the balloon on clicks, keys or
 * leaving. ShowAt enters the same path with a rectangle instead of a window. Both set m_text and
 * m_position before ShowForRect, which places the balloon and stores the orientation and tool
 * rectangle that BalloonPath needs for the mask and for painting. The balloon appears on the move
 * itself, without a hover delay.
 */
#include "uikit/QNToolTip.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <optional>

#include "uikit/Skin.h"

namespace {

std::optional<QFont> g_toolTipFont;  // window thread only

QString Narrow(const wchar_t* text) { return QString::fromWCharArray(text); }

}  // namespace

// Balloons copy this font when constructed, so prepare it first; one built earlier picks it up
// only through SetFont(nullptr).
bool CQNToolTip::PrepareToolTipFont() {
    if (g_toolTipFont) return false;
    QFont f = QApplication::font("QMenu");
    f.setPointSize(8);
    g_toolTipFont = f;
    return true;
}

void CQNToolTip::DeleteToolTipFont() { g_toolTipFont.reset(); }

CQNToolTip::CQNToolTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_background(kyl::ColorFromRef(0x1E1E1E)),
      m_textColor(kyl::ColorFromRef(0xFFFFFF)),
      m_frameColor(kyl::ColorFromRef(0x515151)) {
    setObjectName("CQNToolTip");
    // Taking activation would send WindowDeactivate to the tool's window, and RelayEvent would
    // hide the balloon at once.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_font = g_toolTipFont ? *g_toolTipFont : QApplication::font("QToolTip");
    m_autoHide.setSingleShot(true);
    m_autoHide.setInterval(kAutoHideMs);
    connect(&m_autoHide, &QTimer::timeout, this, &CQNToolTip::Hide);
    // A display change moves the edges the balloon keeps inside.
    connect(qApp, &QGuiApplication::screenAdded, this, &CQNToolTip::ComputeScreenRect);
    connect(qApp, &QGuiApplication::screenRemoved, this, &CQNToolTip::ComputeScreenRect);
    ComputeScreenRect();
}

// Tools must go while m_tools still exists: the destroyed handlers use it, and QObject would cut
// those connections only after the members are gone.
CQNToolTip::~CQNToolTip() {
    RemoveAllTools();
    Hide();
}

bool CQNToolTip::Create(QWidget* owner) {
    if (!owner) return false;
    m_owner = owner;
    // Reading direction comes from SetRTL, never from the owner's layout.
    setLayoutDirection(Qt::LeftToRight);
    ComputeScreenRect();
    return true;
}

// Bounding rectangle of all screens: two of 1920x1080 side by side give 3840x1080. The null start
// rectangle adds nothing to the union.
void CQNToolTip::ComputeScreenRect() {
    QRect r(0, 0, 0, 0);
    for (QScreen* s : QGuiApplication::screens()) r = r.united(s->geometry());
    m_screen = r;
}

// Only RelayEvent checks this flag; ShowAt still shows a balloon while it is off.
void CQNToolTip::Enable(bool on) {
    m_enabled = on;
    if (!on) Hide();
}

bool CQNToolTip::AddTool(QWidget* window, const char* text, int position, uint32_t value) {
    if (!text || !window) return false;
    // Adding a window again replaces its text, position and value but must not connect a second
    // handler. Mouse tracking is needed because moves would otherwise arrive only with a button
    // down, and RelayEvent shows nothing for those.
    if (!m_tools.contains(window)) {
        window->installEventFilter(this);
        window->setMouseTracking(true);
        // The pointer serves only as a key here, since the widget is already being destroyed. A
        // key left behind could match a new widget at the same address.
        connect(window, &QObject::destroyed, this, [this, window] { m_tools.remove(window); });
    }
    m_tools.insert(window, TOOL{QString::fromUtf8(text), value, position});
    return true;
}

bool CQNToolTip::AddTool(QWidget* window, const wchar_t* text, int position, uint32_t value) {
    if (!text) return false;
    // The UTF-8 buffer lives until the call returns, which is enough because the other overload
    // copies it into a QString.
    return AddTool(window, Narrow(text).toUtf8().constData(), position, value);
}

// A balloon already on screen for this window stays until something else hides it.
void CQNToolTip::RemoveTool(QWidget* window) {
    if (m_tools.remove(window) > 0 && window) {
        window->removeEventFilter(this);
        disconnect(window, &QObject::destroyed, this, nullptr);
    }
}

void CQNToolTip::RemoveAllTools() {
    // Works on a copy of the keys because RemoveTool changes m_tools.
    const QList<QWidget*> windows = m_tools.keys();
    for (QWidget* w : windows) RemoveTool(w);
}

void CQNToolTip::SetFont(const QFont* font) {
    m_font = font ? *font : (g_toolTipFont ? *g_toolTipFont : QApplication::font("QToolTip"));
}

void CQNToolTip::SetColors(uint32_t text, uint32_t background, uint32_t frame) {
    m_textColor = kyl::ColorFromRef(text);
    m_background = kyl::ColorFromRef(background);
    m_frameColor = kyl::ColorFromRef(frame);
    update();
}

void CQNToolTip::SetRTL(bool on) { m_rtl = on; }

// Changes the stored text only; a visible balloon keeps its own copy until it is shown again.
void CQNToolTip::UpdateToolText(QWidget* window, const char* text) {
    if (!text) return;
    auto it = m_tools.find(window);
    if (it != m_tools.end()) it->text = QString::fromUtf8(text);
}

void CQNToolTip::UpdateToolText(QWidget* window, const wchar_t* text) {
    if (!text) return;
    UpdateToolText(window, Narrow(text).toUtf8().constData());
}

// Returns 0 when there is nothing to show, otherwise a fixed number that is not the QTimer's own
// id. m_currentTool stays as it was.
int CQNToolTip::ShowAt(const QRect& tool, const char* text, int position) {
    if (!text || !*text) return 0;
    m_text = QString::fromUtf8(text);
    m_position = position;
    m_toolRect = tool;
    ShowForRect(tool);
    return kAutoHideTimerId;
}

int CQNToolTip::ShowAt(const QRect& tool, const wchar_t* text, int position) {
    if (!text) return 0;
    return ShowAt(tool, Narrow(text).toUtf8().constData(), position);
}

void CQNToolTip::Hide() {
    HideKeepingTool();
    m_currentTool = nullptr;
}

// ShowForRect needs this form: RelayEvent has just set m_currentTool, and Hide would clear it.
void CQNToolTip::HideKeepingTool() {
    hide();
    m_autoHide.stop();
}

kyl::BALLOONSIZE CQNToolTip::SizeForText() const {
    const QRect t =
        QFontMetrics(m_font).boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_text);
    return kyl::BalloonSizeForText(t.width(), t.height());
}

QPainterPath CQNToolTip::BalloonPath() const {
    const kyl::BALLOONSIZE size = SizeForText();
    const kyl::KYLRECT body = kyl::BalloonBody(size);
    QPainterPath path;
    path.addRoundedRect(QRectF(body.left, body.top, body.Width(), body.Height()), 1, 0.5);
    const auto tail = kyl::BalloonTail(size, m_toolRect.width(), m_orientation);
    QPolygonF tri;
    for (const auto& p : tail) tri << QPointF(p.x, p.y);
    QPainterPath tailPath;
    tailPath.addPolygon(tri);
    tailPath.closeSubpath();
    // Joining the shapes removes the edge between body and tail, so the frame is drawn as one
    // outline.
    return path.united(tailPath).simplified();
}

void CQNToolTip::ShowForRect(const QRect& tool) {
    HideKeepingTool();
    const kyl::BALLOONSIZE size = SizeForText();
    // Uses left plus width because QRect::right() is one less: a tool at 100, 50 wide, ends at
    // 150, not 149.
    const kyl::KYLRECT t{tool.left(), tool.top(), tool.left() + tool.width(), tool.top() + tool.height()};
    const kyl::KYLRECT screen{m_screen.left(), m_screen.top(), m_screen.left() + m_screen.width(),
                              m_screen.top() + m_screen.height()};
    const kyl::BALLOONPLACE place = kyl::PlaceBalloon(
        t, size, screen, m_position == 1 ? kyl::BalloonPosition::above : kyl::BalloonPosition::below);
    // Both values must be stored before setMask, since BalloonPath reads them.
    m_orientation = place.orientation;
    m_toolRect = tool;
    setGeometry(place.topLeft.x, place.topLeft.y, size.width, size.height);
    setMask(QRegion(BalloonPath().toFillPolygon().toPolygon()));
    show();
    raise();
    m_autoHide.start();
}

void CQNToolTip::RelayEvent(QWidget* window, QEvent* event) {
    if (!m_enabled || !event) return;
    switch (event->type()) {
        case QEvent::Leave:
        case QEvent::WindowDeactivate:
            // Leaving a window other than the current tool must not hide the balloon.
            if (window != m_currentTool) return;
            [[fallthrough]];
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            Hide();
            if (event->type() == QEvent::MouseButtonPress) {
                // Remembering the press point keeps a move reported at that same spot from
                // reopening the balloon.
                m_lastMouse = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            }
            return;
        case QEvent::MouseMove: break;
        default: return;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint pos = me->globalPosition().toPoint();
    if (pos == m_lastMouse) return;
    m_lastMouse = pos;
    // Real movement restarts the countdown, so the hide delay runs from the last move.
    if (m_autoHide.isActive()) m_autoHide.start();
    // Hide clears m_currentTool, so after a timeout the next real move over the same window shows
    // the balloon again.
    if (window == m_currentTool || me->buttons() != Qt::NoButton || me->modifiers() != Qt::NoModifier) return;
    auto it = m_tools.find(window);
    if (it == m_tools.end()) return;
    m_text = it->text;
    m_position = it->position;
    m_currentTool = window;
    ShowForRect(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
}

bool CQNToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (auto* w = qobject_cast<QWidget*>(watched); w && m_tools.contains(w)) RelayEvent(w, event);
    // The event is only observed, so the window still receives it.
    return QWidget::eventFilter(watched, event);
}

void CQNToolTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPainterPath path = BalloonPath();
    p.fillPath(path, m_background);
    p.setPen(QPen(m_frameColor, 1));
    p.drawPath(path);
    p.setPen(m_textColor);
    p.setFont(m_font);
    QTextOption opt(Qt::AlignHCenter | Qt::AlignTop);
    // The text stays centred either way; the direction affects how mixed left-to-right and
    // right-to-left text is ordered.
    opt.setTextDirection(m_rtl ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(QRectF(rect().adjusted(0, 11, 0, 0)), m_text, opt);
}
