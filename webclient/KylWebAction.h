#pragma once
// Web-service actions: the identifier and the value of the "action" query key (for the two
// image sources, the value of "From" of the image script).

#include <cstdint>

enum KYLWEBACT_ID : int32_t {
    KYLWEBACT_ID_NONE = 0,
    KYLWEBACT_ID_LOGIN = 1,
    KYLWEBACT_ID_LOGOUT = 2,
    KYLWEBACT_ID_WEBCLIENTLOGIN = 3,
    KYLWEBACT_ID_GETALLDEVICES = 4,
    KYLWEBACT_ID_GETUPDATEDDEVSTATUS = 5,
    KYLWEBACT_ID_DOOROPERATION = 6,
    KYLWEBACT_ID_LANEOPERATION = 7,
    KYLWEBACT_ID_IOBOXIOOPERATION = 8,
    KYLWEBACT_ID_GETDVRSNAPSHOT = 9,
    KYLWEBACT_ID_GETLOGS = 10,
    KYLWEBACT_ID_GETCARD = 11,
    KYLWEBACT_ID_EDITCARD = 12,
    KYLWEBACT_ID_GETVEHICLE = 13,
    KYLWEBACT_ID_EDITVEHICLE = 14,
    KYLWEBACT_ID_GETUSER = 15,
    KYLWEBACT_ID_EDITUSER = 16,
    KYLWEBACT_ID_USERIDLIST = 17,
    KYLWEBACT_ID_CARDNOLIST = 18,
    KYLWEBACT_ID_VEHICLEPLATELIST = 19,
    KYLWEBACT_ID_GETUSRPHOTO = 20,
    KYLWEBACT_ID_GETIMG = 21,
};

struct KYLWEBACTION {
    int32_t id;
    const char* name;
};

constexpr int KYLWEBACT_COUNT = 22;
extern const KYLWEBACTION g_kylWebActions[KYLWEBACT_COUNT];

// The table name of an action; null outside 0..21.
const char* KylWebActionName(int32_t id);

// Operation names sent after "operation="; null for a code outside the table.
const char* KylDoorOperationName(int32_t code);   // 1..16
const char* KylLaneOperationName(int32_t code);   // 1..4
const char* KylIoBoxOperationName(int32_t code);  // 1..4
