/*
 * Builds an artificial device list sized by four counts, identical for identical arguments, so
 * benchmark runs can be compared. Recorders come first, then controllers with doors, LPRs with
 * lanes and IO boxes with points. One running counter deals cameras to the doors and carries on
 * into the lanes.
 */
#pragma once
// Device lists of a chosen size for the device tree benchmarks.
#include <algorithm>
#include <string>

#include "webclient/DeviceList.h"

namespace kylbench {

// controllers x 4 doors, lprs x 2 lanes, ioboxes x 8 points, dvrs x 8 cameras; every door and
// lane shows one camera, taken from the recorders in turn.
inline KYLDEVICELIST MakeDeviceList(int controllers, int lprs, int ioboxes, int dvrs) {
    KYLDEVICELIST l;
    for (int d = 0; d < dvrs; ++d) {
        KYLDVRDATA dvr;
        dvr.dvr_id = d + 1;
        dvr.dvr_type = "DVR";
        dvr.address = "10.1.0." + std::to_string(d + 1);
        dvr.port = 8000;
        dvr.cmd_port = 9000;
        for (int c = 0; c < 8; ++c) dvr.camera.push_back("Cam " + std::to_string(c + 1));
        l.dvrs.push_back(dvr);
    }
    int link = 0;
    auto nextLink = [&link, dvrs] {
        // Goes round the recorders before moving to the next camera: with 20 recorders, link 0
        // gives {1, 0}, 19 gives {20, 0}, 20 gives {1, 1} and 160 is back at {1, 0}. The max
        // avoids a division by zero when dvrs is 0.
        const KYLCAMLINK c{link % std::max(dvrs, 1) + 1, (link / std::max(dvrs, 1)) % 8};
        ++link;
        return c;
    };
    for (int c = 0; c < controllers; ++c) {
        KYLCTRLDATA ctrl;
        // Ids are index plus one, so a change naming controller 25, door 3 matches
        // ctrls[24].doors[2].
        ctrl.ctrl_id = c + 1;
        ctrl.ctrl_status = {"CONNECTED"};
        for (int d = 0; d < 4; ++d) {
            KYLDOORDATA door;
            door.dr_id = d + 1;
            door.dr_work_mode = "CARD";
            door.dr_status = {"CLOSE"};
            door.cameras.push_back(nextLink());
            ctrl.doors.push_back(door);
        }
        l.ctrls.push_back(ctrl);
    }
    for (int u = 0; u < lprs; ++u) {
        KYLLPRDATA lpr;
        lpr.lpr_id = u + 1;
        lpr.lpr_status = {"CONNECTED"};
        for (int n = 0; n < 2; ++n) {
            KYLLANEDATA lane;
            lane.land_id = n + 1;
            lane.recogCameras.push_back(nextLink());
            lpr.lanes.push_back(lane);
        }
        l.lprs.push_back(lpr);
    }
    for (int b = 0; b < ioboxes; ++b) {
        KYLIOBOXDATA box;
        box.iobox_id = b + 1;
        box.iobox_status = {"CONNECTED"};
        for (int p = 0; p < 8; ++p) {
            KYLIODATA point;
            // Two points share each id and differ by type: p = 5 gives id 3, type 1.
            point.io_id = p / 2 + 1;
            point.io_type = p % 2;
            point.io_status = {"ENABLE"};
            box.points.push_back(point);
        }
        l.ioboxes.push_back(box);
    }
    return l;
}

}  // namespace kylbench
