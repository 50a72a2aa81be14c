#include "playback/Playback.h"

#include <QPainter>
#include <QStyle>
#include <cstring>
#include <mutex>

#include "language/Language.h"
#include "platform/DebugLog.h"
#include "platform/HandleTable.h"
#include "uikit/LoadingMsgDlg.h"
#include "uikit/Skin.h"

extern "C" int QnSinglePlayer_Command(void* record);

namespace {
int ModuleCommand(QNSPRECORD& r) { return QnSinglePlayer_Command(r.data()); }
}  // namespace

// Where the module's threads hand events to the window. It outlives the window when the
// module kept a player (a refused release), so a late callback never reaches freed memory.
class CPlaybackSink {
public:
    explicit CPlaybackSink(CPlayback* window) : m_window(window) {}
    // Takes the same lock as Deliver, so once it returns no callback can still be using the window
    // pointer.
    void Detach() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_window = nullptr;
    }
    // The lock covers both the test and the posting, so the window cannot be detached between
    // them. OnEvent itself runs later, without the lock, on the window's thread.
    void Deliver(const PLAYBACKEVENT& e) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_window) return;
        CPlayback* w = m_window;
        QMetaObject::invokeMethod(
            w,
            [w, e] {
                // The event may arrive after DestroyWnd has reset the core.
                if (w->Core()) w->Core()->OnEvent(e);
            },
            Qt::QueuedConnection);
    }

private:
    std::mutex m_lock;
    CPlayback* m_window;  // guarded by m_lock
};

CPlayback::CPlayback(QWidget* parent) : QWidget(parent) {
    setObjectName("Playback");
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_core) m_core->OnConnectTimer();
    });
}

CPlayback::~CPlayback() { DestroyWnd(); }

bool CPlayback::Load(int style) { return CPlaybackCore::Load(style, ModuleCommand); }

void CPlayback::Unload() { CPlaybackCore::Unload(ModuleCommand); }

bool CPlayback::CreateWnd(QWidget* parent, const QRect& rect, CPlaybackCallback* callback) {
    if (m_created) return true;
    const std::string styleFolder = kyl::GetSkinStyleFolder();
    const std::string path = styleFolder + "PlaybackTitle.bmp";
    if (!m_titleImage.load(QString::fromStdString(path))) {
        KYL_ERR("LoadImage Fail! %s", path.c_str());
        return false;
    }
    setParent(parent);
    setGeometry(rect);
    m_callback = callback;
    if (auto language = GetAppLanguage(); language && language->IsLoaded())
        m_titleFont = kyl::FontFromDesc(language->GetFont());
    m_titleText = kyl::LanguageText("IDS_PLAYBACK", "Playback");
    auto color = [](const char* key, kyl::COLORREF32 def) {
        const kyl::COLORREF32 c = kyl::GetSkinColor(key);
        return kyl::ColorFromRef(c == kyl::kNoColor ? def : c);
    };
    m_background = color("Dlg1_ViewZone2", 0xFFFFFF);
    m_line = color("Dlg1_ViewZoneLine2", 0xA3A3A3);
    m_titleTextColor = color("Dlg1_ViewZoneTitleText", 0x000000);
    m_titleBackground = color("Dlg1_ViewZoneTitle", 0xA3A3A3);
    m_sink = std::make_shared<CPlaybackSink>(this);
    m_sinkKey = kyl::CHandleTable::Global().Register(kyl::HandleKind::playerContext, m_sink.get());
    m_callbackKey =
        kyl::CHandleTable::Global().RegisterFunction(kyl::HandleKind::playerCallback, &CPlayback::OnSinglePlayerCallBack);
    m_core = std::make_unique<CPlaybackCore>(static_cast<CPlaybackHost&>(*this), m_sinkKey, m_callbackKey);
    m_loading = new CLoadingMsgDlg(this);
    m_loading->Create(this, QRect(QPoint(0, 0), rect.size()), styleFolder);
    m_loading->hide();
    winId();  // the module finds its parent by this window's id
    show();
    m_created = true;
    KYL_LOG("[Playback] Wnd Created...\n");
    return true;
}

void CPlayback::DestroyWnd() {
    if (!m_created) return;
    m_connectTimer.stop();
    m_core->OnMessage(kPlaybackMsgClose);
    m_sink->Detach();
    if (!m_core->HoldsPlayer()) {
        // Released: the module calls back no more.
        kyl::CHandleTable::Global().Unregister(m_sinkKey);
        kyl::CHandleTable::Global().Unregister(m_callbackKey);
    } else {
        // The module kept its player: its callbacks keep reaching a detached sink.
        new std::shared_ptr<CPlaybackSink>(m_sink);
    }
    m_core.reset();
    m_created = false;
    hide();
    KYL_LOG("[Playback] Wnd Destroyed...\n");
}

// True means only that the request was queued; a failure in PlayNow shows up in the log alone.
bool CPlayback::Play(const PLAYBACK_REQUEST& request) {
    if (!m_created) return false;
    QMetaObject::invokeMethod(this, [this, request] { PlayNow(request); }, Qt::QueuedConnection);
    return true;
}

bool CPlayback::PlayNow(const PLAYBACK_REQUEST& request) {
    // The window may have been destroyed while the request waited in the queue.
    if (!m_core) return false;
    if (!m_core->Play(request)) {
        KYL_ERR("OnLogPlayback Fail!");
        return false;
    }
    return true;
}

bool CPlayback::LoadingShown() const { return m_loading && m_loading->isVisible(); }

void CPlayback::OnSinglePlayerCallBack(const void* record) {
    if (!record) return;
    const auto* data = static_cast<const uint8_t*>(record);
    uint32_t size;
    std::memcpy(&size, data + 12, 4);
    PLAYBACKEVENT pe;
    if (!QnspReadEvent(data, size, pe.event) || pe.event.context == 0) return;
    if (pe.event.code == kQnspEventQuery && pe.event.answer != 0) {
        // The block is valid during this call only.
        const kyl::HANDLEOBJECT block =
            kyl::CHandleTable::Global().LookupRecord(kyl::HandleKind::playerBlock, pe.event.blockKey, pe.block.size());
        if (!block.object) return;
        std::memcpy(pe.block.data(), block.object, pe.block.size());
    }
    auto* sink = kyl::CHandleTable::Global().LookupAs<CPlaybackSink>(kyl::HandleKind::playerContext, pe.event.context);
    if (sink) sink->Deliver(pe);
}

int CPlayback::Command(QNSPRECORD& record) { return ModuleCommand(record); }

// Queued even when called on the window's own thread, so OnMessage never runs inside the core's
// call to Post.
void CPlayback::Post(uint32_t message) {
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (m_core) m_core->OnMessage(message);
            // A new player's video area goes on top: the loading indicator stays above it.
            if (m_loading && m_loading->isVisible()) m_loading->raise();
        },
        Qt::QueuedConnection);
}

void CPlayback::ShowLoading(bool show) {
    if (!m_loading) return;
    if (show) {
        PlaceLoading();
        m_loading->show();
        m_loading->raise();
    } else {
        m_loading->hide();
    }
}

void CPlayback::StartConnectTimer(int ms) { m_connectTimer.start(ms); }

void CPlayback::StopConnectTimer() { m_connectTimer.stop(); }

uint32_t CPlayback::WindowHandle() const { return static_cast<uint32_t>(const_cast<CPlayback*>(this)->winId()); }

QNSPRECT CPlayback::VideoArea() const { return PlaybackVideoArea(width(), height()); }

// Centres the indicator: 100 pixels wide in a window of 400, it starts at x = 150.
void CPlayback::PlaceLoading() {
    if (!m_loading) return;
    const QSize s = m_loading->size();
    m_loading->move((width() - s.width()) / 2, (height() - s.height()) / 2);
}

void CPlayback::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizes can come before CreateWnd or after DestroyWnd, when there is no core.
    if (m_core) m_core->OnSize();
    PlaceLoading();
    update();
}

void CPlayback::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, m_background);
    const QRect band(0, 0, client.width(), kPlaybackTitleHeight);
    p.fillRect(band, m_titleBackground);
    // Laid out left to right and mirrored in a right-to-left window: image on the right,
    // the title to its left.
    int textLeft = 8;
    if (!m_titleImage.isNull()) {
        const QRect image(7, 0, m_titleImage.width(), m_titleImage.height());
        // In a right-to-left window 400 wide, a 20-pixel image moves from x = 7 to x = 373. Only
        // the corner is used, so the image is not scaled.
        p.drawImage(QStyle::visualRect(layoutDirection(), client, image).topLeft(), m_titleImage);
        textLeft = 7 + m_titleImage.width() + 8;
    }
    p.setFont(m_titleFont);
    p.setPen(m_titleTextColor);
    // qMax keeps the width from going negative when the window is narrower than the image.
    const QRect text(textLeft, 0, qMax(0, client.width() - textLeft), kPlaybackTitleHeight);
    p.drawText(QStyle::visualRect(layoutDirection(), client, text),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_titleText);
    // The frame starts one row below the title band. Filling it with the line colour and then an
    // inset of one pixel with the background leaves a one-pixel border. A window too low for it
    // gets none.
    const QRect frame(0, kPlaybackTitleHeight + 1, client.width(), client.height() - kPlaybackTitleHeight - 1);
    if (frame.height() > 0) {
        p.fillRect(frame, m_line);
        p.fillRect(frame.adjusted(1, 1, -1, -1), m_background);
    }
}
