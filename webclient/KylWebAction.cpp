/*
 * Translates numeric action and operation codes into the words the web service expects. Actions
 * index their table directly from 0, while operation codes start at 1 and go through one shared
 * bounds-checked lookup. Codes outside a table give null, which callers must test before building
 * a URL.
 */
#include "webclient/KylWebAction.h"

#include <cstddef>

// KylWebActionName uses the position and never reads the id field, so entries must stay in the
// order of the enum.
const KYLWEBACTION g_kylWebActions[KYLWEBACT_COUNT] = {
    {KYLWEBACT_ID_NONE, "None"},
    {KYLWEBACT_ID_LOGIN, "LOGIN"},
    {KYLWEBACT_ID_LOGOUT, "LOGOUT"},
    {KYLWEBACT_ID_WEBCLIENTLOGIN, "WEBCLIENT_LOGIN"},
    {KYLWEBACT_ID_GETALLDEVICES, "GET_ALL_DEVICES"},
    {KYLWEBACT_ID_GETUPDATEDDEVSTATUS, "GET_UPDATED_DEVICE_STATUS"},
    {KYLWEBACT_ID_DOOROPERATION, "DOOR_OPERATION"},
    {KYLWEBACT_ID_LANEOPERATION, "LANE_OPERATION"},
    {KYLWEBACT_ID_IOBOXIOOPERATION, "IOBOX_IO_OPERATION"},
    {KYLWEBACT_ID_GETDVRSNAPSHOT, "GET_DVR_SNAPSHOT"},
    {KYLWEBACT_ID_GETLOGS, "GET_LOGS"},
    {KYLWEBACT_ID_GETCARD, "GET_CARD"},
    {KYLWEBACT_ID_EDITCARD, "EDIT_CARD"},
    {KYLWEBACT_ID_GETVEHICLE, "GET_VEHICLE"},
    {KYLWEBACT_ID_EDITVEHICLE, "EDIT_VEHICLE"},
    {KYLWEBACT_ID_GETUSER, "GET_USER"},
    {KYLWEBACT_ID_EDITUSER, "EDIT_USER"},
    {KYLWEBACT_ID_USERIDLIST, "USER_ID_LIST"},
    {KYLWEBACT_ID_CARDNOLIST, "CARD_NO_LIST"},
    {KYLWEBACT_ID_VEHICLEPLATELIST, "VEHICLE_PLATE_LIST"},
    {KYLWEBACT_ID_GETUSRPHOTO, "Photo"},
    {KYLWEBACT_ID_GETIMG, "IMG"},
};

// Id 0 is inside the range and yields "None", not null.
const char* KylWebActionName(int32_t id) {
    if (id < 0 || id >= KYLWEBACT_COUNT) return nullptr;
    return g_kylWebActions[id].name;
}

namespace {

// The position is the code, counted from 1 and read left to right across each row:
// "CLEAR_FORCED_OPEN" is 2 and "CLEAR_DURESS" is 3. Inserting an entry in the middle renumbers
// those after it.
const char* const kDoorOps[] = {
    "STOP_ALARM",          "CLEAR_FORCED_OPEN",
    "CLEAR_DURESS",        "CLEAR_DEPREDATION",
    "CLEAR_FIRE",          "CLEAR_HELD_OPEN",
    "CLEAR_ACCESS_DENIED", "CLEAR_TRAILGATING",
    "CLEAR_URGENT_CODE",   "UNLOCK_DOOR",
    "LOCK_DOWN",           "FORCE_UNLOCK",
    "FORCE_LOCK",          "CLEAR_FORCE_LOCKUNLOCK",
    "RECONNECT",           "SYNC",
};
const char* const kLaneOps[] = {"UNLOCK_DOOR", "LANE_RECOG", "RECONNECT", "SYNC"};
const char* const kIoBoxOps[] = {"TRIGGER_OUTPUT", "TRIGGER_OUTPUT_ON", "TRIGGER_OUTPUT_OFF", "RECONNECT"};

// N is deduced from the array, so a name appended to a table widens its valid range without
// further changes.
template <std::size_t N>
const char* Lookup(const char* const (&table)[N], int32_t code) {
    if (code < 1 || code > static_cast<int32_t>(N)) return nullptr;
    return table[code - 1];
}

}  // namespace

const char* KylDoorOperationName(int32_t code) { return Lookup(kDoorOps, code); }
const char* KylLaneOperationName(int32_t code) { return Lookup(kLaneOps, code); }
const char* KylIoBoxOperationName(int32_t code) { return Lookup(kIoBoxOps, code); }
