#pragma once
// The strip between the device tree panel and the log list: dragging it widens or narrows the
// tree, so long site and door names fit. It reports how far it was dragged; the dialog lays
// the window out again. Window thread only.
#include <QWidget>

class CTreeWidthGrip : public QWidget {
    Q_OBJECT

public:
    explicit CTreeWidthGrip(QWidget* parent = nullptr);

signals:
    void pressed();
    // Pixels the tree panel grows by since the press (negative: narrower), whichever side of
    // a mirrored window the panel is on.
    void dragged(int grow);
    void released();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int Grow(QMouseEvent* event) const;

    bool m_dragging = false;
    int m_pressX = 0;  // global x of the press
};
