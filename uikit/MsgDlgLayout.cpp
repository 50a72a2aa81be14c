/*
 * Translates a flag word into a complete layout without touching any window. The icon, button set,
 * default button and window behaviour come from separate bits, and the button set also decides
 * what Escape and the close button return.
 */
#include "uikit/MsgDlgLayout.h"

namespace kyl {

MSGDLGLAYOUT MsgDlgLayoutForFlags(uint32_t flags) {
    MSGDLGLAYOUT l;
    // The icon bits are compared as one number, since 0x30 contains both 0x10 and 0x20; 0x30
    // itself takes the default branch.
    switch (flags & 0xF0) {
        case MB_ICONHAND: l.icon = MsgDlgIcon::stop; break;
        case MB_ICONQUESTION: l.icon = MsgDlgIcon::question; break;
        case MB_ICONASTERISK: l.icon = MsgDlgIcon::information; break;
        case MB_USERICON: l.icon = MsgDlgIcon::custom; break;
        default: l.icon = MsgDlgIcon::exclamation; break;
    }
    const uint32_t type = flags & 0x0F;
    const bool second = (flags & MB_DEFBUTTON2) != 0;
    switch (type) {
        case MB_OKCANCEL:
            // Buttons are 8 pixels apart: 80 + 85 + 8 = 173.
            l.buttons = {{MsgDlgResult::ok, 80}, {MsgDlgResult::cancel, 173}};
            l.focus = second ? MsgDlgResult::cancel : MsgDlgResult::ok;
            break;
        case MB_YESNO:
            l.buttons = {{MsgDlgResult::yes, 80}, {MsgDlgResult::no, 173}};
            l.focus = second ? MsgDlgResult::no : MsgDlgResult::yes;
            l.closeEnabled = false;
            break;
        case MB_YESNOCANCEL:
            l.buttons = {{MsgDlgResult::yes, 34}, {MsgDlgResult::no, 127}, {MsgDlgResult::cancel, 220}};
            // The second button wins when both default-button bits are set.
            l.focus = second                         ? MsgDlgResult::no
                      : (flags & MB_DEFBUTTON3) != 0 ? MsgDlgResult::cancel
                                                     : MsgDlgResult::yes;
            break;
        default:
            l.buttons = {{MsgDlgResult::ok, 127}};
            l.focus = MsgDlgResult::ok;
            break;
    }
    // For a type outside these four both results stay none, so neither Escape nor the close button
    // ends the dialog.
    if (type == MB_OK) {
        l.closeResult = MsgDlgResult::ok;
        l.escapeResult = MsgDlgResult::ok;
    } else if (type == MB_OKCANCEL || type == MB_YESNOCANCEL) {
        l.closeResult = MsgDlgResult::cancel;
        l.escapeResult = MsgDlgResult::cancel;
    } else if (type == MB_YESNO) {
        l.escapeResult = MsgDlgResult::cancel;
    }
    l.foreground = (flags & MB_SETFOREGROUND) != 0;
    l.topmost = !l.foreground && (flags & MB_TOPMOST) != 0;
    return l;
}

}  // namespace kyl
