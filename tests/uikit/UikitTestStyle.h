/*
 * Style files for the widget tests are generated here instead of being kept as fixtures. Each
 * TestStyle owns one temporary folder, and its write methods place files there through Path. The
 * files exist only as long as the object does, so it must outlive whatever reads them. Tests can
 * write just the file they need, or call WriteAll for a complete set.
 */
#pragma once
// Small style folders written by the tests themselves: Skin.ini lines, button strips, menu
// images and an animated loader, in a temporary folder removed at the end.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "tools/stylerender/GifWriter.h"
#include "uikit/BmpStrip.h"

namespace kyltest {

// Binary mode keeps the bytes exact, which images need on platforms that translate line ends.
// Truncating lets a test write the same file again with shorter content.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A strip of four frames, each filled with one colour (0xAARRGGBB).
inline std::vector<uint32_t> StripPixels(int width, int height, const uint32_t (&frames)[4]) {
    std::vector<uint32_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Each frame is a quarter of the width: at 64, columns 0 to 15 take the first colour and
        // 48 to 63 the last. If the width does not divide by four, the leftover columns join the
        // last frame. The width must be at least 4, or the division is by zero.
        for (int x = 0; x < width; ++x)
            px[static_cast<size_t>(y * width + x)] = frames[std::min(3, x / (width / 4))];
    }
    return px;
}

constexpr uint32_t kStripColors[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};

class TestStyle {
public:
    // The folder ends in a slash because Path, and tests that add a subfolder name, simply append
    // to it.
    TestStyle() { m_folder = (m_dir.path() + "/").toStdString(); }
    const std::string& Folder() const { return m_folder; }
    std::string Path(const std::string& name) const { return m_folder + name; }

    void WriteSkin(const std::string& text) const { WriteFile(Path("Skin.ini"), text); }
    void WriteStrip(const std::string& name, int width, int height, int bpp = 24,
                    bool topDown = false) const {
        // The pixel rows are all alike, so topDown changes how the file is stored but not the
        // picture.
        WriteFile(Path(name),
                  kyl::MakeBmpFile(width, height, bpp, topDown, StripPixels(width, height, kStripColors)));
    }
    void WritePng(const std::string& name, int w, int h, QColor color) const {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(color);
        img.save(QString::fromStdString(Path(name)), "PNG");
    }
    // Delays are in hundredths of a second, the GIF unit. Frames beyond the end of the list get 0,
    // so {10, 20} with three frames gives 10, 20, 0. Colours repeat after four frames.
    void WriteLoader(const std::vector<int>& delaysCs, int frames = 3) const {
        const QColor colours[] = {Qt::black, Qt::red, Qt::green, Qt::blue};
        std::vector<kylstyle::GifFrame> f;
        for (int i = 0; i < frames; ++i) {
            QImage img(16, 8, QImage::Format_RGB32);
            img.fill(colours[i % 4]);
            f.push_back({img, i < static_cast<int>(delaysCs.size()) ? delaysCs[static_cast<size_t>(i)] : 0});
        }
        const QByteArray gif = kylstyle::EncodeGif(f, 0);
        // GIF data contains zero bytes, so the length is passed explicitly; a plain C string would
        // stop at the first one.
        WriteFile(Path("Loader.gif"), std::string(gif.constData(), static_cast<size_t>(gif.size())));
    }
    // Everything the kit reads: skin, close button, menu images, loader.
    void WriteAll() const {
        WriteSkin(
            "[Color]\nDlg2_Bkgnd=ffffff\nDlg2_TitleBkgnd=603010\nDlg_Text=000000\nDlg2_Border=808080\n");
        // 64 by 16 holds four square frames of 16 pixels.
        WriteStrip("btn_set_close.bmp", 64, 16);
        WritePng("MenuCheck.png", 10, 10, Qt::green);
        WritePng("MenuRArrow.png", 6, 10, Qt::white);
        WritePng("MenuLArrow.png", 6, 10, Qt::white);
        // One round of this loader lasts 0.4 seconds: 100, 200 and 100 ms.
        WriteLoader({10, 20, 10});
    }

private:
    QTemporaryDir m_dir;
    std::string m_folder;
};

}  // namespace kyltest
