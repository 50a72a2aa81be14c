#pragma once
// Text button painted in a set of twelve colours: text, face and frame colour for each of the
// states normal, hover, focused and disabled. Each left press flips between its two captions.
#include <QAbstractButton>
#include <array>
#include <functional>
#include <optional>

#include "uikit/SkinColors.h"

// Text colours of states 0-3, face colours of states 0-3, frame colours of states 0-3;
// kyl::kNoColor as a face or frame colour leaves that part unpainted.
using COLORBTNSET = std::array<kyl::COLORREF32, 12>;

class CColorBtn : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr COLORBTNSET kDefaultColorSet = {0x3A3A3A, 0xA87B63, 0xFFFFFF, 0xA3A3A3,
                                                     0xF3EDE9, 0xEDDED5, 0x997E62, 0xF3EDE9,
                                                     0xA3A3A3, 0xC29887, 0x997E62, 0xA3A3A3};

    enum State { stateNormal = 0, stateHover = 1, stateFocused = 2, stateDisabled = 3 };

    // Window, key modifiers, screen x, screen y.
    using RightClickListener = std::function<void(QWidget*, Qt::KeyboardModifiers, int, int)>;

    explicit CColorBtn(QWidget* parent = nullptr);

    void SetColorSet(const COLORBTNSET& colors);
    // The alternate caption is the caption itself when empty.
    void SetCaptions(const QString& caption, const QString& alternate);
    void SetRightClickListener(RightClickListener listener) { m_rightClick = std::move(listener); }

    int CaptionIndex() const { return m_captionIndex; }
    QString ShownCaption() const { return m_captions[m_captionIndex]; }
    // The state whose colours the next paint uses.
    State PaintState() const;
    bool IsPressed() const { return m_pressed; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_hover = false;
    bool m_focused = false;
    bool m_pressed = false;
    RightClickListener m_rightClick;
    int m_captionIndex = 0;
    std::array<std::optional<QColor>, 4> m_face;
    std::array<std::optional<QColor>, 4> m_frame;
    std::array<QColor, 4> m_text;
    std::array<QString, 2> m_captions;
};
