// The main window with its device tree panel dragged wider by the strip at its edge, so long
// site and door names fit.
#include <QApplication>
#include <QMouseEvent>

#include "app/ui/KylMgrAssistantDlg.h"
#include "devicetree/ui/HostList.h"
#include "tools/screenshots/MainWindowShots.h"

namespace {

// The local position is worked out from the global one at each call, so it stays right if the
// widget has moved since the last event. sendEvent delivers before returning, which lets the event
// live on the stack.
void Send(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
    const QPointF local = w->mapFromGlobal(global);
    QMouseEvent e(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

KYL_SHOTS(MainWindowWideTree) {
    ShootMainWindow(ctx, "main-window-tree-before", "Main window before its tree panel is dragged wider",
                    false, [&](CKylMgrAssistantDlg& dlg) {
                        // Looked up by object name; if the name changes, the group counts a
                        // failure and saves no wide picture.
                        auto* grip = dlg.findChild<QWidget*>("TreeWidthGrip");
                        if (!grip) {
                            ++ctx.failures;
                            return;
                        }
                        const QPoint start = grip->mapToGlobal(QPoint(4, grip->height() / 3));
                        Send(grip, QEvent::MouseButtonPress, start, Qt::LeftButton);
                        Send(grip, QEvent::MouseMove, start + QPoint(60, 0), Qt::LeftButton);
                        // Offsets count from the press point, not from the last move: 60 pixels
                        // midway, 120 in all at release, with no button held any more.
                        Send(grip, QEvent::MouseButtonRelease, start + QPoint(120, 0), Qt::NoButton);
                        QApplication::processEvents();
                        ctx.Save(
                            "main-window-wide-tree",
                            QStringLiteral("Main window, tree panel dragged %1 pixels wide (kept per desk)")
                                .arg(dlg.HostList()->width()),
                            dlg);
                    });
}
