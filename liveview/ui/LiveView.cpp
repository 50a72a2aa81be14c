/*
 * Stands between the main window and the live-view manager: requests go down into m_mgr, which
 * gets this object as its CLumboxMgrWindows to create, place and repaint the title windows.
 * Initialize has to come first, as it stores the style folder the titles load from and the main
 * window handle used at launch. For each view the class keeps a title window, its cached handle,
 * the child's handle and a QWindow around that child, made when first needed.
 */
#include "liveview/ui/LiveView.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QWindow>

#include "platform/DebugLog.h"

using lumbox::LUMBOXRECT;

namespace {

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

CLiveView::CLiveView(QWidget* mainWindow, lumbox::CLumboxMgr::OPTIONS options)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_mgr(std::move(options)) {}

CLiveView::~CLiveView() { Uninitialize(); }

bool CLiveView::Initialize(uint32_t mainWnd, const std::string& styleFolder, const std::string& dataFolder,
                           HOOKS hooks) {
    // These members are set before the manager receives this object, because the methods it can
    // call back read the style folder and the hooks.
    m_mainWnd = mainWnd;
    m_styleFolder = styleFolder;
    m_hooks = std::move(hooks);
    lumbox::CLumboxMgr::HOOKS mgrHooks;
    mgrHooks.postUpdateHost = m_hooks.postUpdateHost;
    mgrHooks.appendLog = m_hooks.appendLog;
    return m_mgr.LumboxMgr_Initialize(mainWnd, this, dataFolder, std::move(mgrHooks));
}

void CLiveView::Uninitialize() { m_mgr.LumboxMgr_Uninitialize(); }

bool CLiveView::LaunchInstance(int index, const std::string& styleFolder, const std::string& dataFolder) {
    // A child never reads a host list left over from an earlier run.
    ::unlink((dataFolder + lumbox::kHostFileName).c_str());
    const lumbox::LUMBOX_CONFIG config = lumbox::BuildInstanceConfig(index, styleFolder, dataFolder);
    return m_mgr.LumboxMgr_Launch(m_mainWnd, dataFolder, &config, index);
}

void CLiveView::MoveView(int index, int left, int top, int right, int bottom) {
    m_mgr.LumboxMgr_MoveView(index, {left, top, right, bottom});
}

void CLiveView::DropCameras(const std::vector<std::pair<kyl::GUID, int>>& cameras) {
    for (size_t i = 0; i < cameras.size() && i < 2; ++i)
        m_mgr.LumboxMgr_DropObject(int(i), cameras[i].first, cameras[i].second);
}

bool CLiveView::CreateTitleWindows() {
    for (int i = 0; i < 2; ++i) {
        // Titles that already exist are kept, so after a failure on view 1 a second call makes
        // only that one.
        if (m_titles[i]) continue;
        auto* title = new CFakeWnd(m_mainWindow, i);
        if (!title->Create(m_styleFolder)) {
            delete title;
            return false;
        }
        title->SetCallback([this](int code, const QRect& screen) {
            if (code == 1 && m_hooks.titleResized) m_hooks.titleResized(screen);
        });
        m_titles[i] = title;
        // Cached in an atomic so that TitleWindowHandle can answer on another thread without
        // touching the widget.
        m_titleHandle[i] = static_cast<uint32_t>(title->winId());
    }
    return true;
}

void CLiveView::DestroyTitleWindows() {
    for (int i = 0; i < 2; ++i) {
        delete m_foreign[i];
        m_foreign[i] = nullptr;
        m_childWnd[i] = 0;
        m_titleHandle[i] = 0;
        // The QPointer turns null if the main window has already deleted its child widgets, and
        // deleting null does nothing.
        delete m_titles[i].data();
        m_titles[i] = nullptr;
    }
}

uint32_t CLiveView::TitleWindowHandle(int index) const {
    return m_titleHandle[index & 1].load();
}

void CLiveView::PlaceView(int index, const LUMBOXRECT& rect, uint32_t childWnd) {
    CFakeWnd* title = m_titles[index & 1];
    if (!title) return;
    QRect r(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (m_hooks.visualRect) r = m_hooks.visualRect(r);
    title->setGeometry(r);
    // The QWindow is bound to one native window, so a different child handle discards it and
    // PlaceChild wraps the new one.
    if (m_childWnd[index & 1] != childWnd) {
        delete m_foreign[index & 1];
        m_foreign[index & 1] = nullptr;
        m_childWnd[index & 1] = childWnd;
    }
    PlaceChild(index & 1);
}

void CLiveView::PlaceChild(int index) {
    CFakeWnd* title = m_titles[index];
    if (!title || !m_childWnd[index] || !OnX11()) return;
    // The child's window lies in the title window (it reparented itself there); it follows
    // moves but must be told its size.
    if (!m_foreign[index]) m_foreign[index] = QWindow::fromWinId(m_childWnd[index]);
    if (m_foreign[index]) m_foreign[index]->setGeometry(title->ChildArea());
}

LUMBOXRECT CLiveView::TitleScreenRect(int index) const {
    const CFakeWnd* t = m_titles[index & 1];
    if (!t) return {};
    const QPoint tl = t->mapToGlobal(QPoint(0, 0));
    // Width and height are added to the corner, so right and bottom are exclusive: a title 200
    // wide at x 50 gives 50 and 250.
    return {tl.x(), tl.y(), tl.x() + t->width(), tl.y() + t->height()};
}

void CLiveView::InvalidateTitle(int index) {
    if (CFakeWnd* t = m_titles[index & 1]) t->update();
}
