#pragma once
// The picture of one player inside the program's window: the latest decoded frame, scaled to
// the video area. Frames arrive as queued calls from the player's thread, as values.
#include <QImage>
#include <QWidget>

namespace qnsp {

class CVideoSurface : public QWidget {
    Q_OBJECT
    // Read by the program's benchmark probes, by name.
    Q_PROPERTY(quint64 framesShown READ FramesShown)

public:
    explicit CVideoSurface(QWidget* parent);
    void ShowFrame(const QImage& frame);
    void Clear();
    quint64 FramesShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    quint64 m_shown = 0;
};

}  // namespace qnsp
