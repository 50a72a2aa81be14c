// Live streams' status alarms: which camera states send a stream record, and what it names.
#include "liveview/StreamAlarms.h"

#include <gtest/gtest.h>

namespace {

VIDEODEVICECOPY Recorder() {
    VIDEODEVICECOPY d;
    d.guid = kyl::NewGuid();
    d.hostGuid = kyl::NewGuid();
    d.hostName = "North";
    d.name = "Rec5";
    for (int i = 0; i < 2; ++i) d.cameras.push_back({d.guid, i, "Cam" + std::to_string(i), "127.0.0.5"});
    return d;
}

TEST(StreamAlarms, LostRaisesBitZeroBackOrClosedClearsItAndOnlyChangesGoOut) {
    const VIDEODEVICECOPY rec = Recorder();
    CStreamAlarms alarms;
    struct Step {
        int camera, state;
        const char* reason;
        int mask;  // -1: nothing sent
        const char* sentReason;
    } steps[] = {
        {0, 1, "", 0, ""},  // first state seen: zero returns a stored alarm
        {0, 1, "", -1, ""}, {0, 2, "Video lost", 1, "Video lost"}, {0, 2, "Link disconnected", -1, ""},
        {0, 1, "", 0, ""},  {1, 2, "", 1, "Stream lost"},  // no reason from the child: the bit's own text
        {1, 0, "", 0, ""},                                 // closed by the operator
        {1, 5, "", -1, ""},                                // not a live state
        {2, 2, "", -1, ""},                                // a camera the device does not have
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(index++);
        const auto a = alarms.OnCameraState(rec, s.camera, s.state, s.reason, "Stream lost");
        ASSERT_EQ(a.has_value(), s.mask >= 0);
        if (!a) continue;
        EXPECT_EQ(a->kind, remotelog::StatusAlarmKind::stream);
        EXPECT_EQ(a->host, rec.hostGuid);  // the site, not the recorder
        EXPECT_EQ(a->deviceGuid, rec.guid);
        EXPECT_EQ(a->deviceId, s.camera);
        EXPECT_EQ(a->mask, uint32_t(s.mask));
        EXPECT_EQ(a->reason, s.sentReason);
        EXPECT_EQ(a->server, "North");
        EXPECT_EQ(a->device, "Rec5");
        EXPECT_EQ(a->point, "Cam" + std::to_string(s.camera));
        EXPECT_EQ(a->bitText[0], "Stream lost");
    }
}

TEST(StreamAlarms, TheSameCameraNumberOfAnotherDeviceIsAnotherStream) {
    const VIDEODEVICECOPY a = Recorder(), b = Recorder();
    CStreamAlarms alarms;
    ASSERT_TRUE(alarms.OnCameraState(a, 0, 2, "", "Stream lost"));
    const auto other = alarms.OnCameraState(b, 0, 2, "", "Stream lost");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->deviceGuid, b.guid);
}

}  // namespace
