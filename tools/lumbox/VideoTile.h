#pragma once
// One camera of the live-view child: a thread opens the recorder's stream, decodes it and
// hands the newest picture to the window; a stream that fails shows "No signal" with the
// reason in the operator's words (NoSignalReason.h) and is opened again after a back-off
// (1 s, doubling up to 8 s).
#include <QImage>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Guid.h"
#include "video/VideoStreamReader.h"

struct TILECAMERA {
    kyl::GUID host;
    int number = 0;
    std::string label;  // "<recorder> - <camera>"
    kylvideo::STREAMOPTIONS stream;
    std::string invalid;  // why no stream can be built for it; empty when it can
};

class CVideoTile : public QWidget {
    Q_OBJECT

public:
    // Event codes of the live-view log records (window thread).
    using Report = std::function<void(int code, const kyl::GUID& host, int camera)>;

    CVideoTile(QWidget* parent, TILECAMERA camera, Report report);
    ~CVideoTile() override;

    const TILECAMERA& Camera() const { return m_camera; }
    bool HasSignal() const { return m_signal; }
    QString Status() const { return m_status; }
    uint64_t FramesShown() const { return m_framesShown; }

signals:
    void doubleClicked(CVideoTile* tile);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Run();
    void Post(std::function<void()> fn);
    void ShowFrame();

    const TILECAMERA m_camera;
    Report m_report;
    // Window thread.
    QImage m_image;
    bool m_signal = false;
    QString m_status;
    uint64_t m_framesShown = 0;
    uint64_t m_rateFrames = 0;   // frames shown since m_rateStartMs
    uint32_t m_rateStartMs = 0;
    // Shared with the stream thread.
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_stop = false;               // guarded by m_lock
    QImage m_latest;                   // guarded by m_lock: the newest decoded picture
    bool m_framePosted = false;        // guarded by m_lock
    kylvideo::CVideoStreamReader m_reader;  // the stream thread; Abort from the window thread
    std::thread m_thread;
};
