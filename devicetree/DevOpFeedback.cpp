/*
 * Turns the outcome of a door, lane or IO box command into the line the operator reads and, for a
 * failure, the record for the audit. DescribeDevOpResult drives it: NodeOf picks the device from
 * the request's ids, DevOpTargetText joins it with the host, and then DoneText words a success or
 * DevOpReasonText a failure. DevOpConfirmQuestion builds its question from the same target and
 * operation texts. Tree names and translations come in through callbacks, each with a fallback
 * here, and no state is kept between calls.
 */
#include "devicetree/DevOpFeedback.h"

#include <initializer_list>

#include "platform/Profile.h"
#include "webclient/KylWebAction.h"

namespace {

// Node kinds a request can name.
constexpr int kKindController = 1;
constexpr int kKindControllerList = 2;
constexpr int kKindDoor = 3;
constexpr int kKindLpr = 4;
constexpr int kKindLprList = 5;
constexpr int kKindLane = 6;
constexpr int kKindIoBox = 7;
constexpr int kKindOutput = 205;

// Values of value1 in a door operation. The codes 2 to 9 have no constant of their own, because
// DoneText handles them as one range.
constexpr int32_t kDoorStopAlarm = 1;
constexpr int32_t kDoorUnlock = 10;
constexpr int32_t kDoorLockDown = 11;
constexpr int32_t kDoorForceUnlock = 12;
constexpr int32_t kDoorForceLock = 13;
constexpr int32_t kDoorClearForce = 14;
// The same number as kDoorStopAlarm: value1 has a meaning only together with the request's action,
// so test the action first.
constexpr int32_t kLaneUnlock = 1;
constexpr int32_t kIoKindOutput = 1;

// The server's error codes that have a text of their own. 1 is what a reply without a code
// reads as, so it says no more than that the server failed the command.
constexpr int32_t kErrGeneric = 1;
constexpr int32_t kErrUnknownAction = 2;
constexpr int32_t kErrBadModule = 3;
constexpr int32_t kErrInvalidToken = 10;
constexpr int32_t kErrInvalidClient = 11;
constexpr int32_t kErrUnknownDevice = 20;
constexpr int32_t kErrOperationRefused = 21;

// The transport's time-out (the others are failures to reach the server at all).
constexpr int32_t kTransportTimeout = 2;

// The server's own words are outside input shown to the operator: one line, no control
// characters, and short enough that a flood of text cannot push the notice off the panel.
constexpr size_t kMaxServerTextBytes = 160;

// Falls back both when no text callback is set and when the callback has nothing for the key, so a
// missing translation still gives a readable line.
std::string TextOr(const KYLTEXTFN& text, const char* key, const char* fallback) {
    std::string t = text ? text(key) : std::string();
    return t.empty() ? std::string(fallback) : t;
}

// printf-style %s and %d of a language text filled in order; %% is a percent sign.
std::string Fill(const std::string& format, std::initializer_list<std::string> values) {
    // One pass over the format only: a value is copied in without being scanned, so a percent sign
    // in a host name or a server message stays as it is. Values go in strictly by position, so a
    // translation must keep the order of the English text.
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Both letters take the next string as it stands; numbers arrive already converted.
            // Once the values run out, a further placeholder is copied literally rather than read
            // past the end.
            if ((c == 's' || c == 'd') && next != values.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// A run of control characters becomes one space and leading ones vanish, so "a\r\n\tb" gives "a b"
// and a text made only of them gives "", which callers treat as no words from the server.
std::string CleanServerText(const std::string& in) {
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x20 || c == 0x7F) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += char(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > kMaxServerTextBytes) {
        // The limit counts bytes, before the ellipsis is added. If a three-byte character starts
        // at offset 159, byte 160 is a continuation byte, so the cut steps back to 159 and the
        // whole character is dropped.
        size_t cut = kMaxServerTextBytes;
        // Never in the middle of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + "\xE2\x80\xA6";
    }
    return out;
}

// A tree text without the state the tree shows in brackets behind the name.
std::string NameOnly(const std::string& treeText) {
    // Searches from the end, so brackets earlier in the name survive: "Gate  [A]  [open]" becomes
    // "Gate  [A]". A text that is nothing but a bracketed state is returned whole, as cutting it
    // would leave no name.
    const size_t open = treeText.rfind("  [");
    if (open != std::string::npos && open > 0 && !treeText.empty() && treeText.back() == ']')
        return treeText.substr(0, open);
    return treeText;
}

// The node a request names: the point, door or lane; else its unit; else the list.
struct NAMEDNODE {
    // Stays 0 for an action that NodeOf does not handle; callers test it before they use the key,
    // which is then null.
    int kind = 0;
    int subId = -1;
    const char* key = nullptr;  // the fallback name's language key ("Door %d")
    const char* fallback = "";
    int number = -1;
    const char* auditPrefix = "";  // the audit's own fallback name ("Door_%d")
};

// A sub id counts only with a unit id, so devId -1 with subDevId 2 still names the list. With
// devId 3 and subDevId 2 a door operation gives the door kind and number 2; with subDevId -1 it
// gives the controller and number 3.
NAMEDNODE NodeOf(const DEVOPREQUEST& r) {
    const bool unit = r.devId >= 0;
    const bool point = unit && r.subDevId >= 0;
    switch (r.action) {
        case KYLWEBACT_ID_DOOROPERATION:
            if (point) return {kKindDoor, r.subDevId, "IDS_DOOR_NAME", "Door %d", r.subDevId, "Door_"};
            if (unit)
                return {kKindController, -1, "IDS_CONTROLLER_NAME", "Controller %d", r.devId, "Controller_"};
            return {kKindControllerList, -1, "IDS_CONTROLLERLIST", "Controllers", -1};
        case KYLWEBACT_ID_LANEOPERATION:
            if (point) return {kKindLane, r.subDevId, "IDS_LANE_NAME", "Lane %d", r.subDevId, "Lane_"};
            if (unit) return {kKindLpr, -1, "IDS_LPR_NAME", "LPR %d", r.devId, "LPR_"};
            return {kKindLprList, -1, "IDS_LPRLIST", "LPR Units", -1};
        case KYLWEBACT_ID_IOBOXIOOPERATION:
            // Only an output is named as a point; any other IO request names its box, even when it
            // carries a sub id.
            if (r.value1 == kIoKindOutput && point)
                return {kKindOutput, r.subDevId, "IDS_OUTPUT_NAME", "Output %d", r.subDevId, "Output_"};
            return {kKindIoBox, -1, "IDS_IOBOX_NAME", "IOBox %d", r.devId, "IOBox_"};
        default: return {};
    }
}

std::string DeviceName(const DEVOPREQUEST& request, const DEVOPTREETEXTFN& treeText, const KYLTEXTFN& text) {
    const NAMEDNODE node = NodeOf(request);
    // Leaves before the null key of an unhandled action could reach the text look-up.
    if (!node.kind) return "-";
    std::string name = treeText ? NameOnly(treeText(node.kind, request.devId, node.subId)) : std::string();
    if (name.empty()) {
        const std::string format = TextOr(text, node.key, node.fallback);
        // List names carry number -1 and have no placeholder, so they are used unfilled.
        name = node.number >= 0 ? Fill(format, {std::to_string(node.number)}) : format;
    }
    return name;
}

// The audit names a device as the operation menus' entries do: its whole tree text, else
// "Door_%d" and its siblings.
std::string AuditDeviceText(const DEVOPREQUEST& request, const DEVOPTREETEXTFN& treeText) {
    const NAMEDNODE node = NodeOf(request);
    std::string device =
        node.kind && treeText ? treeText(node.kind, request.devId, node.subId) : std::string();
    // Unlike DeviceName, this uses no translation, so the fallback reads the same in every
    // language. A list has no number and ends as "-" when the tree gives no text.
    if (device.empty() && node.number >= 0) device = node.auditPrefix + std::to_string(node.number);
    return device.empty() ? "-" : device;
}

// An operation without a language key still shows as its action number after "#"; one whose key
// has no translation shows the key itself.
std::string OperationText(const DEVOPREQUEST& r, const KYLTEXTFN& text) {
    const std::string key = DeviceOpKey(r.action, r.value1, r.value2);
    if (key.empty()) return "#" + std::to_string(r.action);
    return TextOr(text, key.c_str(), key.c_str());
}

// What the device is now, for a command the server carried out.
std::string DoneText(const DEVOPREQUEST& r, const KYLTEXTFN& text) {
    if (r.action == KYLWEBACT_ID_DOOROPERATION) {
        switch (r.value1) {
            case kDoorUnlock: return TextOr(text, "IDS_KYLMGR_OPDONE_OPENED", "opened");
            case kDoorLockDown: return TextOr(text, "IDS_KYLMGR_OPDONE_LOCKED_DOWN", "locked down");
            case kDoorForceUnlock: return TextOr(text, "IDS_KYLMGR_OPDONE_HELD_OPEN", "held open");
            case kDoorForceLock: return TextOr(text, "IDS_KYLMGR_OPDONE_HELD_LOCKED", "held locked");
            case kDoorClearForce: return TextOr(text, "IDS_KYLMGR_OPDONE_NORMAL", "back to normal");
            case kDoorStopAlarm: return TextOr(text, "IDS_KYLMGR_OPDONE_ALARM_STOPPED", "alarm stopped");
            default:
                // Codes 2 to 9 share one text. Any other unlisted door code leaves the switch and
                // gets the general "accepted" line with the operation's name.
                if (r.value1 >= 2 && r.value1 <= 9)
                    return TextOr(text, "IDS_KYLMGR_OPDONE_CLEARED", "alarm cleared");
                break;
        }
    }
    if (r.action == KYLWEBACT_ID_LANEOPERATION && r.value1 == kLaneUnlock)
        return TextOr(text, "IDS_KYLMGR_OPDONE_OPENED", "opened");
    return Fill(TextOr(text, "IDS_KYLMGR_OPDONE_ACCEPTED", "%s accepted"), {OperationText(r, text)});
}

}  // namespace

std::string DevOpReasonText(const KYLDEVOPRESULT& result, const KYLTEXTFN& text) {
    using Kind = KYLDEVOPRESULT::Kind;
    // No default here, so each kind is listed by name; the return after the switch serves only a
    // value outside them.
    switch (result.kind) {
        case Kind::none:
        case Kind::accepted: return {};
        case Kind::refused: {
            const std::string words = CleanServerText(result.errmsg);
            switch (result.errcode) {
                case kErrOperationRefused:
                    return TextOr(text, "IDS_KYLMGR_OPERR_REFUSED", "the server refused the command");
                case kErrUnknownDevice:
                case kErrUnknownAction:
                case kErrBadModule:
                    return TextOr(text, "IDS_KYLMGR_OPERR_UNKNOWN",
                                  "the server does not know this device or command");
                case kErrInvalidToken:
                case kErrInvalidClient:
                    return TextOr(text, "IDS_KYLMGR_OPERR_SESSION",
                                  "the server ended this desk's session; logging in again");
                // These codes tell the operator nothing, so the server's cleaned words stand alone
                // without a number.
                case 0:
                case kErrGeneric:
                    return words.empty()
                               ? TextOr(text, "IDS_KYLMGR_OPERR_NO_REASON", "the server gave no reason")
                               : words;
                default: {
                    // The number comes first so it is shown even without words: code 42 with
                    // "busy" reads "error 42: busy".
                    std::string line = Fill(TextOr(text, "IDS_KYLMGR_OPERR_CODE", "error %d"),
                                            {std::to_string(result.errcode)});
                    if (!words.empty()) line += ": " + words;
                    return line;
                }
            }
        }
        case Kind::transport:
            // A time-out is kept apart because the command may have reached the server; the other
            // transport results are reported as unreachable.
            if (result.transportResult == kTransportTimeout)
                return TextOr(
                    text, "IDS_KYLMGR_OPERR_TIMEOUT",
                    "no answer from the server in time; the command may still have been carried out");
            return TextOr(text, "IDS_KYLMGR_OPERR_UNREACHABLE", "the server could not be reached");
        case Kind::badReply:
            return TextOr(
                text, "IDS_KYLMGR_OPERR_BAD_REPLY",
                "the server's answer could not be read; the command may still have been carried out");
        case Kind::notSent:
        case Kind::notQueued:
            return TextOr(text, "IDS_KYLMGR_OPERR_NOT_CONNECTED", "not connected to the server");
    }
    return {};
}

bool DevOpOpensDoor(const DEVOPREQUEST& r) {
    // No sub id is required for a door, since an unlock sent to a controller or the whole list
    // opens doors too; the lane test below does require one.
    if (r.action == KYLWEBACT_ID_DOOROPERATION)
        return r.value1 == kDoorUnlock || r.value1 == kDoorForceUnlock;
    if (r.action == KYLWEBACT_ID_LANEOPERATION) return r.value1 == kLaneUnlock && r.subDevId >= 0;
    return false;
}

bool DevOpNeedsConfirmation(const DEVOPREQUEST& request, bool confirmOpenSetting) {
    return confirmOpenSetting && DevOpOpensDoor(request);
}

bool ReadConfirmOpenSetting(const std::string& settingsPath) {
    return kyl::GetPrivateProfileInt("Operations", "ConfirmOpen", 0, settingsPath.c_str()) != 0;
}

std::string DevOpTargetText(const std::string& hostName, const DEVOPREQUEST& request,
                            const DEVOPTREETEXTFN& treeText, const KYLTEXTFN& text) {
    const std::string device = DeviceName(request, treeText, text);
    // A request whose session was already gone knows no server to name.
    if (hostName.empty()) return device;
    return Fill(TextOr(text, "IDS_KYLMGR_OP_TARGET", "%s of %s"), {device, hostName});
}

std::string DevOpConfirmQuestion(const std::string& hostName, const DEVOPREQUEST& request,
                                 const DEVOPTREETEXTFN& treeText, const KYLTEXTFN& text) {
    return Fill(TextOr(text, "IDS_KYLMGR_OP_CONFIRM", "Send \"%s\" to %s?"),
                {OperationText(request, text), DevOpTargetText(hostName, request, treeText, text)});
}

DEVOPFEEDBACK DescribeDevOpResult(const std::string& hostName, const std::string& hostAddress,
                                  const DEVOPREQUEST& request, const KYLDEVOPRESULT& result,
                                  const DEVOPTREETEXTFN& treeText, const KYLTEXTFN& text,
                                  const kyl::GUID& user) {
    DEVOPFEEDBACK out;
    const std::string target = DevOpTargetText(hostName, request, treeText, text);
    if (result.kind == KYLDEVOPRESULT::Kind::accepted) {
        // The record stays unset on success, so callers must check it before reading.
        out.ok = true;
        out.notice = target + ": " + DoneText(request, text);
        return out;
    }
    const std::string operation = OperationText(request, text);
    // The address appears only in failure lines, and the brackets are left out when it is empty.
    const std::string where = hostAddress.empty() ? target : target + " (" + hostAddress + ")";
    out.notice = where + ": " + Fill(TextOr(text, "IDS_KYLMGR_OP_FAILED", "%s failed"), {operation}) +
                 " \xE2\x80\x94 " + DevOpReasonText(result, text);
    // Filled by position, so these values must stay in the order DEVOPRECORD declares its fields.
    // The device text here is the audit's form, state in brackets included, not the name used in
    // the notice.
    out.record = DEVOPRECORD{true,
                             TextOr(text, "IDS_KYLMGR_OP_FAIL_MSG", "Operation Fail!"),
                             hostName,
                             hostAddress,
                             AuditDeviceText(request, treeText),
                             operation,
                             user};
    return out;
}
