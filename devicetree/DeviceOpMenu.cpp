#include "devicetree/DeviceOpMenu.h"

#include <algorithm>

#include "language/Language.h"
#include "session/HostInfo.h"
#include "webclient/KylWebAction.h"

namespace {

// Node kinds that have a menu.
constexpr int kKindController = 1;
// The two list kinds stand for all units of their type on the host; their requests carry -1 as
// device and sub-device.
constexpr int kKindControllerList = 2;
constexpr int kKindDoor = 3;
constexpr int kKindLpr = 4;
constexpr int kKindLprList = 5;
constexpr int kKindLane = 6;
constexpr int kKindIoBox = 7;
constexpr int kKindOutput = 205;

// Has two uses: the io_type of an output in the device model, and value1 of a request aimed at an
// output.
constexpr int kIoKindOutput = 1;

// Door operation codes.
enum : int32_t {
    // The codes between these are in use too: 2 to 9 are the clear codes in kClearables, and 11 to
    // 14 are reached by adding to kDoorUnlock.
    kDoorStopAlarm = 1,
    kDoorUnlock = 10,
    kDoorReconnect = 15,
    kDoorSync = 16,
};
// Lane operation codes.
enum : int32_t { kLaneUnlock = 1, kLaneRecognition = 2, kLprReconnect = 3, kLprSync = 4 };
// IO box operation codes.
enum : int32_t { kIoTrigger = 1, kIoTriggerOn = 2, kIoTriggerOff = 3, kIoBoxReconnect = 4 };

// An output showing this image (or the active one) can only be switched off.
constexpr int kImgOutputOn12 = 12;

// Shared by three menus under different ids: 6 for the controller list and the controller, 7 for a
// door.
const char* const kKeyClearAll = "IDS_KYLMGR_DOOROP_CLEAR_ALL_EVENTS";

// Ids 1 to 5 of the controller list, controller and door menus: door codes 10 to 14.
const char* const kDoorCommandKeys[5] = {
    "IDS_KYLMGR_DOOROP_UNLOCK_DOOR",
    "IDS_KYLMGR_DOOROP_LOCK_DOWN",
    "IDS_KYLMGR_DOOROP_FORCE_UNLOCK",
    "IDS_KYLMGR_DOOROP_FORCE_LOCK",
    "IDS_KYLMGR_DOOROP_CLEAR_FORCE_LOCK_UNLOCK",
};

// One alarm a door can be cleared of: its flag, its clear code, its door-menu item and key.
struct CLEARABLE {
    // A pointer to member, so one loop can test any of the flags with f.*(c.flag).
    bool DOORFLAGS::*flag;
    int32_t code;
    // Used by the door menu only; the controller menus offer just the clear-all item.
    int doorItem;
    const char* key;
};
// In the order the clear requests go out.
const CLEARABLE kClearables[] = {
    {&DOORFLAGS::forcedOpen, 2, 8, "IDS_KYLMGR_DOOROP_CLEAR_FORCED_OPEN"},
    {&DOORFLAGS::duress, 3, 9, "IDS_KYLMGR_DOOROP_CLEAR_DURESS"},
    {&DOORFLAGS::depredation, 4, 10, "IDS_KYLMGR_DOOROP_CLEAR_TAMPER"},
    {&DOORFLAGS::fire, 5, 11, "IDS_KYLMGR_DOOROP_CLEAR_FIRE_ALARM"},
    {&DOORFLAGS::heldOpen, 6, 12, "IDS_KYLMGR_DOOROP_CLEAR_HELD_OPEN"},
    {&DOORFLAGS::tailgating, 8, 13, "IDS_KYLMGR_DOOROP_CLEAR_TAILGATING"},
    {&DOORFLAGS::urgentCode, 9, 14, "IDS_KYLMGR_DOOROP_CLEAR_URGENT_CODE"},
    {&DOORFLAGS::accessDenied, 7, 15, "IDS_KYLMGR_DOOROP_CLEAR_ACCESS_DENIED"},
};

DEVOPMENUITEM Item(int id, const char* key, uint32_t flags) { return {id, key, flags}; }
DEVOPMENUITEM Separator() { return {}; }

// The ids must stay 1 to 5 in table order, because DeviceOpChoice computes the door code from the
// id: id 3 becomes 10 + 3 - 1 = 12.
void AppendDoorCommands(std::vector<DEVOPMENUITEM>& items, uint32_t r) {
    for (int i = 0; i < 5; ++i) items.push_back(Item(i + 1, kDoorCommandKeys[i], r));
}

// Decides whether a door's clear-all item is enabled. The general alarm flag counts here although
// it has no entry in the table and so no clear code of its own.
bool AnyAlarmType(const DOORFLAGS& f) {
    return f.alarm || std::any_of(std::begin(kClearables), std::end(kClearables),
                                  [&f](const CLEARABLE& c) { return f.*(c.flag); });
}

// The output's record in its IO box's copy: the first point with io_type 1 and that io_id.
const KYLIODATA* FindOutput(const TREENODEDETAIL& node) {
    // Without a copy of the box there is nothing to search. The caller treats null as an internal
    // error, and a found pointer refers into the node's own copy.
    if (!node.iobox) return nullptr;
    for (const KYLIODATA& p : node.iobox->points)
        if (p.io_type == kIoKindOutput && p.io_id == node.info.subId) return &p;
    return nullptr;
}

// The items depend on the trigger mode. Mode 0 offers what the current image allows: an output
// shown as on can only be switched off, any other can be triggered or switched on. Modes 1 and 2
// offer the plain trigger, and an unknown mode gives an empty list.
std::vector<DEVOPMENUITEM> OutputItems(int triggerMode, int image, uint32_t r) {
    if (triggerMode == 0) {
        if (image == kImgOutputOn12 || image == kImgPointActive)
            return {Item(3, "IDS_KYLMGR_IOBOXOP_TRIGGER_OFF", r)};
        return {Item(1, "IDS_KYLMGR_IOBOXOP_TRIGGER", r), Item(2, "IDS_KYLMGR_IOBOXOP_TRIGGER_ON", r)};
    }
    if (triggerMode == 1 || triggerMode == 2) return {Item(1, "IDS_KYLMGR_IOBOXOP_TRIGGER", r)};
    return {};
}

// Falls back to a made-up name when the tree has no text: an empty door text with number 3 gives
// "Door_3".
std::string NameOr(const std::string& text, const char* prefix, int number) {
    return text.empty() ? prefix + std::to_string(number) : text;
}

}  // namespace

// Has three outcomes. A node without a host or of a kind not listed gets the default menu; a
// listed node whose host address or output record is absent reports an internal error; the rest
// get their items. The right to operate changes the item flags, not which items appear.
DEVOPMENU BuildDeviceOpMenu(const TREENODEDETAIL& node, bool hasRight) {
    DEVOPMENU menu;
    const int kind = node.info.kind;
    if (!node.hasHost) return menu;
    switch (kind) {
        case kKindController:
        case kKindControllerList:
        case kKindDoor:
        case kKindLpr:
        case kKindLprList:
        case kKindLane:
        case kKindIoBox: break;
        case kKindOutput:
            // Outputs have a menu only on hosts of the file kind; on others they are treated like
            // a kind without one.
            if (node.hostKind != KYLHOST_KIND_FILE) return menu;
            break;
        default: return menu;
    }
    const KYLIODATA* output = kind == kKindOutput ? FindOutput(node) : nullptr;
    // Tested after the kind, so a node that has no menu anyway never reports an internal error. It
    // also guarantees that output is not null where its trigger mode is read below.
    if (node.hostAddress.empty() || (kind == kKindOutput && !output)) {
        menu.open = DEVOPMENUOPEN::internalError;
        return menu;
    }
    menu.open = DEVOPMENUOPEN::menu;
    const uint32_t r = hasRight ? kDevOpItemEnabled : kDevOpItemOff;
    auto& items = menu.items;
    switch (kind) {
        // Ids have a meaning only within one kind: 7 is sync here but reconnect in the controller
        // menu. DeviceOpChoice has to follow any change made in these cases.
        case kKindControllerList:
            AppendDoorCommands(items, r);
            items.push_back(Separator());
            items.push_back(Item(6, kKeyClearAll, r));
            items.push_back(Separator());
            items.push_back(Item(7, "IDS_KYLMGR_CTRLOP_SYNC", r));
            break;
        case kKindController:
            AppendDoorCommands(items, r);
            items.push_back(Separator());
            items.push_back(Item(6, kKeyClearAll, r));
            items.push_back(Separator());
            items.push_back(Item(7, "IDS_KYLMGR_CTRLOP_RECONNECT", r));
            items.push_back(Item(8, "IDS_KYLMGR_CTRLOP_SYNC", r));
            break;
        case kKindDoor: {
            // The alarm items follow the door's state, not the operator's rights.
            const DOORFLAGS& f = node.flags;
            // An alarm item that does not apply is grayed, while a missing right gives the other
            // items the separate off flag. DeviceOpChoice refuses both.
            auto when = [](bool set) { return set ? kDevOpItemEnabled : kDevOpItemGrayed; };
            AppendDoorCommands(items, r);
            items.push_back(Separator());
            items.push_back(Item(6, "IDS_KYLMGR_DOOROP_STOP_ALARM", when(f.alarm)));
            items.push_back(Item(7, kKeyClearAll, when(AnyAlarmType(f))));
            // Adds items 8 to 15 in table order, each enabled by its own flag.
            for (const CLEARABLE& c : kClearables)
                items.push_back(Item(c.doorItem, c.key, when(f.*(c.flag))));
            break;
        }
        // Sync keeps id 2 here although it stands alone, the same id it has in the menu of a
        // single LPR unit.
        case kKindLprList: items.push_back(Item(2, "IDS_KYLMGR_LPROP_SYNC", r)); break;
        case kKindLpr:
            items.push_back(Item(1, "IDS_KYLMGR_LPROP_RECONNECT", r));
            items.push_back(Item(2, "IDS_KYLMGR_LPROP_SYNC", r));
            break;
        case kKindLane:
            items.push_back(Item(1, "IDS_KYLMGR_LANEOP_UNLOCK_DOOR", r));
            items.push_back(Item(2, "IDS_KYLMGR_LANEOP_RECOGNITION", r));
            break;
        case kKindIoBox: items.push_back(Item(1, "IDS_KYLMGR_IOBOXOP_RECONNECT", r)); break;
        case kKindOutput: items = OutputItems(output->io_trigger_mode, node.image, r); break;
        default: break;
    }
    return menu;
}

std::optional<DEVOPCHOICE> DeviceOpChoice(const TREENODEDETAIL& node, const DEVOPMENU& menu, int id,
                                          const kyl::GUID& user, const KYLTEXTFN& text) {
    if (id == 0 || menu.open != DEVOPMENUOPEN::menu) return std::nullopt;
    auto shown = std::find_if(menu.items.begin(), menu.items.end(),
                              [id](const DEVOPMENUITEM& i) { return i.id == id; });
    if (shown == menu.items.end() || shown->flags != kDevOpItemEnabled) return std::nullopt;

    const int kind = node.info.kind;
    const int devId = node.info.deviceId;
    const int subId = node.info.subId;
    DEVOPCHOICE choice;
    auto send = [&](int32_t action, int32_t dev, int32_t sub, int32_t v1, int32_t v2 = 0) {
        choice.requests.push_back({action, dev, sub, v1, v2, node.info.hostGuid});
    };
    auto doorOp = [&](int32_t dev, int32_t sub, int32_t code) {
        send(KYLWEBACT_ID_DOOROPERATION, dev, sub, code);
    };
    auto clearDoor = [&](int32_t dev, int32_t sub, const DOORFLAGS& f) {
        for (const CLEARABLE& c : kClearables)
            if (f.*(c.flag)) doorOp(dev, sub, c.code);
    };
    const std::string own = node.text;
    const std::string unit = node.unitText;
    std::string device1;
    std::string device2;
    bool fourPart = false;

    switch (kind) {
        case kKindControllerList:
            if (id <= 5) {
                doorOp(-1, -1, kDoorUnlock + id - 1);
            } else if (id == 6) {
                // Once per controller record of the host, as the server clears per controller.
                for (int n = 0; n < node.controllerCount; ++n)
                    for (const CLEARABLE& c : kClearables) doorOp(-1, -1, c.code);
            } else if (id == 7) {
                doorOp(-1, -1, kDoorSync);
            } else {
                return std::nullopt;
            }
            fourPart = id <= 6;
            break;
        case kKindController:
            if (id <= 5) {
                doorOp(devId, -1, kDoorUnlock + id - 1);
            } else if (id == 6) {
                if (node.controller)
                    for (const KYLDOORDATA& d : node.controller->doors)
                        clearDoor(devId, d.dr_id, DoorFlagsFromWords(d.dr_status));
            } else if (id == 7) {
                choice.reset = DEVOPCHOICE::RESET{kKindController, devId};
                doorOp(devId, -1, kDoorReconnect);
            } else if (id == 8) {
                doorOp(devId, -1, kDoorSync);
            } else {
                return std::nullopt;
            }
            device1 = NameOr(own, "Controller_", devId);
            fourPart = id <= 6;
            break;
        case kKindDoor:
            if (id <= 5) {
                doorOp(devId, subId, kDoorUnlock + id - 1);
            } else if (id == 6) {
                doorOp(devId, subId, kDoorStopAlarm);
            } else if (id == 7) {
                clearDoor(devId, subId, node.flags);
            } else {
                auto c = std::find_if(std::begin(kClearables), std::end(kClearables),
                                      [id](const CLEARABLE& x) { return x.doorItem == id; });
                if (c == std::end(kClearables)) return std::nullopt;
                doorOp(devId, subId, c->code);
            }
            device1 = NameOr(unit, "Controller_", devId);
            device2 = NameOr(own, "Door_", subId);
            fourPart = true;
            break;
        case kKindLprList: send(KYLWEBACT_ID_LANEOPERATION, -1, -1, kLprSync); break;
        case kKindLpr:
            if (id == 1) choice.reset = DEVOPCHOICE::RESET{kKindLpr, devId};
            send(KYLWEBACT_ID_LANEOPERATION, devId, -1, id == 1 ? kLprReconnect : kLprSync);
            device1 = NameOr(own, "LPR_", devId);
            break;
        case kKindLane:
            send(KYLWEBACT_ID_LANEOPERATION, devId, subId, id == 1 ? kLaneUnlock : kLaneRecognition);
            device1 = NameOr(unit, "LPR_", devId);
            device2 = NameOr(own, "Lane_", subId);
            fourPart = true;
            break;
        case kKindIoBox:
            choice.reset = DEVOPCHOICE::RESET{kKindIoBox, devId};
            send(KYLWEBACT_ID_IOBOXIOOPERATION, devId, -1, 0, kIoBoxReconnect);
            device1 = NameOr(own, "IOBox_", devId);
            break;
        case kKindOutput:
            // Item ids 1 to 3 are the operation codes trigger, on and off.
            send(KYLWEBACT_ID_IOBOXIOOPERATION, devId, subId, kIoKindOutput,
                 id == 1   ? kIoTrigger
                 : id == 2 ? kIoTriggerOn
                           : kIoTriggerOff);
            device1 = NameOr(unit, "IOBox_", devId);
            device2 = NameOr(own, "Output_", subId);
            fourPart = true;
            break;
        default: return std::nullopt;
    }
    // The operator's choice is recorded even when the device had nothing to clear: the audit
    // shows what the desk did, and a clear that found nothing is still the operator's act.
    std::string action = text ? text(shown->key) : std::string();
    if (action.empty()) action = shown->key;
    choice.record = DEVOPRECORD{fourPart, action, node.hostName, node.hostAddress, device1, device2, user};
    return choice;
}

KYLDEVOPREQ DevOpClientRequest(const DEVOPREQUEST& request) {
    return {request.action, request.devId, request.subDevId, request.value1, request.value2};
}

DEVOPREQUEST DevOpTreeRequest(const KYLDEVOPREQ& request, const kyl::GUID& host) {
    return {request.action, request.devId, request.subDevId, request.value1, request.value2, host};
}

// The reverse of the mapping in DeviceOpChoice: from action and codes back to the language key.
// Codes it does not know give an empty string. A new operation has to be added here too, or its
// failure message shows only a number.
std::string DeviceOpKey(int32_t action, int32_t value1, int32_t value2) {
    switch (action) {
        case KYLWEBACT_ID_DOOROPERATION:
            if (value1 == kDoorStopAlarm) return "IDS_KYLMGR_DOOROP_STOP_ALARM";
            for (const CLEARABLE& c : kClearables)
                if (c.code == value1) return c.key;
            // 12 - 10 = 2 picks the third command key, force unlock.
            if (value1 >= kDoorUnlock && value1 < kDoorUnlock + 5)
                return kDoorCommandKeys[value1 - kDoorUnlock];
            if (value1 == kDoorReconnect) return "IDS_KYLMGR_CTRLOP_RECONNECT";
            if (value1 == kDoorSync) return "IDS_KYLMGR_CTRLOP_SYNC";
            return {};
        case KYLWEBACT_ID_LANEOPERATION:
            switch (value1) {
                case kLaneUnlock: return "IDS_KYLMGR_LANEOP_UNLOCK_DOOR";
                case kLaneRecognition: return "IDS_KYLMGR_LANEOP_RECOGNITION";
                case kLprReconnect: return "IDS_KYLMGR_LPROP_RECONNECT";
                case kLprSync: return "IDS_KYLMGR_LPROP_SYNC";
                default: return {};
            }
        case KYLWEBACT_ID_IOBOXIOOPERATION:
            // IO box operations are told apart by value2, because value1 holds the point's type.
            switch (value2) {
                case kIoTrigger: return "IDS_KYLMGR_IOBOXOP_TRIGGER";
                case kIoTriggerOn: return "IDS_KYLMGR_IOBOXOP_TRIGGER_ON";
                case kIoTriggerOff: return "IDS_KYLMGR_IOBOXOP_TRIGGER_OFF";
                case kIoBoxReconnect: return "IDS_KYLMGR_IOBOXOP_RECONNECT";
                default: return {};
            }
        default: return {};
    }
}

// Returns an empty string for a missing text, which DeviceOpChoice and DescribeDevOpFailure take
// as the sign to use their fallback.
std::string DeviceOpLanguageText(const std::string& key) {
    std::string text = GetLanguageString(key);
    // "??" stands for "no language installed", which is as missing as an absent key.
    return text == "??" ? std::string() : text;
}
