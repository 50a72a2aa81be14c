#include "app/dialog/PanelStandIns.h"

#include <QPainter>

#include "language/Language.h"
#include "modules/privilege/PrivilegeCheck.h"
#include "platform/DebugLog.h"
#include "uikit/Skin.h"

bool CPlaybackStandIn::Load(int) { return true; }

bool CLumboxMgrStandIn::Launch(int) { return true; }

void CLumboxMgrStandIn::MoveView(int index, const kylma::KYLRECT& area) { m_areas[index & 1] = area; }

void CLumboxMgrStandIn::SendExit(int) {}

namespace kylrights {
int CheckPrivilegeEx(int right, int value) { return ::CheckPrivilegeEx(right, value); }

kyl::GUID GetCurrentUserGUID() {
    char text[260] = {};
    kyl::GUID guid{};
    if (::GetCurrentUserGUID(text, sizeof text) < 1 || !kyl::GuidFromString(text, guid)) return {};
    return guid;
}
}  // namespace kylrights
