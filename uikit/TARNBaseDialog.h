#pragma once
// Frameless dialog drawn in the skin's colours: flat background, a coloured title band with its
// own text and font at the top of the client area, an optional one-pixel frame; dragged by the
// band.
#include <QDialog>
#include <QFont>
#include <QRect>
#include <optional>

#include "uikit/SkinColors.h"

class CTARNBaseDialog : public QDialog {
    Q_OBJECT

public:
    explicit CTARNBaseDialog(QWidget* parent = nullptr);

    // titleColor kyl::kNoColor removes the band's fill and keeps the text colour as it was.
    void SetTitleColors(kyl::COLORREF32 titleColor, kyl::COLORREF32 titleTextColor, bool redraw);
    // The font made bold (weight OR 700, held to 1..1000) at 10 points.
    void SetTitleFont(const QFont& font);

    void SetTitleText(const QString& text);
    QString TitleText() const { return m_titleText; }
    void SetTitleMargin(int pixels);
    void SetTitleHeight(int pixels);
    QRect TitleRect() const { return m_titleRect; }
    void SetBorder(bool on, kyl::COLORREF32 color);
    void SetDraggable(bool on) { m_draggable = on; }
    // kyl::kNoColor: no background of its own (the ordinary erase, no band).
    void SetBackgroundColor(kyl::COLORREF32 color);
    QFont TitleFont() const { return m_titleFont; }
    std::optional<QColor> TitleBrush() const { return m_titleBrush; }
    QColor TitleTextColor() const { return m_titleTextColor; }

    // A child rectangle given left to right, mirrored when the dialog lays out right to left.
    QRect VisualRect(const QRect& logical) const;

protected:
    // After a double-click inside the title band; the base does nothing.
    virtual void OnTitleDblClk(Qt::KeyboardModifiers modifiers, int x, int y);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_titleMargin = 0;
    QRect m_titleRect{0, 0, 100, 32};
    std::optional<QColor> m_background;
    std::optional<QColor> m_titleBrush;
    QColor m_titleTextColor{0, 0, 0};
    QString m_titleText;
    QFont m_titleFont;
    bool m_draggable = true;
    bool m_border = false;
    QColor m_borderColor;
    // Manual drag where the platform cannot move the window itself.
    bool m_dragging = false;
    QPoint m_dragOffset;
};
