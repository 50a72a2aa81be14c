/*
 * Keeps two strips for one button; the base class paints m_image, so exchanging the members
 * changes the look.
 */
#include "uikit/2ModeBmpBtn.h"

#include <sys/stat.h>

#include <utility>

#include "platform/DebugLog.h"

C2ModeBmpBtn::C2ModeBmpBtn(QWidget* parent) : CBmpBtn(parent) {}

bool C2ModeBmpBtn::LoadImageFiles(const std::string& first, const std::string& second) {
    struct stat a {
    }, b{};
    if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) {
        KYL_ERR("2Mode BMP Button File not Exist! Error!!!\n");
        return false;
    }
    QImage alt, shown;
    int altWidth = 0, shownWidth = 0;
    // Both are read into locals first, so one bad file leaves the current strips unchanged.
    if (!ReadStrip(second, alt, altWidth) || !ReadStrip(first, shown, shownWidth)) return false;
    m_altImage = alt;
    m_altFrameWidth = altWidth;
    m_showsAlternate = false;
    TakeImage(shown, shownWidth);
    setEnabled(true);
    return true;
}

void C2ModeBmpBtn::SwapImages() {
    // Image and frame width move together, as painting cuts frames by that width.
    std::swap(m_image, m_altImage);
    std::swap(m_frameWidth, m_altFrameWidth);
    m_showsAlternate = !m_showsAlternate;
    update();
}
