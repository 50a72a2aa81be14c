#pragma once
// The device operation menus as data: which items a node's menu shows and whether the operator
// may choose them, and what a chosen item sends (operation requests, an icon reset) and records
// (one operator-action entry). Plain C++: the window only shows the items and reports the id.
//
// Everything is computed from a TREENODEDETAIL, the copy of a node taken before the menu is
// tracked: a rebuild during tracking may free the node, so nothing here reads the model.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "abi/privilege/PrivilegeRights.h"
#include "devicetree/DeviceStatus.h"
#include "devicetree/HostTreeModel.h"
#include "platform/Guid.h"
#include "webclient/KylMgrDevOpClientCallback.h"

// Item flags: enabled, greyed, greyed and disabled (the familiar menu flag values).
inline constexpr uint32_t kDevOpItemEnabled = 0;
inline constexpr uint32_t kDevOpItemGrayed = 1;
inline constexpr uint32_t kDevOpItemOff = 3;

// The right the menus ask the rights module for, and its argument.
using kylrights::kDevOpRight;

// The payload of the tree's command 7: one request for the host's operation client.
//   action 6 (door):   devId ctrl_id,  subDevId dr_id,   value1 door operation code
//   action 7 (lane):   devId lpr_id,   subDevId lane id, value1 lane operation code
//   action 8 (IO box): devId iobox_id, subDevId io_id,   value1 IO kind (1 output), value2 operation
// devId and subDevId -1 stand for every device (or none).
struct DEVOPREQUEST {
    int32_t action = 0;
    int32_t devId = -1;
    int32_t subDevId = -1;
    int32_t value1 = 0;
    int32_t value2 = 0;
    kyl::GUID host;
    bool operator==(const DEVOPREQUEST&) const = default;
};

// The request as the host's operation client takes it (the client knows its own host).
KYLDEVOPREQ DevOpClientRequest(const DEVOPREQUEST& request);
// A request the operation client of host reports back, as the tree sent it.
DEVOPREQUEST DevOpTreeRequest(const KYLDEVOPREQ& request, const kyl::GUID& host);

// One line of a menu; id 0 is a separator.
struct DEVOPMENUITEM {
    int id = 0;
    std::string key;  // language key of the item text; empty for a separator
    uint32_t flags = kDevOpItemEnabled;
    bool operator==(const DEVOPMENUITEM&) const = default;
};

enum class DEVOPMENUOPEN {
    none,           // the node has no menu (inputs, cameras, hosts, lists without one, unknown)
    internalError,  // the host has no address or an output is missing from its IO box's record
    menu,           // items to show (possibly none: an output whose trigger mode has no item)
};

struct DEVOPMENU {
    DEVOPMENUOPEN open = DEVOPMENUOPEN::none;
    std::vector<DEVOPMENUITEM> items;
};

// The operator-action entry of a chosen item: the item's text, the operator and the target.
// The three-part form names one device text, the four-part form two.
struct DEVOPRECORD {
    bool fourPart = false;
    std::string action;
    std::string hostName;
    std::string hostAddress;
    std::string device1;
    std::string device2;
    kyl::GUID user;
    bool operator==(const DEVOPRECORD&) const = default;
};

// What one chosen item does, in this order: the icon reset, the requests, then the record.
struct DEVOPCHOICE {
    struct RESET {
        int deviceKind = 0;  // 1 controller, 4 LPR unit, 7 IO box
        int deviceId = -1;
        bool operator==(const RESET&) const = default;
    };
    std::optional<RESET> reset;
    std::vector<DEVOPREQUEST> requests;
    // Empty when nothing is recorded: "clear all events" that cleared nothing is no action.
    std::optional<DEVOPRECORD> record;
};

// The menu of a node. hasRight: the rights module's answer for kDevOpRight; without it every
// right-controlled item is greyed and disabled.
DEVOPMENU BuildDeviceOpMenu(const TREENODEDETAIL& node, bool hasRight);

// What the item `id` of `menu` (built for the same node) does. Nothing for 0, for an id the
// menu does not list and for an item that is not enabled: a choice can only be what was shown.
// text: the language look-up for the record's action text (its key when the text is missing).
std::optional<DEVOPCHOICE> DeviceOpChoice(const TREENODEDETAIL& node, const DEVOPMENU& menu, int id,
                                          const kyl::GUID& user, const KYLTEXTFN& text);

// The language key that names an operation request (for a failure report); "" when the
// request matches no menu item.
std::string DeviceOpKey(int32_t action, int32_t value1, int32_t value2);

// The process language's text of key; "" when the key or the language is missing.
std::string DeviceOpLanguageText(const std::string& key);

// What the menus reach outside the device tree through; all called on the window thread.
struct DEVOPMENUHOOKS {
    std::function<int(int right, int argument)> checkPrivilege;  // unset: the operator holds no right
    std::function<kyl::GUID()> currentUser;                      // unset: the all-zero GUID
    std::function<void(const DEVOPRECORD&)> writeAction;         // the operator-action entry
    std::function<void(const std::string&)> showError;           // unset: the message dialog
    // Whether commands that open a door ask first (read at each choice, so a changed
    // setting holds from the next command); unset: they do not.
    std::function<bool()> confirmOpen;
    // Asks the operator; true sends. Runs the skinned message dialog on the window thread.
    // Unset: the message dialog with Yes and No.
    std::function<bool(const std::string& question)> confirm;
};
