/*
 * Draws a push button by copying one frame of a loaded strip. The event handlers only keep the
 * hover and pressed flags and ask for a repaint; paintEvent then gets the frame from CurrentFrame.
 * Loading runs through ReadStrip, which decodes into the caller's variables, and TakeImage, which
 * installs the result.
 */
#include "uikit/BmpBtn.h"

#include <sys/stat.h>

#include <QKeyEvent>
#include <QPainter>
#include <cstring>

#include "platform/DebugLog.h"
#include "uikit/BmpStrip.h"

namespace {

// True for regular files only; a folder or a failed stat counts as missing.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CBmpBtn::CBmpBtn(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

bool CBmpBtn::ReadStrip(const std::string& path, QImage& image, int& frameWidth) {
    kyl::BMPSTRIP strip;
    std::string why;
    if (!kyl::LoadBmpStripFile(path, strip, &why)) {
        KYL_ERR("BMP Button File unreadable (%s): %s\n", path.c_str(), why.c_str());
        return false;
    }
    QImage img(strip.width, strip.height, strip.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < strip.height; ++y) {
        // Both sides hold 32-bit ARGB values, so a row is copied whole at four bytes per pixel.
        memcpy(img.scanLine(y),
               strip.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(strip.width),
               static_cast<size_t>(strip.width) * 4);
    }
    image = img;
    frameWidth = strip.frameWidth;
    return true;
}

void CBmpBtn::TakeImage(const QImage& image, int frameWidth) {
    m_image = image;
    m_frameWidth = frameWidth;
    // The widget takes the size of one frame, and updateGeometry makes a layout ask sizeHint
    // again.
    resize(m_frameWidth, m_image.height());
    updateGeometry();
    update();
}

bool CBmpBtn::LoadImageFile(const std::string& path) {
    if (!FileExists(path)) {
        KYL_ERR("BMP Button File not Exist! Error!!!\n");
        return false;
    }
    QImage image;
    int frameWidth = 0;
    if (!ReadStrip(path, image, frameWidth)) return false;
    TakeImage(image, frameWidth);
    // A failed load returns before this point, so the enabled state and any earlier image stay.
    setEnabled(true);
    return true;
}

int CBmpBtn::CurrentFrame() const {
    // The order is the priority: disabled hides pressed, and pressed hides hover.
    if (!isEnabled()) return 3;
    if (m_pressed) return 1;
    if (m_hover) return 2;
    return 0;
}

QSize CBmpBtn::sizeHint() const { return HasImage() ? QSize(m_frameWidth, m_image.height()) : QSize(16, 16); }

void CBmpBtn::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter p(this);
    // With 16-pixel frames, pressed copies from x 16 and disabled from x 48. The frame is
    // stretched if the widget has another size.
    const QRect src(CurrentFrame() * m_frameWidth, 0, m_frameWidth, m_image.height());
    p.drawImage(rect(), m_image, src);
}

void CBmpBtn::enterEvent(QEnterEvent* event) {
    if (!m_hover && !m_pressed) {
        m_hover = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CBmpBtn::leaveEvent(QEvent* event) {
    m_hover = false;
    m_pressed = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CBmpBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_hover = false;
        m_pressed = true;
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void CBmpBtn::mouseReleaseEvent(QMouseEvent* event) {
    // The base class emits clicked inside this call, so directly connected slots run before
    // m_pressed is cleared here.
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        update();
    }
}

void CBmpBtn::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    m_hover = true;
    update();
}

void CBmpBtn::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_hover = false;
    update();
}

void CBmpBtn::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is the button's command, as Space already is.
        if (isEnabled()) click();
        // The event stays accepted, so Enter does not travel on to a parent such as a dialog.
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
