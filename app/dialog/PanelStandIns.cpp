#include "app/dialog/PanelStandIns.h"

#include <QPainter>

#include "language/Language.h"
#include "platform/DebugLog.h"
#include "uikit/Skin.h"

bool CPlaybackStandIn::Load(int) { return true; }

bool CLumboxMgrStandIn::Launch(int) { return true; }

void CLumboxMgrStandIn::MoveView(int index, const kylma::KYLRECT& area) { m_areas[index & 1] = area; }

void CLumboxMgrStandIn::SendExit(int) {}

namespace kylrights {
int CheckPrivilegeEx(int, int) { return 1; }
kyl::GUID GetCurrentUserGUID() { return {}; }
}  // namespace kylrights
