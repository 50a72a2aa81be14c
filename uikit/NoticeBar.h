#pragma once
// A notice strip inside a window: the latest few lines of what went wrong, shown without
// stopping the operator (no modal box), closed with its button or after a while by itself.
// Window thread only; other threads queue their texts to it.
#include <QFrame>
#include <QStringList>

class QLabel;
class QTimer;
class QToolButton;

class CNoticeBar : public QFrame {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 4;
    static constexpr int kShowMs = 20000;

    explicit CNoticeBar(QWidget* parent = nullptr);

    // Adds a line (the oldest goes beyond kMaxLines), shows the strip on top of its siblings
    // and starts its time again.
    void AddNotice(const QString& text);
    // Hides the strip and forgets its lines.
    void Dismiss();
    const QStringList& Lines() const { return m_lines; }
    // Places the strip at the top of area, as wide as area allows (at most maxWidth).
    void PlaceIn(const QRect& area, int maxWidth = 720);

private:
    QLabel* m_text = nullptr;
    QToolButton* m_close = nullptr;
    QTimer* m_timer = nullptr;
    QStringList m_lines;
    QRect m_area;
};
