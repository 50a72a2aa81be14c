#pragma once
// The main window with three simulated servers, every host up, saved as name + ".png" (and
// name + "-panel-hidden.png" with the tree panel hidden); inspect runs on the shown window
// before it closes.
#include <QString>
#include <functional>

#include "tools/screenshots/ShotRegistry.h"

class CKylMgrAssistantDlg;

bool ShootMainWindow(SHOTCONTEXT& ctx, const QString& name, const QString& caption, bool panelHidden,
                     const std::function<void(CKylMgrAssistantDlg&)>& inspect);
