#pragma once
// What the message dialog shows for a set of message-box flags: icon, buttons and their places,
// focus, and what Escape and the close button do. Plain values so the table is tested directly.
#include <cstdint>
#include <vector>

namespace kyl {

// Message-box flag values the dialog understands (the familiar system values).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_USERICON = 0x80;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// Result codes; the values are the dialog's results.
enum class MsgDlgResult : int { none = 0, failed = -1, ok = 1, cancel = 2, yes = 6, no = 7 };

enum class MsgDlgIcon { none, stop, question, information, custom, exclamation };

struct MSGDLGBUTTON {
    MsgDlgResult id = MsgDlgResult::none;
    int x = 0;  // left edge in pixels; every button is 85 x 25 at y 123
};

struct MSGDLGLAYOUT {
    MsgDlgIcon icon = MsgDlgIcon::exclamation;
    std::vector<MSGDLGBUTTON> buttons;  // left to right
    MsgDlgResult focus = MsgDlgResult::ok;
    bool closeEnabled = true;
    MsgDlgResult closeResult = MsgDlgResult::none;   // none: the close button does nothing
    MsgDlgResult escapeResult = MsgDlgResult::none;  // none: Escape is swallowed
    bool foreground = false;
    bool topmost = false;  // only when foreground is not asked for
};

constexpr int kMsgDlgWidth = 339;
constexpr int kMsgDlgHeight = 160;
constexpr int kMsgDlgButtonWidth = 85;
constexpr int kMsgDlgButtonHeight = 25;
constexpr int kMsgDlgButtonTop = 123;

MSGDLGLAYOUT MsgDlgLayoutForFlags(uint32_t flags);

}  // namespace kyl
