// Which device and point each log kind names, read from a log, from a list and written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/remotelog/LogDevice.h"

using namespace remotelog;

namespace {

// Builds one log with its device and point in the fields that kind uses. The kind is this test's
// own number, the same as in kCases: 0 to 2 use controller and door, 3 uses reader and lane, and
// the rest use box and input.
LOGENTRY Entry(int kind, int32_t device, int32_t point) {
    switch (kind) {
        case 0: {
            KYLACCESSLOG l;
            l.log_controller_id = device, l.log_door_id = point;
            return l;
        }
        case 1: {
            KYLALARMLOG l;
            l.log_controller_id = device, l.log_door_id = point;
            return l;
        }
        case 2: {
            KYLEVENTLOG l;
            l.log_controller_id = device, l.log_door_id = point;
            return l;
        }
        case 3: {
            KYLLPRLOG l;
            l.log_lpr_id = device, l.log_lane_id = point;
            // Fields of the same kind that name no device must not be read.
            l.log_parking_id = 77;
            return l;
        }
        default: {
            KYLIOBOXLOG l;
            l.log_iobox_id = device, l.log_io_id = point;
            l.log_io_type = 77;
            return l;
        }
    }
}

// A LOGENTRY holds one kind at a time, so just one of these lookups is non-null and one list grows
// by one entry.
void Append(KYLLOGLIST& list, const LOGENTRY& log) {
    if (auto* a = std::get_if<KYLACCESSLOG>(&log)) list.access.push_back(*a);
    if (auto* a = std::get_if<KYLALARMLOG>(&log)) list.alarm.push_back(*a);
    if (auto* e = std::get_if<KYLEVENTLOG>(&log)) list.event.push_back(*e);
    if (auto* l = std::get_if<KYLLPRLOG>(&log)) list.lpr.push_back(*l);
    if (auto* i = std::get_if<KYLIOBOXLOG>(&log)) list.iobox.push_back(*i);
}

struct CASE {
    const char* name;
    int kind;
    int32_t device, point;
    LogDeviceKind want;
};

// Some rows use -1 for a missing device or point. The kind must still be named then, because it
// follows from the type of the log and not from its ids.
const CASE kCases[] = {
    {"access", 0, 3, 2, LogDeviceKind::door},       {"alarm", 1, 4, 0, LogDeviceKind::door},
    {"event", 2, 12, 7, LogDeviceKind::door},       {"lpr", 3, 5, 1, LogDeviceKind::lane},
    {"iobox", 4, 9, 15, LogDeviceKind::io},         {"access no device", 0, -1, -1, LogDeviceKind::door},
    {"lpr no lane", 3, 5, -1, LogDeviceKind::lane}, {"iobox no box", 4, -1, 3, LogDeviceKind::io},
};

}  // namespace

// Takes each row through three routes that must agree: the single log, a list holding only that
// log, and a log written by SetLogDevice and read back.
TEST(LogDevice, EveryKindReadAloneInAListAndWrittenBack) {
    for (const CASE& c : kCases) {
        SCOPED_TRACE(c.name);
        const LOGENTRY log = Entry(c.kind, c.device, c.point);
        const LOGDEVICE d = LogDevice(log);
        EXPECT_EQ(d.kind, c.want);
        EXPECT_EQ(d.deviceId, c.device);
        EXPECT_EQ(d.pointId, c.point);

        KYLLOGLIST list;
        Append(list, log);
        const LOGDEVICE fromList = LogDevice(list);
        EXPECT_EQ(fromList.kind, c.want);
        EXPECT_EQ(fromList.deviceId, c.device);
        EXPECT_EQ(fromList.pointId, c.point);

        // A fresh log of the kind with the device written in reads back the same, and only
        // the device fields change.
        LOGENTRY written = Entry(c.kind, -1, -1);
        // The entry starts with -1 in both fields, so the ids read back for a row with real ones
        // can only come from this call.
        SetLogDevice(written, c.device, c.point);
        const LOGDEVICE back = LogDevice(written);
        EXPECT_EQ(back.deviceId, c.device);
        EXPECT_EQ(back.pointId, c.point);
        if (auto* l = std::get_if<KYLLPRLOG>(&written)) {
            // 77 is not used as a device or point in any row, so it would stand out if it were
            // read as one, and its loss would show that the write touched a neighbouring field.
            EXPECT_EQ(l->log_parking_id, 77);
        }
        if (auto* i = std::get_if<KYLIOBOXLOG>(&written)) {
            EXPECT_EQ(i->log_io_type, 77);
        }
    }
}

TEST(LogDevice, ListWithoutADeviceLogNamesNone) {
    KYLLOGLIST list;
    EXPECT_EQ(LogDevice(list).kind, LogDeviceKind::none);
    // A system log makes the list non-empty but names no device, so the answer must stay none with
    // both ids at -1.
    list.system.emplace_back();
    const LOGDEVICE d = LogDevice(list);
    EXPECT_EQ(d.kind, LogDeviceKind::none);
    EXPECT_EQ(d.deviceId, -1);
    EXPECT_EQ(d.pointId, -1);
}

// Append keeps each kind in its own member, so the order between kinds is not the order of
// arrival. With access 1 and lanes 2 and 8 the answer is lane 2: the later kind wins, then its
// first log. Adding box 3 moves the answer to io 3.
TEST(LogDevice, ListOfSeveralKindsNamesTheLastKindAndItsFirstLog) {
    KYLLOGLIST list;
    Append(list, Entry(0, 1, 1));
    Append(list, Entry(3, 2, 2));
    Append(list, Entry(3, 8, 8));
    LOGDEVICE d = LogDevice(list);
    EXPECT_EQ(d.kind, LogDeviceKind::lane);
    EXPECT_EQ(d.deviceId, 2);
    Append(list, Entry(4, 3, 3));
    d = LogDevice(list);
    EXPECT_EQ(d.kind, LogDeviceKind::io);
    EXPECT_EQ(d.deviceId, 3);
}
