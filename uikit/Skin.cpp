/*
 * Turns skin settings into Qt colours, fonts and texts. The style folder is the only state kept
 * here; GetSkinColor builds the Skin.ini path from it at each call, so a new folder applies from
 * the next lookup.
 */
#include "uikit/Skin.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <mutex>

#include "uikit/LanguageSetup.h"

namespace kyl {

namespace {

std::mutex g_folderLock;
std::string g_styleFolder;  // guarded by g_folderLock: lookups may come from any thread

}  // namespace

// Red sits in the low byte: 0x112233 gives red 0x33, green 0x22, blue 0x11.
QColor ColorFromRef(COLORREF32 ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

COLORREF32 RefFromColor(const QColor& c) {
    return static_cast<COLORREF32>(c.red()) | (static_cast<COLORREF32>(c.green()) << 8) |
           (static_cast<COLORREF32>(c.blue()) << 16);
}

COLORREF32 SystemWindowColor() { return RefFromColor(QApplication::palette().color(QPalette::Base)); }

void SetSkinStyleFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_styleFolder = folder;
    // "skins/blue" becomes "skins/blue/", ready for a file name to be appended; an empty folder
    // stays empty.
    if (!g_styleFolder.empty() && g_styleFolder.back() != '/') g_styleFolder += '/';
}

std::string GetSkinStyleFolder() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_styleFolder;
}

std::string GetSkinFile() { return GetSkinStyleFolder() + "Skin.ini"; }

COLORREF32 GetSkinColor(const std::string& key) {
    return ReadSkinColor(GetSkinFile(), key, SystemWindowColor());
}

QFont FontFromDesc(const KYLFONTDESC& desc) {
    InstallFontSubstitutes();
    QFont f(QString::fromStdString(desc.faceName));
    // The sign is dropped: -16 and 16 both give 16 pixels, and 0 gives 12.
    f.setPixelSize(desc.height < 0 ? -desc.height : (desc.height > 0 ? desc.height : 12));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(desc.weight, 1, 1000)));
    f.setItalic(desc.italic);
    f.setUnderline(desc.underline);
    f.setStrikeOut(desc.strikeOut);
    return f;
}

QString LanguageText(const char* key, const char* fallback) {
    const std::string text = GetLanguageString(key);
    if (text.empty() || text == "??") return QString::fromUtf8(fallback);
    return QString::fromStdString(text);
}

}  // namespace kyl
