#pragma once
// Push button drawn from a strip of four frames in one bitmap file: normal, pressed, hover or
// focused, disabled. Focus shows as the hover frame, so the skin draws the focus too.
#include <QAbstractButton>
#include <QImage>
#include <string>

class CBmpBtn : public QAbstractButton {
    Q_OBJECT

public:
    explicit CBmpBtn(QWidget* parent = nullptr);

    // False (with a debug line) when the file is missing or is not a strip this loader reads;
    // the button then keeps no image and draws nothing.
    bool LoadImageFile(const std::string& path);

    bool HasImage() const { return !m_image.isNull(); }
    int FrameWidth() const { return m_frameWidth; }
    // 0 normal, 1 pressed, 2 hover or focused, 3 disabled.
    int CurrentFrame() const;
    bool IsHover() const { return m_hover; }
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

    // Reads one strip file into image and frame width; false leaves both untouched.
    static bool ReadStrip(const std::string& path, QImage& image, int& frameWidth);
    void TakeImage(const QImage& image, int frameWidth);

    QImage m_image;
    int m_frameWidth = 0;

private:
    bool m_hover = false;
    bool m_pressed = false;
};
