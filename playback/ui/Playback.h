#pragma once
// The playback window: a title bar over the video area the playback module draws into, the
// log's caption over the video, the loading indicator while a request connects, the reason of
// a failure with Retry, and a row of controls below (play/pause, the steps, the position bar).
// The logic is CPlaybackCore; this window posts its messages, runs the connect timer and
// brings module events over as copies.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "playback/PlaybackCallback.h"
#include "playback/PlaybackCore.h"

class CLoadingMsgDlg;
class CPlaybackSink;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QSlider;

class CPlayback : public QWidget, private CPlaybackHost {
    Q_OBJECT

public:
    static constexpr int kControlId = 103;

    explicit CPlayback(QWidget* parent = nullptr);
    ~CPlayback() override;

    // The module, once per process.
    static bool Load(int style);
    static void Unload();

    // Creates the window (visible, inside parent at rect) unless it exists.
    bool CreateWnd(QWidget* parent, const QRect& rect, CPlaybackCallback* callback);
    void DestroyWnd();
    bool Created() const { return m_created; }
    // Any thread: a copy of the request goes to the window thread, which decides. True when
    // queued (the decision, and a refusal's log line, follow there).
    bool Play(const PLAYBACK_REQUEST& request);
    // The window thread: the request is decided now.
    bool PlayNow(const PLAYBACK_REQUEST& request);
    // Posts one of the window's messages (0x2B11 to 0x2B13) to itself.
    void PostMessage(uint32_t message) { Post(message); }

    int32_t State() const { return m_core ? m_core->State() : PLAYBACK_NONE; }
    bool LoadingShown() const;
    CPlaybackCore* Core() const { return m_core.get(); }
    // What the operator reads: the caption over the video, and the reason of a failure (empty
    // while none is shown).
    QString CaptionText() const;
    QString FailureText() const;
    // The row of buttons beside the position bar, for buttons other panes add (after the bar).
    QHBoxLayout* ButtonRow() const { return m_buttonRow; }

    // The module's callback (its threads).
    static void OnSinglePlayerCallBack(const void* record);
    // Window thread: a module event brought over as a copy.
    void OnModuleEvent(const PLAYBACKEVENT& event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int Command(QNSPRECORD& record) override;
    void Post(uint32_t message) override;
    void ShowLoading(bool show) override;
    void StartConnectTimer(int ms) override;
    void StopConnectTimer() override;
    void Invalidate() override { update(); }
    uint32_t WindowHandle() const override;
    QNSPRECT VideoArea() const override;
    void FailureChanged() override;
    void PlaceLoading();
    void CreateOverlays();
    // Every child's place: caption, failure panel, controls, loading indicator.
    void LayOut();
    void RaiseOverlays();
    void ShowCaption();
    void ElideCaption();
    void UpdateControls();
    void SeekToBar(int value);

    bool m_created = false;
    CPlaybackCallback* m_callback = nullptr;
    std::shared_ptr<CPlaybackSink> m_sink;
    uint32_t m_sinkKey = 0;
    uint32_t m_callbackKey = 0;
    std::unique_ptr<CPlaybackCore> m_core;
    CLoadingMsgDlg* m_loading = nullptr;
    QTimer m_connectTimer;
    QTimer m_positionTimer;  // the position bar and clock while a recording plays
    QLabel* m_caption = nullptr;
    QString m_captionText;  // in full; the label shows it elided to its width
    QWidget* m_failurePanel = nullptr;
    QLabel* m_failureText = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_controls = nullptr;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QSlider* m_bar = nullptr;
    QLabel* m_clock = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QImage m_titleImage;
    QFont m_titleFont;
    QString m_titleText;
    QColor m_background, m_line, m_titleTextColor, m_titleBackground;
};
