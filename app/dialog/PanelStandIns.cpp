#include "app/dialog/PanelStandIns.h"

#include <QPainter>

#include "language/Language.h"
#include "platform/DebugLog.h"
#include "uikit/Skin.h"

void CSystemLogStandIn::WriteQuitApp(const kyl::GUID& userGuid) {
    KYL_LOG("System log: %s (user %s)", GetLanguageString("IDS_QUITAPP").c_str(),
            kyl::GuidToString(userGuid).c_str());
}

void CSystemLogStandIn::WriteLiveView(const std::string& text, const std::string& text2, const std::string& text3,
                                      const std::string& text4, const kyl::GUID& userGuid) {
    KYL_LOG("System log: %s [%s][%s][%s] (user %s)", text.c_str(), text2.c_str(), text3.c_str(), text4.c_str(),
            kyl::GuidToString(userGuid).c_str());
}

bool CPlaybackStandIn::Load(int) { return true; }

namespace kylrights {
int CheckPrivilegeEx(int, int) { return 1; }
kyl::GUID GetCurrentUserGUID() { return {}; }
}  // namespace kylrights
