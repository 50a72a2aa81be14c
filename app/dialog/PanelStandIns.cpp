#include "app/dialog/PanelStandIns.h"

#include <QPainter>

#include "language/Language.h"
#include "platform/DebugLog.h"
#include "uikit/Skin.h"

void CSystemLogStandIn::WriteQuitApp(const kyl::GUID& userGuid) {
    KYL_LOG("System log: %s (user %s)", GetLanguageString("IDS_QUITAPP").c_str(),
            kyl::GuidToString(userGuid).c_str());
}

bool CPlaybackStandIn::Load(int) { return true; }

bool CLumboxMgrStandIn::Launch(int) { return true; }

void CLumboxMgrStandIn::MoveView(int index, const kylma::KYLRECT& area) { m_areas[index & 1] = area; }

void CLumboxMgrStandIn::SendExit(int) {}

namespace kylrights {
int CheckPrivilegeEx(int, int) { return 1; }
kyl::GUID GetCurrentUserGUID() { return {}; }
}  // namespace kylrights
