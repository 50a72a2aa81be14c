#pragma once
// Plays an animated picture. Frames advance on a timer of the window thread (no painting
// thread); the animation pauses while the control is hidden.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

class CGifImage : public QWidget {
    Q_OBJECT

public:
    // More frames than this are not read: a loader needs a handful.
    static constexpr int kMaxFrames = 512;
    // Frames beyond this many bytes of pixels are not read either.
    static constexpr qsizetype kMaxFrameBytes = 64 * 1024 * 1024;

    explicit CGifImage(QWidget* parent = nullptr);

    // A missing or unreadable file gives an empty picture of 0 x 0 and still returns true;
    // false only when nothing could be allocated for it.
    bool LoadGif(const std::string& path);

    int ImageWidth() const { return m_size.width(); }
    int ImageHeight() const { return m_size.height(); }
    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    int CurrentFrame() const { return static_cast<int>(m_current); }
    // Delay of each frame in milliseconds after clamping.
    const std::vector<int>& FrameDelaysMs() const { return m_delaysMs; }
    bool IsAnimating() const { return m_timer.isActive(); }

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Advance();
    void StartTimer();

    std::vector<QImage> m_frames;
    std::vector<int> m_delaysMs;
    size_t m_current = 0;
    QSize m_size{0, 0};
    QTimer m_timer;
};
