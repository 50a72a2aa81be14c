#pragma once
// Draws the items and the window of a skinned menu.
//
// The menus are drawn through a proxy style rather than a hook: Qt menus paint themselves
// through their style, so a style set on every pop-up (sub-menus included) gives each menu window
// its skin colours, images and frame without looking for the system's menu windows while a menu
// is tracked.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QProxyStyle>

struct QNMENUSKIN {
    QColor background;
    QColor text;
    QColor highlight;
    QColor grayedText;
    QColor line;
    QImage check;
    QImage arrow;
    QFont font;
};

class CQNMenuStyle : public QProxyStyle {
    Q_OBJECT

public:
    // skin is owned by the menu object and outlives this style.
    explicit CQNMenuStyle(const QNMENUSKIN* skin);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    const QNMENUSKIN* m_skin;
};

// Process-wide menu values shared by every skinned menu window.
namespace kyl {
// The frame colour of every menu window: the line colour last given to a menu.
QColor MenuFrameColor();
void SetMenuFrameColor(const QColor& color);
// The background of every menu window, fixed by the first menu tracked in the process.
QColor MenuBackground();
void FixMenuBackground(const QColor& color);
// Forgets both (tests and a program restart only).
void ResetMenuProcessValues();
struct KYLRECT;
QRect FromRect(const KYLRECT& r);
}  // namespace kyl
