#pragma once
// The frame of one live view: a child window of the main window with a title bar (the skin's
// title image and the "Live View" text) whose client area below the bar is covered by the
// live-view child's own window. Its left edge can be dragged to change the live area's width.
#include <QImage>
#include <QWidget>
#include <functional>

#include "uikit/SkinColors.h"

class CFakeWnd : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTitleHeight = 20;
    static constexpr int kHitLeft = 10;  // the left-border hit code
    static constexpr int kEdge = 3;

    // code 1 with the window's rectangle in screen coordinates, after a size change.
    using Callback = std::function<void(int code, const QRect& screenRect)>;

    explicit CFakeWnd(QWidget* parent, int index);

    // Loads the title image from the style folder and takes the skin's colours and the title
    // text; false (with "LoadImage Fail! <path>") when the image cannot be loaded.
    bool Create(const std::string& styleFolder);
    void SetCallback(Callback callback) { m_callback = std::move(callback); }
    int Index() const { return m_index; }
    // The hit code of a point in client coordinates: kHitLeft on the resize edge, else 0.
    int HitTest(const QPoint& p) const;
    int HitCode() const { return m_hit; }
    // Client area below the title bar, where the child's window goes.
    QRect ChildArea() const { return QRect(0, kTitleHeight, width(), qMax(0, height() - kTitleHeight)); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void UpdateCursor(int hit);

    const int m_index;
    Callback m_callback;
    QImage m_titleImage;
    QString m_titleText;
    QFont m_titleFont;
    kyl::COLORREF32 m_background = 0xFFFFFF;
    kyl::COLORREF32 m_line = 0xA3A3A3;
    kyl::COLORREF32 m_titleTextColor = 0x000000;
    kyl::COLORREF32 m_titleBackground = 0xA3A3A3;
    int m_hit = 0;
    bool m_dragging = false;
    int m_dragStartX = 0;       // global x where the drag began
    QRect m_dragStartGeometry;  // geometry in the parent when the drag began
};
