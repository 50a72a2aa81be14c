// The device operation menus of a door in alarm, with the operation right and without it, and
// the notice of an operation the server refused, inside a window of the main window's colours.
#include <QApplication>
#include <QMenu>
#include <QPainter>

#include "devicetree/DeviceOpMenu.h"
#include "tools/screenshots/ShotRegistry.h"
#include "uikit/NoticeBar.h"
#include "uikit/QNMenu.h"
#include "uikit/QNMenuStyle.h"
#include "uikit/Skin.h"
#include "uikit/SkinColors.h"

namespace {

// Both menu shots are built from this one hand-filled record, so the operation right is the only
// thing that differs between them. No host list or simulator is needed.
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

// An empty answer from the language lookup is replaced by the key itself, so a missing text shows
// up in the shot by its key instead of as a blank row.
std::string Text(const std::string& key) {
    const std::string text = DeviceOpLanguageText(key);
    return text.empty() ? key : text;
}

// Builds a real menu from the plan, pops it up without blocking, grabs it and closes it. The image
// is returned because the menu itself is a local that ends with this call.
QImage MenuOf(SHOTCONTEXT& ctx, const DEVOPMENU& plan) {
    CQNMenu menu;
    menu.CreatePopupMenu();
    const auto colors =
        kyl::ReadSkinColorGroup(ctx.styleFolder + "Skin.ini", "CMenu", kyl::kMenuColorDefaults);
    menu.SetColors(colors[0], colors[1], colors[2], colors[3], colors[4]);
    menu.SetImages(ctx.styleFolder + "MenuCheck.png", ctx.styleFolder + "MenuRArrow.png");
    // Id 0 marks a separator: such an item gets MF_SEPARATOR in place of its own flags, and an
    // empty text.
    for (const DEVOPMENUITEM& item : plan.items)
        menu.AppendMenu(item.id ? item.flags : kyl::MF_SEPARATOR, item.id, item.id ? Text(item.key) : "");
    kyl::FixMenuBackground(kyl::ColorFromRef(colors[2]));
    QMenu* m = menu.GetMenuHandle();
    // popup() returns at once, where exec() would wait for the user and the grab below would not
    // be reached.
    m->popup(QPoint(200, 100));
    // Highlights the first item so the shot shows the active colours. value(0) gives null on an
    // empty menu instead of reading out of range.
    m->setActiveAction(m->actions().value(0));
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

    // The notice as the main window shows it over its view zone.
    QWidget window;
    window.resize(760, 260);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    const kyl::COLORREF32 zone = kyl::GetSkinColor("Dlg1_ViewZone1");
    // A skin without this colour yields kNoColor, which must not reach ColorFromRef as if it were
    // a colour; white is used instead.
    pal.setColor(QPalette::Window, zone == kyl::kNoColor ? QColor(Qt::white) : kyl::ColorFromRef(zone));
    window.setPalette(pal);
    CNoticeBar notice(&window);
    notice.PlaceIn(window.rect());
    DEVOPREQUEST unlock{6, 1, 1, 10, 0, {}};
    DEVOPREQUEST trigger{8, 2, 3, 1, 1, {}};
    // Stands in for the loaded tree: it names a device by kind alone and ignores both ids. Kind 3
    // gives the door, 205 the siren, and other kinds an empty text.
    const auto tree = [](int kind, int, int) -> std::string {
        return kind == 3 ? "Main entrance  [Card]" : kind == 205 ? "Siren" : "";
    };
    for (const DEVOPREQUEST& r : {unlock, trigger})
        notice.AddNotice(QString::fromStdString(
            DescribeDevOpFailure("Head office", "127.0.0.1", r, tree, &DeviceOpLanguageText, {}).notice));
    ctx.Save("devop-failed-notice", "Operations the server refused: the notice over the view zone", window);
}
