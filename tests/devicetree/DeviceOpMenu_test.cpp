// The operation menus as data: the items of every node kind with and without the operation
// right, the door flags and output trigger modes that enable items, and what each choice sends
// and records.
#include "devicetree/DeviceOpMenu.h"

#include <gtest/gtest.h>

#include <sstream>

#include "session/HostInfo.h"

namespace {

// The two GUIDs differ in every field, so a choice that put the user where the host belongs, or
// the reverse, would fail the comparisons in Requests() and in the record checks.
const kyl::GUID kHost = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
const kyl::GUID kUser = {0xAABBCCDD, 0x1, 0x2, {9, 9, 9, 9, 9, 9, 9, 9}};

// Gives a node that meets the conditions for a menu: its host exists, has an address and comes
// from the file. Tests that want no menu break one of these on a copy. The texts stay empty, so a
// record made from a bare node falls back to names built from the ids, such as "LPR_3".
TREENODEDETAIL Node(int kind, int devId = -1, int subId = -1) {
    TREENODEDETAIL d;
    d.info.kind = kind;
    d.info.hostGuid = kHost;
    d.info.deviceId = devId;
    d.info.subId = subId;
    d.hasHost = true;
    d.hostName = "North";
    d.hostAddress = "127.0.0.1";
    d.hostKind = KYLHOST_KIND_FILE;
    return d;
}

// An output's items depend on two sources, so the helper takes both: the trigger mode goes into
// the box record and the image onto the node itself.
TREENODEDETAIL Output(int triggerMode, int image, int ioId = 2) {
    TREENODEDETAIL d = Node(205, 4, ioId);
    d.text = "Siren";
    d.unitText = "Box4";
    d.image = image;
    KYLIOBOXDATA box;
    box.iobox_id = 4;
    KYLIODATA input;  // an input with the same id comes first and must not be taken
    input.io_id = ioId;
    input.io_type = 0;
    // The input's mode is fixed at 1 so that a lookup by id alone would show: with mode 0 and
    // image 15 the menu must be "3", while mode 1 would give "1".
    input.io_trigger_mode = 1;
    KYLIODATA out = input;
    out.io_type = 1;
    out.io_trigger_mode = triggerMode;
    // The output has to stay last, because a later test calls pop_back() to leave a box with only
    // the input.
    box.points = {input, out};
    d.iobox = box;
    return d;
}

// Sets one flag for each known word, split at white space. A word that matches nothing is passed
// over without an error, so a misspelt word in a table only shows up as a flag that stays off.
DOORFLAGS Flags(const std::string& which) {
    DOORFLAGS f;
    std::istringstream in(which);
    std::string w;
    while (in >> w) {
        if (w == "alarm") f.alarm = true;
        if (w == "forced") f.forcedOpen = true;
        if (w == "duress") f.duress = true;
        if (w == "tamper") f.depredation = true;
        if (w == "fire") f.fire = true;
        if (w == "held") f.heldOpen = true;
        if (w == "tailgate") f.tailgating = true;
        if (w == "urgent") f.urgentCode = true;
        if (w == "denied") f.accessDenied = true;
        // Open is a plain door state: on its own it enables none of the items 6 to 15.
        if (w == "open") f.open = true;
    }
    return f;
}

// For a door the device id is its controller and the sub id the door, here 1 and 2. Likewise
// unitText is the controller's text, which becomes device1 in the record, and text becomes
// device2.
TREENODEDETAIL Door(const std::string& flags) {
    TREENODEDETAIL d = Node(3, 1, 2);
    d.text = "Front";
    d.unitText = "Ctrl1";
    d.flags = Flags(flags);
    return d;
}

// Items as "id" with a mark: "" enabled, "~" greyed, "x" greyed and disabled; "|" a separator.
std::string Shape(const DEVOPMENU& menu) {
    std::string out;
    for (const DEVOPMENUITEM& i : menu.items) {
        if (!out.empty()) out += ' ';
        // Id 0 marks a separator, so no real item may use it.
        if (i.id == 0) {
            out += '|';
            continue;
        }
        out += std::to_string(i.id);
        // The flags are compared as whole values, not tested bit by bit. An enabled item prints as
        // its bare number, so "1x | 6~" reads as item 1 disabled, a separator, then item 6 greyed.
        if (i.flags == kDevOpItemGrayed) out += '~';
        if (i.flags == kDevOpItemOff) out += 'x';
    }
    return out;
}

// Requests as "action:dev:sub:value1:value2", space separated.
std::string Requests(const DEVOPCHOICE& c) {
    std::string out;
    for (const DEVOPREQUEST& r : c.requests) {
        // The host is checked here because it is not part of the string. EXPECT is used since
        // gtest's ASSERT macros cannot return from a function that has a result.
        EXPECT_EQ(r.host, kHost);
        if (!out.empty()) out += ' ';
        out += std::to_string(r.action) + ":" + std::to_string(r.devId) + ":" + std::to_string(r.subDevId) +
               ":" + std::to_string(r.value1) + ":" + std::to_string(r.value2);
    }
    return out;
}

// Wraps the key instead of translating it, so a record shows both that the lookup was called and
// with which key.
std::string Text(const std::string& key) { return "T(" + key + ")"; }

// Goes the way a user would: builds the menu with the right granted, then picks from that same
// menu. An item that is greyed or not there fails the test here.
DEVOPCHOICE Choose(const TREENODEDETAIL& node, int id) {
    const DEVOPMENU menu = BuildDeviceOpMenu(node, true);
    auto c = DeviceOpChoice(node, menu, id, kUser, &Text);
    EXPECT_TRUE(c.has_value()) << "id " << id;
    // The missing choice has been reported above. The empty default lets the caller reach its own
    // checks, which then fail on the absent record instead of throwing.
    return c.value_or(DEVOPCHOICE{});
}

struct MenuCase {
    const char* name;
    TREENODEDETAIL node;
    bool right;
    const char* shape;
};

// Lacking the right never suppresses a menu: it still opens with the same items, and those that
// need the right are greyed and disabled.
TEST(DeviceOpMenu, EveryNodeKindWithAndWithoutTheRight) {
    TREENODEDETAIL ctrl = Node(1, 1);
    const MenuCase cases[] = {
        {"controller list", Node(2), true, "1 2 3 4 5 | 6 | 7"},
        {"controller list, no right", Node(2), false, "1x 2x 3x 4x 5x | 6x | 7x"},
        {"controller", ctrl, true, "1 2 3 4 5 | 6 | 7 8"},
        {"controller, no right", ctrl, false, "1x 2x 3x 4x 5x | 6x | 7x 8x"},
        {"door, no alarm", Door(""), true, "1 2 3 4 5 | 6~ 7~ 8~ 9~ 10~ 11~ 12~ 13~ 14~ 15~"},
        // The alarm items follow the door, not the right.
        {"door, alarm, no right", Door("alarm"), false, "1x 2x 3x 4x 5x | 6 7 8~ 9~ 10~ 11~ 12~ 13~ 14~ 15~"},
        {"LPR list", Node(5), true, "2"},
        {"LPR list, no right", Node(5), false, "2x"},
        {"LPR unit", Node(4, 3), true, "1 2"},
        {"LPR unit, no right", Node(4, 3), false, "1x 2x"},
        {"lane", Node(6, 3, 1), true, "1 2"},
        {"lane, no right", Node(6, 3, 1), false, "1x 2x"},
        {"IO box", Node(7, 4), true, "1"},
        {"IO box, no right", Node(7, 4), false, "1x"},
        {"output", Output(0, 13), true, "1 2"},
        {"output, no right", Output(0, 13), false, "1x 2x"},
    };
    for (const MenuCase& c : cases) {
        const DEVOPMENU menu = BuildDeviceOpMenu(c.node, c.right);
        EXPECT_EQ(menu.open, DEVOPMENUOPEN::menu) << c.name;
        EXPECT_EQ(Shape(menu), c.shape) << c.name;
    }
}

// Besides its own item, a set event flag also enables item 7, clear all. With "forced" the result
// is 7 and 8, and with several flags the items add up: "alarm forced denied" gives 6, 7, 8 and 15.
TEST(DeviceOpMenu, EachDoorFlagEnablesItsOwnClearItem) {
    const struct {
        const char* flags;
        const char* shape;  // items 6 to 15
    } cases[] = {
        {"open", "6~ 7~ 8~ 9~ 10~ 11~ 12~ 13~ 14~ 15~"},
        {"forced", "6~ 7 8 9~ 10~ 11~ 12~ 13~ 14~ 15~"},
        {"duress", "6~ 7 8~ 9 10~ 11~ 12~ 13~ 14~ 15~"},
        {"tamper", "6~ 7 8~ 9~ 10 11~ 12~ 13~ 14~ 15~"},
        {"fire", "6~ 7 8~ 9~ 10~ 11 12~ 13~ 14~ 15~"},
        {"held", "6~ 7 8~ 9~ 10~ 11~ 12 13~ 14~ 15~"},
        {"tailgate", "6~ 7 8~ 9~ 10~ 11~ 12~ 13 14~ 15~"},
        {"urgent", "6~ 7 8~ 9~ 10~ 11~ 12~ 13~ 14 15~"},
        {"denied", "6~ 7 8~ 9~ 10~ 11~ 12~ 13~ 14~ 15"},
        {"alarm forced denied", "6 7 8 9~ 10~ 11~ 12~ 13~ 14~ 15"},
    };
    for (const auto& c : cases) {
        const std::string shape = Shape(BuildDeviceOpMenu(Door(c.flags), true));
        // Cuts off items 1 to 5 and the only separator: in "1 2 3 4 5 | 6~ ..." the bar is at
        // index 10, so the rest starts at 12 with item 6.
        EXPECT_EQ(shape.substr(shape.find("| ") + 2), c.shape) << c.flags;
    }
}

// In mode 0 the image decides between the pair 1 and 2 and the single item 3. Modes 1 and 2 offer
// item 1 alone. With another mode, such as 3 or -1, the menu has no items but is still reported as
// a menu, not as an error.
TEST(DeviceOpMenu, OutputItemsFollowTriggerModeAndImage) {
    const struct {
        int mode;
        int image;
        const char* shape;
    } cases[] = {
        {0, 13, "1 2"}, {0, 14, "1 2"}, {0, 12, "3"}, {0, 15, "3"},
        {1, 15, "1"},   {2, 13, "1"},   {3, 13, ""},  {-1, 12, ""},
    };
    for (const auto& c : cases) {
        const DEVOPMENU menu = BuildDeviceOpMenu(Output(c.mode, c.image), true);
        EXPECT_EQ(menu.open, DEVOPMENUOPEN::menu);
        EXPECT_EQ(Shape(menu), c.shape) << "mode " << c.mode << " image " << c.image;
    }
}

// Separates two outcomes that both leave the items empty: none, where the node is not meant to
// have a menu, and internalError, where it is but the address or the output's record cannot be
// found.
TEST(DeviceOpMenu, NodesWithoutAMenuAndInternalErrors) {
    TREENODEDETAIL noHost = Door("");
    noHost.hasHost = false;
    TREENODEDETAIL noAddress = Door("");
    noAddress.hostAddress.clear();
    TREENODEDETAIL outputOnNewHost = Output(0, 13);
    // The same output opens a menu on a host from the file, so the host kind alone turns this one
    // into none.
    outputOnNewHost.hostKind = KYLHOST_KIND_NEW;
    TREENODEDETAIL outputNotInRecord = Output(0, 13);
    outputNotInRecord.iobox->points.pop_back();  // only the input of that id is left
    TREENODEDETAIL outputNoRecord = Output(0, 13);
    outputNoRecord.iobox.reset();
    const struct {
        const char* name;
        TREENODEDETAIL node;
        DEVOPMENUOPEN open;
    } cases[] = {
        {"input", Node(204, 4, 2), DEVOPMENUOPEN::none},
        {"camera", Node(13), DEVOPMENUOPEN::none},
        {"host", Node(300), DEVOPMENUOPEN::none},
        {"unknown node", Node(0), DEVOPMENUOPEN::none},
        {"host gone", noHost, DEVOPMENUOPEN::none},
        {"output of a host not from the file", outputOnNewHost, DEVOPMENUOPEN::none},
        {"host without address", noAddress, DEVOPMENUOPEN::internalError},
        {"output missing from its box", outputNotInRecord, DEVOPMENUOPEN::internalError},
        {"output without its box", outputNoRecord, DEVOPMENUOPEN::internalError},
    };
    for (const auto& c : cases) {
        const DEVOPMENU menu = BuildDeviceOpMenu(c.node, true);
        EXPECT_EQ(menu.open, c.open) << c.name;
        EXPECT_TRUE(menu.items.empty()) << c.name;
    }
}

// The requests are in the notation of Requests(). In this table fourPart is false for the
// reconnect and sync rows and true for the others.
struct ChoiceCase {
    const char* name;
    TREENODEDETAIL node;
    int id;
    const char* requests;
    bool fourPart;
    const char* device1;
    const char* device2;
};

// Item ids count per menu and are not operation codes: id 7 is sync (value 16) on the controller
// list, reconnect (15) on a controller and clear all on a door. An id of -1 in a request means
// that no single unit or point is named.
TEST(DeviceOpChoice, RequestsAndRecordOfEveryItem) {
    TREENODEDETAIL list = Node(2);
    list.controllerCount = 2;
    TREENODEDETAIL ctrl = Node(1, 1);
    ctrl.text = "Ctrl1";
    TREENODEDETAIL lpr = Node(4, 3);
    lpr.text = "Gate";
    TREENODEDETAIL lane = Node(6, 3, 1);
    lane.text = "In";
    lane.unitText = "Gate";
    TREENODEDETAIL box = Node(7, 4);
    box.text = "Box4";
    // This is the fixed send order of the eight clears: 2, 3, 4, 5, 6, 8, 9, with access denied
    // (7) at the end. The door row further down keeps to it although its flags are given in
    // another order.
    const char* all8 =
        "6:-1:-1:2:0 6:-1:-1:3:0 6:-1:-1:4:0 6:-1:-1:5:0 6:-1:-1:6:0 6:-1:-1:8:0 6:-1:-1:9:0 6:-1:-1:7:0";
    // The case table keeps only the c_str() pointer, so this string must live as long as the table
    // does.
    const std::string twice = std::string(all8) + " " + all8;
    const ChoiceCase cases[] = {
        {"list unlock", list, 1, "6:-1:-1:10:0", true, "", ""},
        {"list clear force", list, 5, "6:-1:-1:14:0", true, "", ""},
        {"list clear all, once per controller", list, 6, twice.c_str(), true, "", ""},
        {"list sync", list, 7, "6:-1:-1:16:0", false, "", ""},
        {"controller lock down", ctrl, 2, "6:1:-1:11:0", true, "Ctrl1", ""},
        {"controller reconnect", ctrl, 7, "6:1:-1:15:0", false, "Ctrl1", ""},
        {"controller sync", ctrl, 8, "6:1:-1:16:0", false, "Ctrl1", ""},
        {"door unlock", Door(""), 1, "6:1:2:10:0", true, "Ctrl1", "Front"},
        {"door force lock", Door(""), 4, "6:1:2:13:0", true, "Ctrl1", "Front"},
        {"door stop alarm", Door("alarm"), 6, "6:1:2:1:0", true, "Ctrl1", "Front"},
        {"door clear all in send order", Door("denied tailgate forced urgent"), 7,
         "6:1:2:2:0 6:1:2:8:0 6:1:2:9:0 6:1:2:7:0", true, "Ctrl1", "Front"},
        {"door clear tamper", Door("tamper"), 10, "6:1:2:4:0", true, "Ctrl1", "Front"},
        {"door clear access denied", Door("denied"), 15, "6:1:2:7:0", true, "Ctrl1", "Front"},
        {"LPR list sync", Node(5), 2, "7:-1:-1:4:0", false, "", ""},
        {"LPR reconnect", lpr, 1, "7:3:-1:3:0", false, "Gate", ""},
        {"LPR sync", lpr, 2, "7:3:-1:4:0", false, "Gate", ""},
        {"lane unlock", lane, 1, "7:3:1:1:0", true, "Gate", "In"},
        {"lane recognition", lane, 2, "7:3:1:2:0", true, "Gate", "In"},
        {"IO box reconnect", box, 1, "8:4:-1:0:4", false, "Box4", ""},
        {"output trigger", Output(0, 13), 1, "8:4:2:1:1", true, "Box4", "Siren"},
        {"output on", Output(0, 13), 2, "8:4:2:1:2", true, "Box4", "Siren"},
        {"output off", Output(0, 15), 3, "8:4:2:1:3", true, "Box4", "Siren"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DEVOPCHOICE choice = Choose(c.node, c.id);
        EXPECT_EQ(Requests(choice), c.requests);
        ASSERT_TRUE(choice.record.has_value());
        const DEVOPRECORD& r = *choice.record;
        EXPECT_EQ(r.fourPart, c.fourPart);
        EXPECT_EQ(r.hostName, "North");
        EXPECT_EQ(r.hostAddress, "127.0.0.1");
        EXPECT_EQ(r.device1, c.device1);
        EXPECT_EQ(r.device2, c.device2);
        EXPECT_EQ(r.user, kUser);
        // The menu is built again to find the key behind the chosen id, since the recorded action
        // must be the text of that very item.
        const DEVOPMENU menu = BuildDeviceOpMenu(c.node, true);
        for (const DEVOPMENUITEM& i : menu.items)
            if (i.id == c.id) {
                EXPECT_EQ(r.action, "T(" + i.key + ")");
            }
    }
}

// The reset holds the node kind and the unit id, so {7, 4} is IO box 4. Sync choices must leave it
// empty, as they do not reconnect the unit.
TEST(DeviceOpChoice, ReconnectsResetTheUnitIconFirst) {
    EXPECT_EQ(Choose(Node(1, 1), 7).reset, (DEVOPCHOICE::RESET{1, 1}));
    EXPECT_EQ(Choose(Node(4, 3), 1).reset, (DEVOPCHOICE::RESET{4, 3}));
    EXPECT_EQ(Choose(Node(7, 4), 1).reset, (DEVOPCHOICE::RESET{7, 4}));
    EXPECT_FALSE(Choose(Node(1, 1), 8).reset.has_value());
    EXPECT_FALSE(Choose(Node(4, 3), 2).reset.has_value());
}

TEST(DeviceOpChoice, ControllerClearsEachDoorsSetFlagsInDoorOrder) {
    TREENODEDETAIL ctrl = Node(1, 5);
    KYLCTRLDATA data;
    data.ctrl_id = 5;
    KYLDOORDATA first;
    // Door ids 7 and 8 differ from the positions 1 and 2, which proves that the requests carry
    // dr_id.
    first.dr_id = 7;
    // The words are given in the opposite order to the sending: DURESS (3) goes out before
    // HELD_OPEN (6). The second door has no status and so adds no request.
    first.dr_status = {"HELD_OPEN", "DURESS"};
    KYLDOORDATA second;
    second.dr_id = 8;
    data.doors = {first, second};
    ctrl.controller = data;
    const DEVOPCHOICE c = Choose(ctrl, 6);
    EXPECT_EQ(Requests(c), "6:5:7:3:0 6:5:7:6:0");
    ASSERT_TRUE(c.record.has_value());
    EXPECT_EQ(c.record->device1, "Controller_5");  // no tree text: named by its id
}

// Three ways to have nothing to clear. The alarm flag does enable clear all on a door, but only
// stop alarm, item 6, sends a request for it.
TEST(DeviceOpChoice, ClearingNothingSendsNothingAndIsStillRecorded) {
    TREENODEDETAIL emptyList = Node(2);  // a host without controller records
    TREENODEDETAIL quietCtrl = Node(1, 1);
    quietCtrl.controller = KYLCTRLDATA{};
    quietCtrl.controller->doors.resize(2);
    for (const TREENODEDETAIL& node : {Door("alarm"), emptyList, quietCtrl}) {
        // Clear all is item 7 on a door and item 6 on the list and the controller.
        const int id = node.info.kind == 3 ? 7 : 6;
        const DEVOPCHOICE c = Choose(node, id);
        EXPECT_TRUE(c.requests.empty());
        ASSERT_TRUE(c.record.has_value()) << "kind " << node.info.kind;
        EXPECT_EQ(c.record->action, "T(IDS_KYLMGR_DOOROP_CLEAR_ALL_EVENTS)");
        EXPECT_EQ(c.record->user, kUser);
    }
}

// DeviceOpChoice judges an id by the menu that was shown, so the caller must pass that menu and
// not build one with other rights or states.
TEST(DeviceOpChoice, OnlyWhatWasShownAndEnabledCanBeChosen) {
    const TREENODEDETAIL door = Door("");
    const DEVOPMENU shown = BuildDeviceOpMenu(door, true);
    // Id 0 would match the separator if ids were only looked up.
    EXPECT_FALSE(DeviceOpChoice(door, shown, 0, kUser, &Text));
    EXPECT_FALSE(DeviceOpChoice(door, shown, 16, kUser, &Text));  // not in the table
    EXPECT_FALSE(DeviceOpChoice(door, shown, 6, kUser, &Text));   // greyed: no alarm
    const DEVOPMENU noRight = BuildDeviceOpMenu(door, false);
    EXPECT_FALSE(DeviceOpChoice(door, noRight, 1, kUser, &Text));
    const TREENODEDETAIL output = Output(0, 15);  // only "off" is offered
    EXPECT_FALSE(DeviceOpChoice(output, BuildDeviceOpMenu(output, true), 1, kUser, &Text));
}

// Lane, LPR unit and IO box come from Node() with empty texts already, while Door() and Output()
// fill them in and need clearing. Output id 9 keeps the point apart from its box, number 4.
TEST(DeviceOpChoice, EmptyTreeTextsAreNamedByNumber) {
    TREENODEDETAIL door = Door("");
    door.text.clear();
    door.unitText.clear();
    TREENODEDETAIL lane = Node(6, 3, 1);
    TREENODEDETAIL output = Output(0, 13, 9);
    output.text.clear();
    output.unitText.clear();
    const struct {
        TREENODEDETAIL node;
        int id;
        const char* d1;
        const char* d2;
    } cases[] = {
        {door, 1, "Controller_1", "Door_2"}, {lane, 1, "LPR_3", "Lane_1"},       {Node(4, 3), 1, "LPR_3", ""},
        {Node(7, 4), 1, "IOBox_4", ""},      {output, 1, "IOBox_4", "Output_9"},
    };
    for (const auto& c : cases) {
        const DEVOPCHOICE choice = Choose(c.node, c.id);
        ASSERT_TRUE(choice.record.has_value());
        EXPECT_EQ(choice.record->device1, c.d1);
        EXPECT_EQ(choice.record->device2, c.d2);
    }
}

// An empty answer from the text lookup must not leave the record without an action. The {} passed
// as the user is a null GUID, which is recorded as it is.
TEST(DeviceOpChoice, MissingLanguageTextRecordsTheKey) {
    const DEVOPMENU menu = BuildDeviceOpMenu(Door(""), true);
    auto c = DeviceOpChoice(Door(""), menu, 1, {}, [](const std::string&) { return std::string(); });
    ASSERT_TRUE(c && c->record);
    EXPECT_EQ(c->record->action, "IDS_KYLMGR_DOOROP_UNLOCK_DOOR");
    EXPECT_TRUE(kyl::IsNullGuid(c->record->user));
}

// A failure report names the operation by the item that sent it.
TEST(DeviceOpKey, EverySingleRequestItemNamesItsOperationBack) {
    TREENODEDETAIL nodes[] = {
        Node(2),    Node(1, 1),    Door("alarm forced duress tamper fire held tailgate urgent denied"),
        Node(5),    Node(4, 3),    Node(6, 3, 1),
        Node(7, 4), Output(0, 13), Output(0, 15)};
    nodes[0].controllerCount = 1;
    int checked = 0;
    for (const TREENODEDETAIL& node : nodes) {
        const DEVOPMENU menu = BuildDeviceOpMenu(node, true);
        for (const DEVOPMENUITEM& item : menu.items) {
            if (item.id == 0 || item.key == "IDS_KYLMGR_DOOROP_CLEAR_ALL_EVENTS") continue;
            const DEVOPCHOICE c = Choose(node, item.id);
            ASSERT_EQ(c.requests.size(), 1u) << item.key;
            const DEVOPREQUEST& r = c.requests[0];
            EXPECT_EQ(DeviceOpKey(r.action, r.value1, r.value2), item.key);
            ++checked;
        }
    }
    // The nodes above give 36 such items, so the limit catches a loop that skipped most of them.
    EXPECT_GT(checked, 30);
    // An unknown action, or a value past the last known one (16 for action 6, 3 for an output),
    // has no name and gives an empty string.
    EXPECT_EQ(DeviceOpKey(9, 1, 0), "");
    EXPECT_EQ(DeviceOpKey(6, 17, 0), "");
    EXPECT_EQ(DeviceOpKey(8, 1, 5), "");
}

// What a menu sends reaches the operation client and comes back in its report as it was sent,
// the unit and the point not swapped and the host restored.
TEST(DeviceOpRequest, EveryMenuRequestGoesToTheClientAndBackUnchanged) {
    TREENODEDETAIL nodes[] = {Node(2),      Node(1, 1),    Door("alarm forced duress tamper fire held"),
                              Node(4, 3),   Node(6, 3, 1), Node(7, 4),
                              Output(0, 13)};
    // With a count of 1, clear all on the list sends its eight requests; with none it would add
    // nothing to the test.
    nodes[0].controllerCount = 1;
    std::vector<DEVOPREQUEST> sent;
    for (const TREENODEDETAIL& node : nodes) {
        for (const DEVOPMENUITEM& item : BuildDeviceOpMenu(node, true).items) {
            if (item.id == 0 || item.flags != kDevOpItemEnabled) continue;
            const DEVOPCHOICE choice = Choose(node, item.id);
            sent.insert(sent.end(), choice.requests.begin(), choice.requests.end());
        }
    }
    const kyl::GUID host = {0x6FA459EA, 0xEE8A, 0x3CA4, {0x89, 0x4E, 0xDB, 0x77, 0xE1, 0x60, 0x35, 0x51}};
    // Menu requests often repeat a number, as in 6:-1:-1:2:0, where swapped unit and point would
    // go unseen. Here the five numbers all differ, and the host is not kHost.
    sent.push_back({8, 5, 9, 1, 2, host});  // every field its own value
    ASSERT_GT(sent.size(), 20u);
    for (const DEVOPREQUEST& r : sent) {
        const KYLDEVOPREQ client = DevOpClientRequest(r);
        EXPECT_EQ(client.action, r.action);
        EXPECT_EQ(client.devId, r.devId);
        EXPECT_EQ(client.subDevId, r.subDevId);
        EXPECT_EQ(client.value1, r.value1);
        EXPECT_EQ(client.value2, r.value2);
        // The host is handed in separately on the way back, and the comparison covers the whole
        // request including it.
        EXPECT_EQ(DevOpTreeRequest(client, r.host), r);
    }
}

}  // namespace
