#pragma once
// The process-wide style folder and the colour lookup every skinned window shares, with the
// conversions between Windows colour values and Qt colours and fonts.
#include <QColor>
#include <QFont>
#include <string>

#include "language/Language.h"
#include "uikit/SkinColors.h"

namespace kyl {

QColor ColorFromRef(COLORREF32 ref);
COLORREF32 RefFromColor(const QColor& color);

// The system window colour: the Qt palette's base colour.
COLORREF32 SystemWindowColor();

// Style folder (ending in "/") whose "Skin.ini" the lookups below read; set once at start-up.
void SetSkinStyleFolder(const std::string& folder);
std::string GetSkinStyleFolder();
std::string GetSkinFile();

// A colour of section "Color" of the style folder's skin; absent or empty gives the system
// window colour.
COLORREF32 GetSkinColor(const std::string& key);

// A language font description as a Qt font (pixel height, weight, face).
QFont FontFromDesc(const KYLFONTDESC& desc);

// A language text, or fallback when the language has none.
QString LanguageText(const char* key, const char* fallback);

}  // namespace kyl
