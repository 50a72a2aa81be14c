// The UI kit's controls and windows in every state.
#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "tools/screenshots/ShotRegistry.h"
#include "uikit/2ModeBmpBtn.h"
#include "uikit/BmpBtn.h"
#include "uikit/ColorBtn.h"
#include "uikit/ColorEdit.h"
#include "uikit/CustomObjects.h"
#include "uikit/GifImage.h"
#include "uikit/HyperLink.h"
#include "uikit/LoadingMsgDlg.h"
#include "uikit/LogList.h"
#include "uikit/MsgDlg.h"
#include "uikit/QNMenu.h"
#include "uikit/QNToolTip.h"
#include "uikit/Skin.h"
#include "uikit/TARNBaseDialog.h"

namespace {

// A plain host in the skin's dialog background so each control is seen where it lives.
struct Host : QWidget {
    // The palette's Window colour is painted behind the children because autoFillBackground is on.
    // In the shots below the host is declared before its controls, so the controls are destroyed
    // first and the host never deletes an object that lives on the stack.
    explicit Host(QSize size) {
        resize(size);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kyl::ColorFromRef(kyl::GetSkinColor("Dlg2_Bkgnd")));
        setPalette(pal);
    }
};

// The event is sent straight to the widget, so the hot look does not depend on where the real
// pointer is, and the widget has handled it when the call returns.
void Hover(QWidget* w) {
    QEnterEvent e(QPointF(3, 3), QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(w, &e);
}

// No release follows, so the control is still held down when the picture is taken.
void Press(QWidget* w) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Sends the event directly because real focus also depends on the window being active, which a
// screenshot run cannot count on.
void Focus(QWidget* w) {
    QFocusEvent e(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(w, &e);
}

enum class State { normal, hot, pressed, focused, disabled };
// The names become part of the file names and captions, so changing one renames the pictures.
const std::pair<State, const char*> kStates[] = {{State::normal, "normal"},
                                                 {State::hot, "hot"},
                                                 {State::pressed, "pressed"},
                                                 {State::focused, "focused"},
                                                 {State::disabled, "disabled"}};

// Call this after the host is shown: the pending events are processed first so that the automatic
// focus arrives before it is cleared, not after. The normal state needs nothing more and takes the
// default branch.
void Apply(QWidget* w, State s) {
    // Showing the host gives the first control the focus; only the focused state keeps it.
    QApplication::processEvents();
    if (s != State::focused) w->clearFocus();
    switch (s) {
        case State::hot: Hover(w); break;
        case State::pressed: Press(w); break;
        case State::focused: Focus(w); break;
        case State::disabled: w->setEnabled(false); break;
        default: break;
    }
}

}  // namespace

// Each state gets a new host and a new button, so nothing such as a held press or a disabled flag
// carries over to the next picture.
KYL_SHOTS(Buttons) {
    for (const auto& [state, name] : kStates) {
        Host host(QSize(60, 40));
        CBmpBtn btn(&host);
        btn.setAccessibleName("Close");
        btn.LoadImageFile(ctx.styleFolder + "btn_set_close.bmp");
        // Centres the button using the size it has after the image is loaded. A button 20 pixels
        // wide would start at x = (60 - 20) / 2 = 20.
        btn.move((host.width() - btn.width()) / 2, (host.height() - btn.height()) / 2);
        host.show();
        Apply(&btn, state);
        ctx.Save(QString("bmpbtn-%1").arg(name), QString("CBmpBtn %1").arg(name), host);
    }
    {
        Host host(QSize(60, 40));
        C2ModeBmpBtn btn(&host);
        const std::string f = ctx.styleFolder + "btn_set_close.bmp";
        // Both modes use the same strip, so the picture shows that the alternate one is drawn
        // after the swap, not a different image.
        btn.LoadImageFiles(f, f);
        btn.SwapImages();
        btn.move(22, 12);
        // The host is not shown here because Save shows a hidden widget itself.
        ctx.Save("2modebmpbtn-alternate", "C2ModeBmpBtn alternate strip", host);
    }
    for (const auto& [state, name] : kStates) {
        Host host(QSize(110, 45));
        CColorBtn btn(&host);
        btn.SetColorSet(CMsgDlg::kButtonColorSet);
        btn.SetCaptions("OK", "");
        btn.setGeometry(12, 10, 85, 25);
        host.show();
        Apply(&btn, state);
        ctx.Save(QString("colorbtn-%1").arg(name), QString("CColorBtn %1").arg(name), host);
    }
}

KYL_SHOTS(SmallControls) {
    for (State s : {State::normal, State::focused, State::disabled}) {
        Host host(QSize(220, 70));
        CColorEdit edit(&host);
        edit.setGeometry(10, 10, 200, 50);
        edit.setPlainText("Read-only message text\nsecond line");
        edit.SetBackgroundColor(0xFFFFFF);
        edit.SetFrameColors(0xC06020, 0xA0A0A0, 0xD0D0D0);
        host.show();
        Apply(&edit, s);
        // The last name stands for whatever state is left over, so a state added to the loop's
        // list needs its own branch here.
        const char* n = s == State::normal ? "normal" : s == State::focused ? "focused" : "disabled";
        ctx.Save(QString("coloredit-%1").arg(n), QString("CColorEdit %1").arg(n), host);
    }
    for (State s : {State::normal, State::hot, State::focused}) {
        Host host(QSize(200, 30));
        CHyperLink link(&host);
        link.setText("Snapshot of the log");
        // The address belongs to a range reserved for documentation, and the link is only drawn,
        // never clicked.
        link.SetLinkAddress("http://192.0.2.1/KylWeb/bin/GetImage.srf");
        link.setGeometry(10, 5, 180, 20);
        host.show();
        Apply(&link, s);
        const char* n = s == State::normal ? "normal" : s == State::hot ? "hot" : "focused";
        ctx.Save(QString("hyperlink-%1").arg(n), QString("CHyperLink %1").arg(n), host);
    }
    {
        Host host(QSize(120, 80));
        CLoadingMsgDlg loading;
        loading.Create(&host, QRect(0, 0, 10, 10), ctx.styleFolder);
        host.show();
        loading.show();
        ctx.Save("loading", QString("CLoadingMsgDlg (%1 frames)").arg(loading.Gif()->FrameCount()), host);
        // Every frame side by side, as the animation shows them one after the other.
        QImageReader reader(QString::fromStdString(ctx.styleFolder + "Loader.gif"));
        // Reading stops at the first frame that fails or at 64 frames, which bounds the loop for
        // any animation.
        std::vector<QImage> frames;
        QImage frame;
        while (frames.size() < 64 && reader.read(&frame)) frames.push_back(frame);
        // The first frame sets the cell size for the whole strip. Twelve frames of 32 by 32 give a
        // strip of 384 by 32, with frame 3 at x = 96. With no frames the size falls back to 1 by
        // 1, because a zero width or height would make a null image that cannot be painted on.
        const int fw = frames.empty() ? 1 : frames.front().width();
        const int fh = frames.empty() ? 1 : frames.front().height();
        QImage strip(std::max(1, fw * static_cast<int>(frames.size())), fh, QImage::Format_ARGB32);
        strip.fill(Qt::transparent);
        QPainter p(&strip);
        for (size_t i = 0; i < frames.size(); ++i) p.drawImage(static_cast<int>(i) * fw, 0, frames[i]);
        // The painter is ended before the image is saved and copied into the results.
        p.end();
        ctx.Save("gifimage-frames", "CGifImage frames", strip);
    }
    {
        Host host(QSize(300, 200));
        CLogList zone;
        // The zone gets its list window from this callback. The list is made a child of the zone,
        // so Qt deletes it along with the zone.
        zone.Create(&host, 1, [](CLogList* z, int) {
            auto* list = new QWidget(z);
            list->setAutoFillBackground(true);
            return list;
        });
        zone.setGeometry(0, 0, 300, 200);
        ctx.Save("loglist", "CLogList zone with a list window", host);
    }
}

KYL_SHOTS(Dialogs) {
    {
        CTARNBaseDialog dlg;
        dlg.resize(320, 140);
        dlg.SetBackgroundColor(kyl::GetSkinColor("Dlg1_Bkgnd"));
        dlg.SetTitleColors(kyl::GetSkinColor("Dlg1_TitleBkgnd"), kyl::GetSkinColor("Dlg_Text"), false);
        dlg.SetTitleHeight(32);
        dlg.SetTitleMargin(12);
        dlg.SetTitleText("KylMgrAssistant");
        dlg.SetTitleFont(dlg.font());
        dlg.SetBorder(true, kyl::GetSkinColor("Dlg1_Border"));
        ctx.Save("tarnbasedialog", "CTARNBaseDialog band and frame", dlg);
    }
    // The flags follow the Windows message box layout: the lowest hex digit selects the buttons,
    // the next one the icon, and the third the default button. So 0x33 is 0x30 (exclamation) plus
    // 3 (Yes, No, Cancel), and 0x124 is 0x100 (second button is the default) plus 0x20 (question)
    // plus 4 (Yes, No).
    const struct {
        uint32_t flags;
        const char* name;
        const char* caption;
    } dialogs[] = {
        {0x10, "stop-ok", "MB_ICONHAND, MB_OK"},
        {0x21, "question-okcancel", "MB_ICONQUESTION, MB_OKCANCEL"},
        {0x33, "exclamation-yesnocancel", "MB_ICONEXCLAMATION, MB_YESNOCANCEL"},
        {0x44, "information-yesno", "MB_ICONASTERISK, MB_YESNO"},
        {0x124, "question-yesno-defbutton2", "MB_YESNO, MB_DEFBUTTON2"},
    };
    for (const auto& d : dialogs) {
        CMsgDlg dlg("Unable to connect to the server 192.0.2.1.\nCheck the address and try again.", d.flags,
                    "KylMgrAssistant");
        // A dialog that could not be set up counts as one failure, and the loop goes on with the
        // next.
        if (dlg.SetupFailed()) {
            ++ctx.failures;
            continue;
        }
        dlg.show();
        dlg.activateWindow();
        // Gives the focus to the button that the dialog's own layout names, so the picture for the
        // second default button differs from the others in where the focus is.
        dlg.Button(dlg.Layout().focus)->setFocus();
        ctx.Save(QString("msgdlg-%1").arg(d.name), QString("CMsgDlg %1").arg(d.caption), dlg);
    }
    {
        CMsgDlg dlg("رسالة من اليمين إلى اليسار", 0x23, "KylMgrAssistant");
        // The direction is set before the dialog is shown, so it first appears already mirrored.
        dlg.SetRightToLeft(true);
        dlg.show();
        ctx.Save("msgdlg-rtl", "CMsgDlg right-to-left, Yes/No/Cancel", dlg);
    }
    {
        CMsgDlg dlg("The close button is disabled with Yes and No.", 0x24, "KylMgrAssistant");
        dlg.show();
        // Hover comes after show, when the button is on screen and can take the hot state.
        Hover(dlg.Button(kyl::MsgDlgResult::no));
        ctx.Save("msgdlg-hot-no", "CMsgDlg with No hot", dlg);
    }
}

namespace {

// popup() returns at once, where exec() would wait for a choice, so the open menu can be grabbed
// here. The menu is left open, and the caller has to hide it. Without an active action no item is
// set as hot.
QImage ShowMenu(QMenu* menu, QPoint at, QAction* active) {
    menu->popup(at);
    if (active) menu->setActiveAction(active);
    QApplication::processEvents();
    return menu->grab().toImage();
}

// Builds one menu with a sub-menu and takes three pictures of it: an item hot, a greyed item hot,
// and the sub-menu open. The rtl flag changes the layout direction, the arrow image and the suffix
// of the names, so the second run does not overwrite the first.
void MenuShots(SHOTCONTEXT& ctx, bool rtl) {
    CQNMenu menu;
    menu.CreatePopupMenu();
    const auto colors =
        kyl::ReadSkinColorGroup(ctx.styleFolder + "Skin.ini", "CMenu", kyl::kMenuColorDefaults);
    menu.SetColors(colors[0], colors[1], colors[2], colors[3], colors[4]);
    // The arrow points to the side on which the sub-menu opens, which is the left in a
    // right-to-left menu.
    menu.SetImages(ctx.styleFolder + "MenuCheck.png",
                   ctx.styleFolder + (rtl ? "MenuLArrow.png" : "MenuRArrow.png"));
    menu.AppendMenu(kyl::MF_STRING, 1, "Open door\tCtrl+O");
    menu.AppendMenu(kyl::MF_CHECKED, 2, "Normally open");
    menu.AppendMenu(kyl::MF_STRING, 3, "Lock door");
    menu.AppendMenu(kyl::MF_SEPARATOR, 0, "");
    menu.AppendMenu(kyl::MF_GRAYED, 4, "Reset alarm (no right)");
    CQNCustomMenu* sub = menu.AppendSubMenu("Mode");
    sub->AppendMenu(kyl::MF_CHECKED, 10, "Card only");
    sub->AppendMenu(kyl::MF_STRING, 11, "Card and PIN");
    sub->AppendMenu(kyl::MF_GRAYED, 12, "Free access");
    QMenu* m = menu.GetMenuHandle();
    QMenu* s = sub->GetMenuHandle();
    m->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // The sub-menu is a separate QMenu here, so it is given the parent's direction explicitly.
    s->setLayoutDirection(m->layoutDirection());
    kyl::FixMenuBackground(kyl::ColorFromRef(colors[2]));
    const QString suffix = rtl ? "-rtl" : "";
    const QString capSuffix = rtl ? " right-to-left" : "";
    // The indexes below count the entries in the order they were appended, the separator included:
    // 0 is "Open door", 3 the separator, 4 the greyed "Reset alarm" and 5 "Mode". Adding or moving
    // an entry above shifts them.
    QList<QAction*> actions = m->actions();
    ctx.Save("menu-highlight" + suffix, "CQNMenu: hot item, check, separator, greyed" + capSuffix,
             ShowMenu(m, QPoint(200, 100), actions[0]));
    ctx.Save("menu-greyed-hot" + suffix, "CQNMenu: greyed item hot (no highlight)" + capSuffix,
             ShowMenu(m, QPoint(200, 100), actions[4]));
    // Parent with its sub-menu open beside it.
    const QImage parent = ShowMenu(m, QPoint(200, 100), actions[5]);
    // Each menu is a window of its own, so a grab of the parent does not contain the child. It is
    // grabbed separately, with "Card and PIN" active, and the two are joined below.
    const QImage child = ShowMenu(s, QPoint(0, 0), s->actions()[1]);
    // The menus overlap by 4 pixels, and the extra 100 pixels leave room for the child to start
    // lower down. With a parent of 180 by 140 and a child of 120 by 70 the image is 296 by 170.
    QImage both(parent.width() + child.width() - 4, std::max(parent.height(), child.height() + 100),
                QImage::Format_ARGB32);
    both.fill(Qt::transparent);
    QPainter p(&both);
    // The top of the "Mode" row, so that the child starts level with the item that opens it.
    const int subY = m->actionGeometry(actions[5]).top();
    // In the mirrored case the child is on the left. With the widths above the parent starts at x
    // = 116 and ends at 296; otherwise the parent starts at 0 and the child at 176. The child is
    // drawn last, so it covers the overlap.
    if (rtl) {
        p.drawImage(child.width() - 4, 0, parent);
        p.drawImage(0, subY, child);
    } else {
        p.drawImage(0, 0, parent);
        p.drawImage(parent.width() - 4, subY, child);
    }
    p.end();
    ctx.Save("menu-submenu" + suffix, "CQNMenu with sub-menu open" + capSuffix, both);
    // The child is closed before its parent, and both before the menu object is destroyed on
    // return.
    s->hide();
    m->hide();
}

}  // namespace

KYL_SHOTS(Menus) {
    MenuShots(ctx, false);
    MenuShots(ctx, true);
}

KYL_SHOTS(ToolTips) {
    // Serves only as the owner of the tips and is never shown.
    QWidget owner;
    const auto colors =
        kyl::ReadSkinColorGroup(ctx.styleFolder + "Skin.ini", "ToolTip", kyl::kToolTipColorDefaults);
    // The left-edge case starts from the screen's own left coordinate, which need not be 0 on a
    // desktop with several screens.
    const QRect screen = QApplication::primaryScreen()->geometry();
    const struct {
        const char* name;
        const char* caption;
        QRect tool;
        int position;
        bool rtl;
        const char* text;
    } tips[] = {
        {"below", "CQNToolTip below, tail up", QRect(400, 300, 60, 20), 0, false, "Door 1 (Main entrance)"},
        {"above", "CQNToolTip above, tail down", QRect(400, 300, 60, 20), 1, false, "Controller online"},
        {"left-edge", "CQNToolTip at the left edge", QRect(screen.left(), 300, 40, 20), 0, false,
         "Left-aligned tail"},
        {"rtl", "CQNToolTip right-to-left", QRect(400, 300, 60, 20), 0, true, "باب ١ المدخل الرئيسي"},
    };
    // A new tip is made for each row, so colours, direction and placement are set afresh. ShowAt
    // has to come before the grab, since it receives the text and the position. The picture goes
    // to Save as an image, so the overload that shows a widget is not involved.
    for (const auto& t : tips) {
        CQNToolTip tip;
        tip.Create(&owner);
        tip.SetColors(colors[0], colors[1], colors[2]);
        tip.SetRTL(t.rtl);
        tip.ShowAt(t.tool, t.text, t.position);
        ctx.Save(QString("tooltip-%1").arg(t.name), t.caption, tip.grab().toImage());
        tip.Hide();
    }
}
