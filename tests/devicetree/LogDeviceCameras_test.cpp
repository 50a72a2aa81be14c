// The cameras of the tree node each kind of log names, read through the shared log device.
#include "devicetree/LogDeviceCameras.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Door 1 of controller 1, lane 1 of unit 1 and point 2 of box 4 each hold one camera on recorder
// 5, on channels 0, 1 and 2. The channel in a result therefore shows which node the lookup
// reached.
KYLDEVICELIST List() {
    KYLDEVICELIST l;
    KYLCTRLDATA c;
    c.ctrl_id = 1;
    c.name = "Main";
    KYLDOORDATA door;
    door.dr_id = 1;
    door.dr_work_mode = "CARD";
    door.cameras = {{5, 0}};
    c.doors.push_back(door);
    l.ctrls.push_back(c);
    // The unit and the lane have the door's numbers: only the log's kind tells them apart.
    KYLLPRDATA lpr;
    lpr.lpr_id = 1;
    lpr.name = "Gate";
    KYLLANEDATA lane;
    lane.land_id = 1;
    lane.name = "In";
    lane.recogCameras = {{5, 1}};
    lpr.lanes.push_back(lane);
    l.lprs.push_back(lpr);
    KYLIOBOXDATA box;
    box.iobox_id = 4;
    box.name = "Box";
    box.points = {{.io_id = 2, .io_type = 1, .name = "Siren"}};
    box.points[0].cameras = {{5, 2}};
    l.ioboxes.push_back(box);
    KYLDVRDATA d;
    d.dvr_id = 5;
    d.name = "Rec5";
    d.dvr_type = "DVR";
    d.address = "127.0.0.5";
    d.camera = {"Cam0", "Cam1", "Cam2"};
    l.dvrs.push_back(d);
    return l;
}

remotelog::LOGENTRY Log(int kind, int32_t device, int32_t point) {
    remotelog::LOGENTRY log;
    switch (kind) {
        case 0: log = KYLACCESSLOG{}; break;
        case 1: log = KYLALARMLOG{}; break;
        case 2: log = KYLEVENTLOG{}; break;
        case 3: log = KYLLPRLOG{}; break;
        default: log = KYLIOBOXLOG{}; break;
    }
    // The kind has to be set first, because assigning a log type afterwards would replace the
    // entry and lose the numbers.
    remotelog::SetLogDevice(log, device, point);
    return log;
}

}  // namespace

TEST(LogDeviceCameras, EachLogKindFindsItsOwnNodesCameras) {
    CHostTreeModel model;
    auto host = std::make_unique<KYLHOSTINFO>();
    host->guid = kyl::NewGuid();
    host->HostName = "North";
    host->Address = "127.0.0.1";
    host->byHostKind = KYLHOST_KIND_FILE;
    // Copied before the move below, which leaves host null.
    const kyl::GUID guid = host->guid;
    model.AddHost(std::move(host));
    model.ApplyDeviceList(guid, List());
    // The nodes name their recorder by the number 5, while the results name it by guid, so the
    // expected values are built from this device. The assertion stops the test before a null
    // pointer is dereferenced.
    const auto dvr = model.GetVideoDevice(5, guid);
    ASSERT_TRUE(dvr);

    struct CASE {
        const char* name;
        int kind;
        int32_t device, point;
        int camera;  // -1: no node
    } cases[] = {
        {"access", 0, 1, 1, 0},
        {"alarm", 1, 1, 1, 0},
        {"event", 2, 1, 1, 0},
        {"lpr", 3, 1, 1, 1},
        {"iobox output", 4, 4, 2, 2},
        {"no such door", 0, 1, 9, -1},
        {"no controller", 1, -1, -1, -1},
        {"no lane", 3, 1, -1, -1},
        {"io point of a door's number", 4, 1, 1, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with an unrelated camera. A found node must replace it and a failed
        // lookup must clear it, so appending or leaving old content would fail the case.
        std::vector<CAMERAREF> refs{{kyl::NewGuid(), 7}};
        const bool found =
            GetLogDeviceCameras(model, guid, remotelog::LogDevice(Log(c.kind, c.device, c.point)), refs);
        EXPECT_EQ(found, c.camera >= 0);
        if (c.camera >= 0)
            EXPECT_EQ(refs, (std::vector<CAMERAREF>{{dvr->guid, c.camera}}));
        else
            EXPECT_TRUE(refs.empty());
    }

    // A plain log list names no device, so it takes the same path as a missing node: false, and
    // the old entry cleared.
    std::vector<CAMERAREF> refs{{kyl::NewGuid(), 7}};
    EXPECT_FALSE(GetLogDeviceCameras(model, guid, remotelog::LogDevice(KYLLOGLIST{}), refs));
    EXPECT_TRUE(refs.empty());
    // The numbers are those of the access case that succeeds above, so only the unknown host guid
    // can make this fail.
    EXPECT_FALSE(GetLogDeviceCameras(model, kyl::NewGuid(), remotelog::LogDevice(Log(0, 1, 1)), refs));
}
