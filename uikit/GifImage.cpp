/*
 * Reads the frames of a picture into memory and shows them in turn. LoadGif fills the frames and
 * their delays, then Advance moves the index, repaints and restarts the timer. m_current indexes
 * both vectors, so they must keep the same length.
 */
#include "uikit/GifImage.h"

#include <QImageReader>
#include <QPainter>

#include "uikit/FrameTiming.h"

CGifImage::CGifImage(QWidget* parent) : QWidget(parent) {
    // Single shot because the delay differs from frame to frame; StartTimer sets the next one.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CGifImage::Advance);
}

bool CGifImage::LoadGif(const std::string& path) {
    m_timer.stop();
    m_frames.clear();
    m_delaysMs.clear();
    m_current = 0;
    m_size = QSize(0, 0);
    QImageReader reader(QString::fromStdString(path));
    std::vector<int> delays;
    qsizetype bytes = 0;
    while (static_cast<int>(m_frames.size()) < kMaxFrames) {
        QImage frame;
        if (!reader.read(&frame)) break;
        bytes += frame.sizeInBytes();
        // The frame that crosses the limit is dropped, while those read before it still play.
        if (bytes > kMaxFrameBytes) break;
        // A frame of another size than the first would be drawn stretched; scale it once here.
        if (!m_frames.empty() && frame.size() != m_frames.front().size()) {
            frame = frame.scaled(m_frames.front().size());
        }
        m_frames.push_back(frame);
        // The delay of the frame just read; 0 for a frame without one, raised to the minimum.
        delays.push_back(reader.nextImageDelay());
        if (!reader.canRead()) break;
    }
    if (!m_frames.empty()) m_size = m_frames.front().size();
    m_delaysMs = kyl::NormaliseFrameDelays(delays, m_frames.size());
    resize(m_size);
    update();
    // A hidden control does not start here; showEvent starts it later.
    if (m_frames.size() > 1 && isVisible()) StartTimer();
    return true;
}

void CGifImage::StartTimer() {
    if (m_frames.size() < 2) return;
    m_timer.start(m_delaysMs[m_current]);
}

void CGifImage::Advance() {
    if (m_frames.size() < 2) return;
    m_current = kyl::NextFrameIndex(m_current, m_frames.size());
    update();
    StartTimer();
}

void CGifImage::paintEvent(QPaintEvent*) {
    if (m_frames.empty()) return;
    QPainter p(this);
    p.drawImage(QRect(QPoint(0, 0), m_size), m_frames[m_current]);
}

void CGifImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hiding leaves m_current alone, so the animation resumes on the same frame with its full
    // delay. A timer already running is not restarted.
    if (!m_timer.isActive()) StartTimer();
}

void CGifImage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}
