/*
 * Runs one child window that shows camera streams and takes orders from the process that started
 * it. Records arrive at the copy-data endpoint, are checked for their sender and queued to the
 * window thread, where OnRecord picks the action; answers and status codes go back through
 * SendToOwner. A drop finds its camera in m_hosts, gets a stream address and becomes a CVideoTile,
 * and LayoutTiles shares the window among the tiles. Start has to run before anything is reported,
 * since it sets the handle that outgoing records carry. Hosts, options and tiles are touched on
 * the window thread alone and so have no lock.
 */
#include "tools/lumbox/LumboxWindow.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

#include "platform/DebugLog.h"
#include "tools/lumbox/LumboxStreamUrl.h"
#include "tools/lumbox/LumboxText.h"

CLumboxWindow::CLumboxWindow(lumbox::CHILDARGS args, std::string hostFile)
    : m_args(std::move(args)), m_hostFile(std::move(hostFile)) {
    setObjectName(QString("Lumbox%1").arg(m_args.index));
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_NativeWindow);
    setAutoFillBackground(false);
    resize(320, 240);
}

CLumboxWindow::~CLumboxWindow() {
    // The endpoint goes first because its handler uses this window. The tiles are deleted here,
    // not left to QWidget's destructor, which would run after the members their report callback
    // uses are gone.
    m_endpoint.Close();
    for (CVideoTile* t : m_tiles) delete t;
    m_tiles.clear();
}

bool CLumboxWindow::Start() {
    LoadHosts();
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // Asking for the id creates the native window; before that windowHandle() can be null.
    winId();
    if (x11 && m_args.parentWnd != 0) {
        // Drawn inside the program's title window, below its title bar; the program sizes us.
        if (QWindow* parent = QWindow::fromWinId(m_args.parentWnd)) {
            windowHandle()->setParent(parent);
            move(0, 20);
        }
    }
    // Without X11 there is no window id the owner could use, so the handle is made from the
    // process id: pid 0x1234 gives 0x70001234.
    m_handle = x11 ? static_cast<uint32_t>(winId()) : (0x70000000u | (uint32_t(::getpid()) & 0x0FFFFFFFu));
    const bool open = m_endpoint.Open(
        m_handle,
        [this](const kyl::COPYDATARECORD& r) -> int64_t {
            // Only the program that started us speaks to us.
            if (r.dwData != lumbox::kTag || r.wParam != m_args.ownerWnd || r.peerPid != ::getppid()) return 0;
            // Handled on the window thread once the sender has its answer.
            QMetaObject::invokeMethod(this, [this, data = r.data] { OnRecord(data); }, Qt::QueuedConnection);
            return 1;
        },
        [](uint32_t tag) -> int64_t { return tag == lumbox::kTag ? -1 : 0; });
    if (!open) {
        KYL_ERR("Lumbox%d: endpoint 0x%08X could not be opened", m_args.index, m_handle);
        return false;
    }
    show();
    const QRect g = geometry();
    // The rectangle has exclusive right and bottom edges, while QRect's are inclusive, hence the
    // +1: a 320 by 240 window at (0, 20) is sent as 0, 20, 320, 260.
    m_ready.rect[0] = g.left();
    m_ready.rect[1] = g.top();
    m_ready.rect[2] = g.right() + 1;
    m_ready.rect[3] = g.bottom() + 1;
    m_ready.values[0] = 1;
    // READY carries the handle the owner is to send to, so it goes out only once the endpoint is
    // open.
    SendToOwner(lumbox::BuildReady(m_args.index, m_handle, m_ready));
    // The program's endpoint closes with it; the kernel's parent-death signal covers a crash.
    connect(&m_ownerWatch, &QTimer::timeout, this, [this] {
        if (!kyl::IsCopyDataWindow(m_args.ownerWnd)) Leave(false);
    });
    // The owner is looked for once a second; when it has gone, the window leaves without an EXIT
    // record, as nobody is there to receive it.
    m_ownerWatch.start(1000);
    return true;
}

void CLumboxWindow::SendToOwner(const lumbox::Record& record) {
    kyl::SendCopyData(m_args.ownerWnd, m_args.ownerWnd, lumbox::kTag, record.data(), uint32_t(record.size()));
}

void CLumboxWindow::Report(int code, const kyl::GUID& host, int camera) {
    // Once Leave has begun no more codes go out. EXIT does not pass through here and is still
    // sent.
    if (m_leaving) return;
    SendToOwner(lumbox::BuildLog(m_args.index, m_handle, {code, host, camera}));
}

void CLumboxWindow::LoadHosts() {
    std::string error;
    std::vector<lumbox::LUMBOXHOST> hosts;
    if (!lumbox::LumboxHostList_Load(m_hostFile, hosts, &error)) {
        // Not there before the program's first write: the list stays as it was.
        KYL_LOG("Lumbox%d: host list not read: %s", m_args.index, error.c_str());
        return;
    }
    m_hosts = std::move(hosts);
    size_t cameras = 0;
    for (const auto& h : m_hosts) cameras += h.cameras.size();
    KYL_LOG("Lumbox%d: %d host(s), %d camera(s)", m_args.index, int(m_hosts.size()), int(cameras));
    // With no tile open the window paints the camera names, so a new list needs a repaint.
    update();
}

void CLumboxWindow::OnRecord(const std::vector<uint8_t>& record) {
    const auto h = lumbox::ReadHeader(record.data(), record.size());
    // The size in the header and the size its type calls for must both equal the bytes received,
    // or the record is dropped before its body is read.
    if (!h || h->size != record.size() || lumbox::RecordSizeForType(h->type) != record.size()) return;
    switch (h->type) {
        case lumbox::LUMBOX_MSG_APP_EXIT: Leave(true); break;
        case lumbox::LUMBOX_MSG_CMD_UPDATE_HOST: LoadHosts(); break;
        case lumbox::LUMBOX_MSG_CMD_UPDATE_OPTION:
            if (auto o = lumbox::ReadUpdateOption(record.data(), record.size())) m_options = *o;
            break;
        case lumbox::LUMBOX_MSG_CMD_REDRAW: update(); break;
        case lumbox::LUMBOX_MSG_APP_DROPOBJ:
            if (auto d = lumbox::ReadDropObj(record.data(), record.size())) OpenCamera(*d);
            break;
        default: break;
    }
}

void CLumboxWindow::OpenCamera(const lumbox::LUMBOXDROP& drop) {
    // This points into m_hosts, which LoadHosts replaces, so it must not be kept beyond this call;
    // the tile gets copies. If two hosts share a guid, the last one is taken.
    const lumbox::LUMBOXHOST* host = nullptr;
    for (const auto& h : m_hosts)
        if (h.guid == drop.owner) host = &h;
    if (!host || drop.camera < 0 || drop.camera >= static_cast<int>(host->cameras.size())) {
        KYL_LOG("Lumbox%d: camera %d of %s is not in the host list", m_args.index, drop.camera,
                kyl::GuidToString(drop.owner).c_str());
        return;
    }
    TILECAMERA cam;
    cam.host = host->guid;
    cam.number = drop.camera;
    cam.label = host->name + " - " + host->cameras[size_t(drop.camera)].name;
    std::string error;
    if (!lumbox::BuildStreamUrl(*host, drop.camera, cam.stream.url, &error)) {
        // The tile still opens and says why it has no picture.
        KYL_ERR("Lumbox%d: camera %d of %s: %s", m_args.index, drop.camera, kyl::GuidToString(host->guid).c_str(),
                error.c_str());
        cam.stream.url.clear();
        // A non-empty reason makes the tile's thread report the camera and end without trying to
        // connect.
        cam.invalid = error;
    }
    cam.stream.user = host->loginId;
    cam.stream.password = host->loginPassword;
    cam.stream.timeoutMs = 3000;
    cam.stream.rtspUdp = m_rtspUdp;

    // A drop onto a tile replaces it; otherwise (also a point off the window, as the program
    // sends when it gives a relaunched child its cameras back) it gets a tile of its own.
    const QPoint at = mapFromGlobal(QPoint(drop.x, drop.y));
    CVideoTile* target = nullptr;
    for (CVideoTile* t : m_tiles)
        if (t->geometry().contains(at)) target = t;
    // New tiles are appended, so the front one has been open longest. With A, B, C, D open, a drop
    // of E outside them closes A and leaves B, C, D, E.
    if (!target && int(m_tiles.size()) >= kMaxTiles) target = m_tiles.front();
    if (target) CloseTile(target);
    // The tile calls back through its own event queue, so Report runs on the window thread and
    // needs no lock.
    auto* tile = new CVideoTile(this, cam, [this](int code, const kyl::GUID& g, int n) { Report(code, g, n); });
    connect(tile, &CVideoTile::doubleClicked, this, [this](CVideoTile* t) { CloseTile(t); });
    m_tiles.push_back(tile);
    LayoutTiles();
    tile->show();
    Report(1, cam.host, cam.number);
}

void CLumboxWindow::CloseTile(CVideoTile* tile) {
    // A tile that is no longer in the list is ignored, so it cannot be deleted twice.
    auto it = std::find(m_tiles.begin(), m_tiles.end(), tile);
    if (it == m_tiles.end()) return;
    m_tiles.erase(it);
    Report(2, tile->Camera().host, tile->Camera().number);
    Report(10, tile->Camera().host, tile->Camera().number);
    // The codes above read the camera from the tile, so the delete comes after them. It waits for
    // the tile's stream thread to end.
    delete tile;
    LayoutTiles();
}

void CLumboxWindow::LayoutTiles() {
    const int n = int(m_tiles.size());
    // One tile fills the window, two stand side by side, and three or four use two rows; with
    // three the last cell stays empty.
    const int cols = n <= 1 ? 1 : 2;
    const int rows = n <= 2 ? 1 : 2;
    for (int i = 0; i < n; ++i) {
        const int c = i % cols, r = i / cols;
        // Multiplying before dividing makes neighbours share an edge, so rounding leaves no stray
        // column. At width 321 two columns run from 0 to 160 and from 160 to 321.
        const int x0 = width() * c / cols, x1 = width() * (c + 1) / cols;
        const int y0 = height() * r / rows, y1 = height() * (r + 1) / rows;
        // Tiles that have a neighbour to the right or below give up one pixel, where the window's
        // dark background shows as a dividing line.
        m_tiles[size_t(i)]->setGeometry(x0, y0, x1 - x0 - (c + 1 < cols ? 1 : 0), y1 - y0 - (r + 1 < rows ? 1 : 0));
    }
    update();
}

void CLumboxWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutTiles();
}

void CLumboxWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 16, 16));
    if (!m_tiles.empty()) return;
    // No camera open: the cameras the host list offers.
    p.setPen(QColor(200, 200, 200));
    QString text = LumboxText("IDS_LVIDEO_HINT", "Double-click or drag a camera here");
    int listed = 0;
    for (const auto& h : m_hosts)
        for (const auto& c : h.cameras) {
            // The break leaves only the inner loop, but the count is past six by then, so later
            // hosts add nothing either.
            if (listed++ >= 6) break;
            text += "\n" + QString::fromStdString(h.name + " - " + c.name);
        }
    p.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, text);
}

void CLumboxWindow::Leave(bool tellOwner) {
    // EXIT and the owner watch can both lead here; only the first call acts.
    if (m_leaving) return;
    m_leaving = true;
    m_ownerWatch.stop();
    // The tiles are deleted directly instead of through CloseTile, so no closing codes are sent
    // for them. Each delete joins a stream thread, so none is running when the process exits.
    for (CVideoTile* t : m_tiles) delete t;
    m_tiles.clear();
    // Sent from here, after the EXIT handler answered: the program is not waiting for us.
    if (tellOwner) SendToOwner(lumbox::BuildExit(m_args.index, m_handle, m_ready));
    // Closed only after EXIT has been sent, since that record still names this handle.
    m_endpoint.Close();
    QCoreApplication::exit(0);
}
