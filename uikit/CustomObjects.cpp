/*
 * Owns the process's one skinned tooltip and one skinned menu. CreateCustomObject builds both from
 * the style folder's colours and images, and the getters lend out plain pointers that stay owned
 * here.
 */
#include "uikit/CustomObjects.h"

#include <memory>

#include "language/Language.h"
#include "uikit/QNMenu.h"
#include "uikit/QNToolTip.h"
#include "uikit/Skin.h"
#include "uikit/SkinColors.h"

namespace {

std::unique_ptr<CQNToolTip> g_toolTip;  // window thread only
std::unique_ptr<CQNMenu> g_menu;        // window thread only

}  // namespace

bool CreateCustomObject(const std::string& styleFolder, QWidget* owner) {
    // The old pair goes before anything is loaded, so pointers taken from the getters earlier are
    // no longer valid, even if this call fails.
    DeleteCustomObject();
    const std::string skinFile = styleFolder + "Skin.ini";

    CQNToolTip::PrepareToolTipFont();
    g_toolTip = std::make_unique<CQNToolTip>();
    if (!g_toolTip->Create(owner)) {
        DeleteCustomObject();
        return false;
    }
    const auto tip = kyl::ReadSkinColorGroup(skinFile, "ToolTip", kyl::kToolTipColorDefaults);
    g_toolTip->SetColors(tip[0], tip[1], tip[2]);
    g_toolTip->SetRTL(IsAppRightToLeft());

    CQNMenu::PrepareMenuFont();
    g_menu = std::make_unique<CQNMenu>();
    const std::string arrow = IsAppRightToLeft() ? "MenuLArrow.png" : "MenuRArrow.png";
    if (!g_menu->SetImages(styleFolder + "MenuCheck.png", styleFolder + arrow)) {
        // The tooltip is already complete here; it is dropped as well so that callers find both
        // objects or neither.
        DeleteCustomObject();
        return false;
    }
    const auto menu = kyl::ReadSkinColorGroup(skinFile, "CMenu", kyl::kMenuColorDefaults);
    g_menu->SetColors(menu[0], menu[1], menu[2], menu[3], menu[4]);
    // With no loaded language the menu is left without a SetFont call.
    if (auto lang = GetAppLanguage(); lang && lang->IsLoaded()) {
        const QFont f = kyl::FontFromDesc(lang->GetFont());
        g_menu->SetFont(&f);
    }
    return true;
}

void DeleteCustomObject() {
    g_menu.reset();
    g_toolTip.reset();
}

// Null before creation and after DeleteCustomObject.
CQNCustomToolTip* GetCustomToolTip() { return g_toolTip.get(); }
CQNCustomMenu* GetCustomMenu() { return g_menu.get(); }
