// The device operation menus of a door in alarm, with the operation right and without it; the
// main window with a refused command (and its reason) and a confirmed one beside the tree; the
// question asked before a command that opens a door.
#include <QApplication>
#include <QMenu>
#include <QPainter>

#include "app/ui/KylMgrAssistantDlg.h"
#include "devicetree/DevOpFeedback.h"
#include "devicetree/DeviceOpMenu.h"
#include "platform/Guid.h"
#include "tools/screenshots/MainWindowShots.h"
#include "tools/screenshots/ShotRegistry.h"
#include "uikit/FeedbackStrip.h"
#include "uikit/MsgDlg.h"
#include "uikit/QNMenu.h"
#include "uikit/QNMenuStyle.h"
#include "uikit/Skin.h"
#include "uikit/SkinColors.h"

namespace {

// The door that both operation menus are built for, so the two images differ only in the operation
// right. Kind 3 is a door here, as in the lookup used for the question below.
TREENODEDETAIL AlarmDoor() {
    TREENODEDETAIL d;
    d.info.kind = 3;
    d.info.deviceId = 1;
    d.info.subId = 1;
    d.text = "Main entrance  [Card]";
    d.unitText = "Controller 1  [Connected]";
    d.flags.alarm = true;
    d.flags.forcedOpen = true;
    d.hasHost = true;
    d.hostName = "Head office";
    d.hostAddress = "127.0.0.1";
    return d;
}

// Falls back to the key itself, so a text missing from the language shows up in the image instead
// of leaving a blank menu line.
std::string Text(const std::string& key) {
    const std::string text = DeviceOpLanguageText(key);
    return text.empty() ? key : text;
}

// Fills a menu from the plan, opens it, photographs it and closes it again. The returned image has
// its own pixels and outlives the menu, which is local.
QImage MenuOf(SHOTCONTEXT& ctx, const DEVOPMENU& plan) {
    CQNMenu menu;
    menu.CreatePopupMenu();
    // Reads the CMenu colours, with defaults to fall back on. File names are appended to
    // styleFolder directly, so it must end in a slash.
    const auto colors =
        kyl::ReadSkinColorGroup(ctx.styleFolder + "Skin.ini", "CMenu", kyl::kMenuColorDefaults);
    menu.SetColors(colors[0], colors[1], colors[2], colors[3], colors[4]);
    menu.SetImages(ctx.styleFolder + "MenuCheck.png", ctx.styleFolder + "MenuRArrow.png");
    // An item with id 0 is a separator and gets neither its own flags nor a text.
    for (const DEVOPMENUITEM& item : plan.items)
        menu.AppendMenu(item.id ? item.flags : kyl::MF_SEPARATOR, item.id, item.id ? Text(item.key) : "");
    // Uses the third menu colour, the same one given to SetColors, and is set before the popup
    // opens.
    kyl::FixMenuBackground(kyl::ColorFromRef(colors[2]));
    QMenu* m = menu.GetMenuHandle();
    m->popup(QPoint(200, 100));
    // Makes the first item active so the highlight can be seen. value(0) yields null for an empty
    // menu, where indexing would be out of range.
    m->setActiveAction(m->actions().value(0));
    // popup() returns at once, unlike exec(), so the events must be run here for the menu to be
    // laid out before it is grabbed.
    QApplication::processEvents();
    const QImage image = m->grab().toImage();
    m->close();
    return image;
}

}  // namespace

KYL_SHOTS(DeviceOperations) {
    const TREENODEDETAIL door = AlarmDoor();
    ctx.Save("devop-door-menu", "Door in alarm: operation menu with the operation right",
             MenuOf(ctx, BuildDeviceOpMenu(door, true)));
    ctx.Save("devop-door-menu-no-right", "Door in alarm: without the operation right (commands greyed)",
             MenuOf(ctx, BuildDeviceOpMenu(door, false)));

    // The question before a command that opens, as the operator sees it with the setting on.
    {
        // Stands in for the device tree: it knows a name for kind 3 only and ignores the ids, so
        // the empty host in the request below does not matter.
        const auto tree = [](int kind, int, int) -> std::string {
            return kind == 3 ? "Main entrance  [Card]" : "";
        };
        CMsgDlg dlg(QString::fromStdString(DevOpConfirmQuestion("Head office", {6, 1, 1, 10, 0, {}}, tree,
                                                                &DeviceOpLanguageText)),
                    kyl::MB_YESNO | kyl::MB_ICONQUESTION | kyl::MB_DEFBUTTON2);
        // A dialog that could not be set up counts as a failure and is not shown; the main window
        // images are still taken.
        if (dlg.SetupFailed()) {
            ++ctx.failures;
        } else {
            dlg.show();
            // Qt gives a widget the keyboard focus only in an active window, so the dialog is
            // shown and activated before setFocus, or the focus mark could be missing from the
            // image.
            dlg.activateWindow();
            dlg.Button(dlg.Layout().focus)->setFocus();
            ctx.Save("devop-confirm-dialog",
                     "ConfirmOpen=1: the question before a door is unlocked (No focused)", dlg);
        }
    }

    // How commands ended, beside the tree of the running window: a refusal with the server's
    // reason, then a confirmation that fades.
    ShootMainWindow(
        ctx, "devop-main-window", "Main window before the operations", false,
        [&ctx](CKylMgrAssistantDlg& dlg) {
            // The host whose devices the notices name. It must be in the main window's tree for
            // the lookup to find the door texts.
            kyl::GUID host;
            kyl::GuidFromString("6FA459EA-EE8A-3CA4-894E-DB77E1603550", host);
            CHostTreeModel& model = dlg.HostList()->Model();
            // Holds the model by reference and the host by value, so it may be used only while the
            // window of this callback exists.
            const auto tree = [&model, host](int kind, int dev, int sub) {
                return model.DeviceText(host, kind, dev, sub);
            };
            KYLDEVOPRESULT refused;
            refused.kind = KYLDEVOPRESULT::Kind::refused;
            refused.errcode = 21;
            refused.errmsg = "Operation refused";
            // Differs from the unlock request below in the third and fourth values: another door
            // and another command.
            const DEVOPREQUEST lockDown{6, 1, 1, 11, 0, host};
            dlg.OpFeedback()->AddFailure(
                QString::fromStdString(DescribeDevOpResult("Head office", "127.0.0.1", lockDown, refused,
                                                           tree, &DeviceOpLanguageText, {})
                                           .notice));
            // Lets the strip lay out the new notice before the window is photographed.
            QApplication::processEvents();
            ctx.Save("devop-refused-beside-tree",
                     "A refused door command with the server's reason, "
                     "beside the tree",
                     dlg);
            KYLDEVOPRESULT accepted;
            accepted.kind = KYLDEVOPRESULT::Kind::accepted;
            // The failure is not cleared first, so the second image shows both notices together.
            const DEVOPREQUEST unlock{6, 1, 2, 10, 0, host};
            dlg.OpFeedback()->AddConfirmation(
                QString::fromStdString(DescribeDevOpResult("Head office", "127.0.0.1", unlock, accepted, tree,
                                                           &DeviceOpLanguageText, {})
                                           .notice));
            QApplication::processEvents();
            // Saved straight after the events have run, because the confirmation fades on its own
            // while the refusal stays.
            ctx.Save("devop-confirmed-beside-tree",
                     "A door opened: its confirmation below the refusal (it fades after 4 s)", dlg);
        });
}
