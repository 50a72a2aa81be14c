#pragma once
// The playback window: a title bar over the video area the playback module draws into, and
// the loading indicator while a request connects. The logic is CPlaybackCore; this window
// posts its messages, runs the connect timer and brings module events over as copies.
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

    // The module's callback (its threads).
    static void OnSinglePlayerCallBack(const void* record);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int Command(QNSPRECORD& record) override;
    void Post(uint32_t message) override;
    void ShowLoading(bool show) override;
    void StartConnectTimer(int ms) override;
    void StopConnectTimer() override;
    void Invalidate() override { update(); }
    uint32_t WindowHandle() const override;
    QNSPRECT VideoArea() const override;
    void PlaceLoading();

    bool m_created = false;
    CPlaybackCallback* m_callback = nullptr;
    std::shared_ptr<CPlaybackSink> m_sink;
    uint32_t m_sinkKey = 0;
    uint32_t m_callbackKey = 0;
    std::unique_ptr<CPlaybackCore> m_core;
    CLoadingMsgDlg* m_loading = nullptr;
    QTimer m_connectTimer;
    QImage m_titleImage;
    QFont m_titleFont;
    QString m_titleText;
    QColor m_background, m_line, m_titleTextColor, m_titleBackground;
};
