/*
 * Paints a minimal set of skin files in memory and writes them into one folder. The close strip
 * and the loader are encoded to byte strings and go out through WriteBytes, as does the Skin.ini
 * text; the menu images are painted by small callbacks that SavePng runs on a transparent canvas.
 * WriteFallbackStyle calls these helpers in turn and folds their results into one flag. The
 * helpers share no state, so the files can be written in any order.
 */
#include "tools/screenshots/FallbackStyle.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include "tools/stylerender/GifWriter.h"
#include "uikit/BmpStrip.h"

namespace {

// A file that cannot be opened leaves the stream in a failed state, which the single check at the
// end reports. Binary mode keeps newline bytes inside the images from being translated.
bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// A cross on four backgrounds: normal, pressed, hot, disabled.
std::string CloseStrip() {
    // Four cells of 16 pixels side by side make a strip of 64 by 16. Cell 2, the hot one, starts
    // at x 32, so its cross runs from x 36 to 43.
    const int cell = 16;
    QImage img(cell * 4, cell, QImage::Format_RGB32);
    const QColor faces[4] = {QColor(0x20, 0x40, 0x70), QColor(0x10, 0x20, 0x40), QColor(0x40, 0x70, 0xB0),
                             QColor(0x20, 0x40, 0x70)};
    const QColor marks[4] = {Qt::white, QColor(0xC0, 0xC0, 0xC0), Qt::white, QColor(0x60, 0x70, 0x80)};
    QPainter p(&img);
    for (int i = 0; i < 4; ++i) {
        p.fillRect(i * cell, 0, cell, cell, faces[i]);
        p.setPen(QPen(marks[i], 2));
        p.drawLine(i * cell + 4, 4, i * cell + 11, 11);
        p.drawLine(i * cell + 11, 4, i * cell + 4, 11);
    }
    // The painter is ended before the pixels are read back.
    p.end();
    std::vector<uint32_t> px;
    // Pixels are collected row by row from the top, left to right, 1024 in all.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) px.push_back(img.pixel(x, y));
    return kyl::MakeBmpFile(img.width(), img.height(), 24, false, px);
}

bool SavePng(const std::string& path, int w, int h, const std::function<void(QPainter&)>& draw) {
    QImage img(w, h, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared first; the transparent ground leaves
    // just the drawn mark visible.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return img.save(QString::fromStdString(path), "PNG");
}

// Eight frames of a dot running round a ring.
std::string Loader() {
    const int size = 24;
    std::vector<kylstyle::GifFrame> frames;
    for (int f = 0; f < 8; ++f) {
        QImage img(size, size, QImage::Format_RGB32);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                QRgb px = qRgb(0xF4, 0xF4, 0xF4);
                // The centre of a 24-pixel frame lies between pixels 11 and 12, hence 11.5.
                const double dx = x - 11.5, dy = y - 11.5;
                const double r = std::sqrt(dx * dx + dy * dy);
                if (r > 7 && r < 10.5) px = qRgb(0xC8, 0xCC, 0xD2);
                // Each frame moves the dot by 45 degrees along the middle of the ring, radius
                // 8.75. Frame 2 puts it at about (11.5, 20.25), the bottom, because y grows
                // downwards; so the dot runs clockwise and frame 7 leads back into frame 0.
                const double a = f * 3.14159265 / 4;
                const double cx = 11.5 + 8.75 * std::cos(a), cy = 11.5 + 8.75 * std::sin(a);
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 9) px = qRgb(0x20, 0x60, 0xC0);
                img.setPixel(x, y, px);
            }
        }
        frames.push_back({img, 10});
    }
    const QByteArray gif = kylstyle::EncodeGif(frames, 0);
    // The size is passed explicitly because GIF data contains zero bytes, at which a plain C
    // string would end.
    return std::string(gif.constData(), static_cast<size_t>(gif.size()));
}

}  // namespace

bool WriteFallbackStyle(const std::string& folder) {
    const std::string skin =
        "; Fallback style of the screenshot tool\n"
        "[Color]\n"
        "Dlg1_TitleBkgnd=402818\nDlg1_Bkgnd=f4f0ec\nDlg_Text=ffffff\nDlg1_Border=402818\n"
        "Dlg1_LogZone=ffffff\nDlg1_LogZoneEdgeLine=b0a8a0\n"
        "Dlg2_Bkgnd=f8f6f4\nDlg2_TitleBkgnd=603818\nDlg2_Border=603818\n"
        "ToolTip=ffffff,1e1e1e,515151\n"
        "CMenu=ffffff,b7943e,1e1e1e,515151,8c8c8c\n";
    bool ok = WriteBytes(folder + "Skin.ini", skin);
    // The write stands before "&& ok" so that it runs even after an earlier failure, while one
    // failure still keeps the result false.
    ok = WriteBytes(folder + "btn_set_close.bmp", CloseStrip()) && ok;
    ok = WriteBytes(folder + "Loader.gif", Loader()) && ok;
    ok = SavePng(folder + "MenuCheck.png", 12, 12,
                 [](QPainter& p) {
                     p.setPen(QPen(Qt::white, 2));
                     p.drawPolyline(QPolygon({QPoint(2, 6), QPoint(5, 9), QPoint(10, 2)}));
                 }) &&
         ok;
    ok = SavePng(folder + "MenuRArrow.png", 6, 10,
                 [](QPainter& p) {
                     p.setBrush(Qt::white);
                     p.setPen(Qt::NoPen);
                     p.drawPolygon(QPolygon({QPoint(1, 1), QPoint(5, 5), QPoint(1, 9)}));
                 }) &&
         ok;
    // The right arrow mirrored in its 6-pixel width: x 1 becomes 5 and 5 becomes 1. The door menu
    // uses it when the application runs right to left.
    ok = SavePng(folder + "MenuLArrow.png", 6, 10,
                 [](QPainter& p) {
                     p.setBrush(Qt::white);
                     p.setPen(Qt::NoPen);
                     p.drawPolygon(QPolygon({QPoint(5, 1), QPoint(1, 5), QPoint(5, 9)}));
                 }) &&
         ok;
    return ok;
}
