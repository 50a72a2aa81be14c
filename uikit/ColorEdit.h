#pragma once
// Multi-line edit with a coloured background and a frame coloured by state (focused, normal,
// disabled).
#include <QColor>
#include <QPlainTextEdit>
#include <optional>

#include "uikit/SkinColors.h"

class CColorEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    // Colour value that keeps a frame colour as it is.
    static constexpr kyl::COLORREF32 kKeepColor = 0xFF000000;

    explicit CColorEdit(QWidget* parent = nullptr);

    // Drops the sunken frame for a one-pixel frame in the given colours.
    void SetFrameColors(kyl::COLORREF32 focused, kyl::COLORREF32 normal, kyl::COLORREF32 disabled);
    void SetBackgroundColor(kyl::COLORREF32 color);

    // The frame colour the control shows now.
    QColor CurrentFrameColor() const;
    bool HasFlatFrame() const { return m_flatFrame; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyLook();

    bool m_focus = false;
    bool m_flatFrame = false;
    std::optional<QColor> m_background;
    QColor m_frame;
    QColor m_focusedFrame;
    QColor m_disabledFrame;
};
