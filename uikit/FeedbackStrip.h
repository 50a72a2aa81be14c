#pragma once
// The lines that tell the operator how a command ended, shown beside the device tree: a
// refusal stays (red, with its close button) until it is closed or its long time is up; a
// confirmation (green) fades after a few seconds. Newest at the bottom; the same text again
// restarts its time instead of adding a line. Window thread only.
#include <QFrame>
#include <QString>
#include <vector>

class QLabel;
class QTimer;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

class CFeedbackStrip : public QFrame {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 4;
    static constexpr int kConfirmShowMs = 4000;
    static constexpr int kFadeMs = 800;
    static constexpr int kFailureShowMs = 60000;

    explicit CFeedbackStrip(QWidget* parent = nullptr);

    void AddFailure(const QString& text);
    void AddConfirmation(const QString& text);

    struct LINE {
        QString text;
        bool failure = false;
    };
    std::vector<LINE> Lines() const;
    // Closes every line.
    void Clear();
    // The strip sits at the bottom of area (the tree panel's inside), as wide as it.
    void PlaceIn(const QRect& area);
    // Shorter times for tests of the fade.
    void SetTimes(int confirmShowMs, int fadeMs, int failureShowMs);

protected:
    // A row's text or style settled after it was added: the strip takes its new height.
    bool event(QEvent* event) override;

private:
    struct ROW {
        QFrame* frame = nullptr;
        QLabel* label = nullptr;
        QTimer* timer = nullptr;
        QVariantAnimation* fade = nullptr;
        QString text;
        bool failure = false;
    };

    void Add(const QString& text, bool failure);
    void Remove(QFrame* frame);
    void StartFade(QFrame* frame);
    static void Paint(ROW& row, double opacity);
    // Everything is measured again; with `onlyIfChanged` the layouts are told only when a
    // row's height did change, since telling them asks for another layout turn.
    void Relayout(bool onlyIfChanged = false);

    QVBoxLayout* m_layout = nullptr;
    std::vector<ROW> m_rows;
    QRect m_area;
    int m_confirmShowMs = kConfirmShowMs;
    int m_fadeMs = kFadeMs;
    int m_failureShowMs = kFailureShowMs;
};
