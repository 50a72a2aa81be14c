#include "playback/ui/Playback.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <cstring>
#include <mutex>

#include "abi/singleplayer/QnSinglePlayerApi.h"
#include "language/Language.h"
#include "platform/DebugLog.h"
#include "platform/HandleTable.h"
#include "uikit/LoadingMsgDlg.h"
#include "uikit/Skin.h"

namespace {
int ModuleCommand(QNSPRECORD& r) { return QnSinglePlayer_Command(r.data()); }

constexpr int kBarMax = 1000;
constexpr int kCaptionHeight = 22;

QString FailureMessage(const PLAYBACKFAILURE& f) {
    if (f.reason == PLAYBACKREASON::none) return {};
    QString text = kyl::LanguageText(PlaybackFailureKey(f.reason), PlaybackFailureEnglish(f.reason));
    // Replaced, not formatted: a text from a data folder's own language file is never a format.
    return text.replace(QStringLiteral("%d"), QString::number(f.code));
}
}  // namespace

// Where the module's threads hand events to the window. It outlives the window when the
// module kept a player (a refused release), so a late callback never reaches freed memory.
class CPlaybackSink {
public:
    explicit CPlaybackSink(CPlayback* window) : m_window(window) {}
    void Detach() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_window = nullptr;
    }
    void Deliver(const PLAYBACKEVENT& e) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_window) return;
        CPlayback* w = m_window;
        QMetaObject::invokeMethod(
            w, [w, e] { w->OnModuleEvent(e); }, Qt::QueuedConnection);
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
    m_positionTimer.setInterval(250);
    connect(&m_positionTimer, &QTimer::timeout, this, [this] { UpdateControls(); });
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
    m_callbackKey = kyl::CHandleTable::Global().RegisterFunction(kyl::HandleKind::playerCallback,
                                                                 &CPlayback::OnSinglePlayerCallBack);
    m_core = std::make_unique<CPlaybackCore>(static_cast<CPlaybackHost&>(*this), m_sinkKey, m_callbackKey);
    m_loading = new CLoadingMsgDlg(this);
    m_loading->Create(this, QRect(QPoint(0, 0), rect.size()), styleFolder);
    m_loading->hide();
    CreateOverlays();
    LayOut();
    m_positionTimer.start();
    winId();  // the module finds its parent by this window's id
    show();
    m_created = true;
    KYL_LOG("[Playback] Wnd Created...\n");
    return true;
}

void CPlayback::DestroyWnd() {
    if (!m_created) return;
    m_connectTimer.stop();
    m_positionTimer.stop();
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

bool CPlayback::Play(const PLAYBACK_REQUEST& request) {
    if (!m_created) return false;
    QMetaObject::invokeMethod(
        this, [this, request] { PlayNow(request); }, Qt::QueuedConnection);
    return true;
}

bool CPlayback::PlayNow(const PLAYBACK_REQUEST& request) {
    if (!m_core) return false;
    const bool taken = m_core->Play(request);
    ShowCaption();
    UpdateControls();
    if (!taken) {
        KYL_ERR("OnLogPlayback Fail!");
        return false;
    }
    return true;
}

void CPlayback::OnModuleEvent(const PLAYBACKEVENT& e) {
    if (!m_core) return;
    m_core->OnEvent(e);
    // A recording that starts or stops playing enables or greys the controls at once.
    UpdateControls();
}

QString CPlayback::CaptionText() const { return m_captionText; }

QString CPlayback::FailureText() const {
    return m_failurePanel && !m_failurePanel->isHidden() ? m_failureText->text() : QString();
}

void CPlayback::CreateOverlays() {
    // Light text on a dark band: readable over any picture.
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("PlaybackCaption"));
    m_caption->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0, 0, 0, 170); color: white; padding: 0 6px; }"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_caption->hide();

    // Over the whole video area, so no black picture is left beside the words; the reason
    // just above the middle and Retry just below it, where a hand (or a test) expects them.
    m_failurePanel = new QWidget(this);
    m_failurePanel->setObjectName(QStringLiteral("PlaybackFailure"));
    m_failurePanel->setAutoFillBackground(true);
    m_failureText = new QLabel(m_failurePanel);
    m_failureText->setObjectName(QStringLiteral("PlaybackFailureText"));
    m_failureText->setTextFormat(Qt::PlainText);
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_retry = new QPushButton(kyl::LanguageText("IDS_PLAYBACK_RETRY", "Retry"), m_failurePanel);
    m_retry->setObjectName(QStringLiteral("PlaybackRetry"));
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_core) m_core->Retry();
        UpdateControls();
    });
    m_failurePanel->hide();

    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("PlaybackControls"));
    m_buttonRow = new QHBoxLayout(m_controls);
    m_buttonRow->setContentsMargins(4, 2, 4, 2);
    m_buttonRow->setSpacing(4);
    auto button = [this](const char* name, const QString& text, const char* tipKey, const char* tip) {
        // Tool buttons, sized to their text: the position bar gets the width a pane can spare.
        auto* b = new QToolButton(m_controls);
        b->setText(text);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(kyl::LanguageText(tipKey, tip));
        b->setFocusPolicy(Qt::NoFocus);
        m_buttonRow->addWidget(b);
        return b;
    };
    m_playPause =
        button("PlaybackPlayPause", QStringLiteral("\u275A\u275A"), "IDS_PLAYBACK_PAUSE", "Pause playback");
    // Numbers only: the row is narrow, and the tips say what they step.
    m_back = button("PlaybackBack", QStringLiteral("\u221210"), "IDS_PLAYBACK_BACK", "Back 10 seconds");
    m_forward =
        button("PlaybackForward", QStringLiteral("+10"), "IDS_PLAYBACK_FORWARD", "Forward 10 seconds");
    m_bar = new QSlider(Qt::Horizontal, m_controls);
    m_bar->setObjectName(QStringLiteral("PlaybackPosition"));
    m_bar->setRange(0, kBarMax);
    m_bar->setToolTip(kyl::LanguageText("IDS_PLAYBACK_POSITION", "Position in the recording"));
    // Moved only by the mouse, which seeks: keys or the wheel would move it without a seek.
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->installEventFilter(this);
    m_buttonRow->addWidget(m_bar, 1);
    m_clock = new QLabel(m_controls);
    m_clock->setObjectName(QStringLiteral("PlaybackClock"));
    m_buttonRow->addWidget(m_clock);
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (!m_core) return;
        if (m_core->Paused())
            m_core->Resume();
        else
            m_core->Pause();
        UpdateControls();
    });
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_core) m_core->Step(-kPlaybackStepMs);
        UpdateControls();
    });
    connect(m_forward, &QToolButton::clicked, this, [this] {
        if (m_core) m_core->Step(kPlaybackStepMs);
        UpdateControls();
    });
    // A drag seeks where it is let go; a click anywhere on the bar seeks there (eventFilter).
    connect(m_bar, &QSlider::sliderReleased, this, [this] { SeekToBar(m_bar->value()); });
    UpdateControls();
}

void CPlayback::SeekToBar(int value) {
    if (m_core) m_core->Seek(PlaybackBarPosition(value, kBarMax, m_core->RangeMs()));
    UpdateControls();
}

bool CPlayback::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_bar && event->type() == QEvent::Wheel) return true;
    if (watched == m_bar && event->type() == QEvent::MouseButtonPress && m_bar->isEnabled()) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            const int handle = m_bar->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, m_bar);
            const int x = qRound(e->position().x());
            const int value = QStyle::sliderValueFromPosition(0, kBarMax, std::max(0, x - handle / 2),
                                                              std::max(1, m_bar->width() - handle),
                                                              m_bar->layoutDirection() == Qt::RightToLeft);
            // On the handle itself the press starts a drag, which seeks where it is let go.
            const QRect handleRect(
                QStyle::sliderPositionFromValue(0, kBarMax, m_bar->value(), m_bar->width() - handle,
                                                m_bar->layoutDirection() == Qt::RightToLeft),
                0, handle, m_bar->height());
            if (!handleRect.contains(e->position().toPoint())) {
                m_bar->setValue(value);
                SeekToBar(value);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CPlayback::ShowCaption() {
    if (!m_core || !m_caption) return;
    // The request asked for, even one refused: the pane's words then name what was refused.
    const QString text = QString::fromStdString(PlaybackCaptionText(m_core->Asked().caption));
    m_captionText = text;
    m_caption->setToolTip(text);
    ElideCaption();
    m_caption->setVisible(!text.isEmpty());
    if (!text.isEmpty()) KYL_LOG("[Playback] Caption: %s\n", text.toUtf8().constData());
    RaiseOverlays();
}

void CPlayback::ElideCaption() {
    if (!m_caption) return;
    // A long caption ends in an ellipsis rather than a word cut in half; the tip holds it all.
    const int room = m_caption->width() - 12;  // the label's padding
    m_caption->setText(m_caption->fontMetrics().elidedText(m_captionText, Qt::ElideRight, qMax(0, room)));
}

void CPlayback::UpdateControls() {
    if (!m_controls) return;
    const bool playing = m_core && m_core->State() == PLAYBACK_PLAYING;
    const bool paused = playing && m_core->Paused();
    for (QWidget* w : {static_cast<QWidget*>(m_playPause), static_cast<QWidget*>(m_back),
                       static_cast<QWidget*>(m_forward), static_cast<QWidget*>(m_bar)})
        w->setEnabled(playing);
    m_playPause->setText(paused ? QStringLiteral("\u25B6") : QStringLiteral("\u275A\u275A"));
    m_playPause->setToolTip(paused ? kyl::LanguageText("IDS_PLAYBACK_RESUME", "Resume playback")
                                   : kyl::LanguageText("IDS_PLAYBACK_PAUSE", "Pause playback"));
    if (!playing) {
        m_bar->setValue(0);
        m_clock->clear();
        return;
    }
    const int64_t range = m_core->RangeMs();
    const int64_t at = m_core->PositionMs();
    if (!m_bar->isSliderDown()) m_bar->setValue(PlaybackBarValue(at, range, kBarMax));
    const QNSPSYSTEMTIME& start = m_core->Request().start;
    // The moment shown; the range's ends in the tip, so the bar keeps the row's width.
    m_clock->setText(QString::fromStdString(PlaybackClockText(start, at)));
    m_clock->setToolTip(
        QString::fromStdString(PlaybackClockText(start, 0) + " \u2013 " + PlaybackClockText(start, range)));
}

void CPlayback::FailureChanged() {
    if (!m_failurePanel || !m_core) return;
    const QString text = FailureMessage(m_core->Failure());
    m_failureText->setText(text);
    m_failurePanel->setVisible(!text.isEmpty());
    if (!text.isEmpty()) KYL_LOG("[Playback] Failure: %s\n", text.toUtf8().constData());
    LayOut();
    RaiseOverlays();
    UpdateControls();
}

void CPlayback::RaiseOverlays() {
    // A new player's video area goes on top: what is drawn over it comes back above it.
    // The caption stays readable over a failure's words: it names what failed.
    if (m_failurePanel && m_failurePanel->isVisible()) m_failurePanel->raise();
    if (m_caption && m_caption->isVisible()) m_caption->raise();
    if (m_loading && m_loading->isVisible()) m_loading->raise();
}

void CPlayback::LayOut() {
    const QNSPRECT v = VideoArea();
    const QRect video(v.left, v.top, v.right - v.left, v.bottom - v.top);
    // Along the picture's foot: its top rows are where recorders stamp their own marks.
    if (m_caption)
        m_caption->setGeometry(video.left(), video.bottom() + 1 - kCaptionHeight, video.width(),
                               kCaptionHeight);
    ElideCaption();
    if (m_failurePanel) {
        m_failurePanel->setGeometry(video);
        const int middle = video.height() / 2;
        m_failureText->setGeometry(8, qMax(0, middle - 60), qMax(0, video.width() - 16), qMin(middle, 56));
        const QSize b = m_retry->sizeHint().expandedTo(QSize(96, 24));
        m_retry->setGeometry((video.width() - b.width()) / 2, middle + 4, b.width(), b.height());
    }
    if (m_controls) m_controls->setGeometry(0, video.bottom() + 1, width(), kPlaybackControlsHeight);
    PlaceLoading();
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
        const kyl::HANDLEOBJECT block = kyl::CHandleTable::Global().LookupRecord(
            kyl::HandleKind::playerBlock, pe.event.blockKey, pe.block.size());
        if (!block.object) return;
        std::memcpy(pe.block.data(), block.object, pe.block.size());
    }
    auto* sink =
        kyl::CHandleTable::Global().LookupAs<CPlaybackSink>(kyl::HandleKind::playerContext, pe.event.context);
    if (sink) sink->Deliver(pe);
}

int CPlayback::Command(QNSPRECORD& record) { return ModuleCommand(record); }

void CPlayback::Post(uint32_t message) {
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (m_core) m_core->OnMessage(message);
            RaiseOverlays();
            UpdateControls();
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

uint32_t CPlayback::WindowHandle() const {
    return static_cast<uint32_t>(const_cast<CPlayback*>(this)->winId());
}

QNSPRECT CPlayback::VideoArea() const { return PlaybackVideoArea(width(), height()); }

void CPlayback::PlaceLoading() {
    if (!m_loading) return;
    const QSize s = m_loading->size();
    m_loading->move((width() - s.width()) / 2, (height() - s.height()) / 2);
}

void CPlayback::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_core) m_core->OnSize();
    LayOut();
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
        p.drawImage(QStyle::visualRect(layoutDirection(), client, image).topLeft(), m_titleImage);
        textLeft = 7 + m_titleImage.width() + 8;
    }
    p.setFont(m_titleFont);
    p.setPen(m_titleTextColor);
    const QRect text(textLeft, 0, qMax(0, client.width() - textLeft), kPlaybackTitleHeight);
    p.drawText(QStyle::visualRect(layoutDirection(), client, text),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_titleText);
    const QRect frame(0, kPlaybackTitleHeight + 1, client.width(),
                      client.height() - kPlaybackTitleHeight - 1);
    if (frame.height() > 0) {
        p.fillRect(frame, m_line);
        p.fillRect(frame.adjusted(1, 1, -1, -1), m_background);
    }
}
