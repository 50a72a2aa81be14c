#pragma once
// Balloon tooltip: a rounded body with a small tail pointing at the window it describes, in the
// skin's tooltip colours; shown when the mouse rests on a registered window, hidden after five
// seconds or on any click or key.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "uikit/BalloonShape.h"
#include "uikit/QNCustomToolTip.h"

class CQNToolTip : public QWidget, public CQNCustomToolTip {
    Q_OBJECT

public:
    static constexpr int kAutoHideTimerId = 4098;
    static constexpr int kAutoHideMs = 5000;

    CQNToolTip();
    ~CQNToolTip() override;

    bool Create(QWidget* owner) override;
    void RelayEvent(QWidget* window, QEvent* event) override;
    void Enable(bool on) override;
    bool AddTool(QWidget* window, const char* text, int position, uint32_t value) override;
    bool AddTool(QWidget* window, const wchar_t* text, int position, uint32_t value) override;
    void RemoveTool(QWidget* window) override;
    void RemoveAllTools() override;
    void SetFont(const QFont* font) override;
    void SetColors(uint32_t text, uint32_t background, uint32_t frame) override;
    void SetRTL(bool on) override;
    void UpdateToolText(QWidget* window, const char* text) override;
    void UpdateToolText(QWidget* window, const wchar_t* text) override;
    int ShowAt(const QRect& tool, const char* text, int position) override;
    int ShowAt(const QRect& tool, const wchar_t* text, int position) override;
    void Hide() override;

    // Shorter auto-hide for tests.
    void SetAutoHideInterval(int ms) { m_autoHide.setInterval(ms); }
    bool IsAutoHideRunning() const { return m_autoHide.isActive(); }
    QString CurrentText() const { return m_text; }
    kyl::BalloonOrientation Orientation() const { return m_orientation; }
    QWidget* CurrentTool() const { return m_currentTool; }
    QRect ScreenRect() const { return m_screen; }
    QColor TextColor() const { return m_textColor; }
    QColor BackgroundColor() const { return m_background; }
    QColor FrameColor() const { return m_frameColor; }
    bool IsRTL() const { return m_rtl; }
    // Balloon outline for the current text and orientation, in window coordinates.
    QPainterPath BalloonPath() const;

    // The process-wide tooltip font: the menu font at 8 points. False when it already exists.
    static bool PrepareToolTipFont();
    static void DeleteToolTipFont();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct TOOL {
        QString text;
        uint32_t value = 0;
        int position = 0;
    };

    void ShowForRect(const QRect& tool);
    void HideKeepingTool();
    void ComputeScreenRect();
    kyl::BALLOONSIZE SizeForText() const;

    QWidget* m_owner = nullptr;
    QPointer<QWidget> m_currentTool;
    QFont m_font;
    QHash<QWidget*, TOOL> m_tools;
    QPoint m_lastMouse{-1, -1};
    QTimer m_autoHide;
    QString m_text;
    QColor m_background;
    QColor m_textColor;
    QColor m_frameColor;
    int m_position = 0;
    kyl::BalloonOrientation m_orientation = 0;
    bool m_enabled = true;
    QRect m_toolRect;
    bool m_rtl = false;
    QRect m_screen;
};
