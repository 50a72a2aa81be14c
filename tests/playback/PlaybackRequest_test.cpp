// The playback request of a log, from the recorder's video-device record.
#include <gtest/gtest.h>

#include "playback/PlaybackRequest.h"

TEST(PlaybackRequest, ComesFromTheRecordersRecordAndItsCamera) {
    VIDEODEVICECOPY rec;
    rec.kind = 2;
    rec.address = "127.0.0.1";
    rec.user = "admin";
    rec.password = "dvr3pass";
    rec.ports[0] = 41000;  // video, after the port swap
    rec.ports[1] = 6037;
    rec.ports[2] = 6038;
    rec.cameras.resize(3);
    KYLPLAYBACKINFO info;
    info.dvrId = 3;
    info.startTime = {2024, 2, 0, 29, 10, 30, 0, 0};
    struct CASE {
        int camId;
        bool ok;
        int channel;
    } cases[] = {{1, true, 0}, {3, true, 2}, {0, false, -1}, {4, false, -1}, {-1, false, -1}};
    for (const CASE& c : cases) {
        info.camId = c.camId;
        PLAYBACK_REQUEST r;
        ASSERT_EQ(BuildPlaybackRequest(rec, info, r), c.ok) << c.camId;
        if (!c.ok) continue;
        EXPECT_EQ(r.camera, c.channel);
        EXPECT_EQ(r.port, 41000);
        EXPECT_EQ(r.address, "127.0.0.1");
        EXPECT_EQ(r.password, "dvr3pass");
        EXPECT_EQ(r.start.day, 29);
        EXPECT_EQ(r.end.year, 0);  // no end: the window plays five minutes
    }
    // Every recorder kind reaches a kind the window plays; anything else is refused there.
    for (int kind = 0; kind < 4; ++kind) EXPECT_GE(PlaybackHostType(PlaybackHostKindOfDevice(kind)), 0) << kind;
    EXPECT_LT(PlaybackHostType(PlaybackHostKindOfDevice(7)), 0);
}
