/*
 * Keeps only the newest picture and stretches it over the widget at paint time, so frames that
 * arrive faster than repaints replace one another yet still count as shown.
 */
#include "modules/singleplayer/VideoSurface.h"

#include <QPainter>

namespace qnsp {

CVideoSurface::CVideoSurface(QWidget* parent) : QWidget(parent) {
    // Both branches of paintEvent cover the full rectangle, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window below handles the operator's clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CVideoSurface::ShowFrame(const QImage& frame) {
    m_frame = frame;
    ++m_shown;
    update();
}

void CVideoSurface::Clear() {
    m_frame = QImage();
    update();
}

void CVideoSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_frame.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), m_frame);
}

}  // namespace qnsp
