// The snapshots the program gave the list, by place: a snapshot names its log, steps to its
// neighbours at the same place only, and what is kept stays bounded.
#include <gtest/gtest.h>

#include "remotelog/LogMediaIndex.h"

namespace {

// Different numbers give different servers; the rest of the GUID stays zero.
kyl::GUID Host(uint32_t n) {
    kyl::GUID g{};
    g.Data1 = n;
    return g;
}

// An access log at the place that controller and door make up. The log id is the same for each
// record built here, so the tests tell logs apart by snapshot name and place, not by id.
KYLACCESSLOG Access(int controller, int door, const std::string& snapshot, const std::string& time = "") {
    KYLACCESSLOG l;
    l.log_id = 1;
    l.log_controller_id = controller;
    l.log_door_id = door;
    l.log_door = "Door " + std::to_string(door);
    l.log_msg = "Access granted";
    l.log_time = time;
    l.log_snapshot1 = snapshot;
    return l;
}

}  // namespace

TEST(LogMediaIndex, SnapshotsStepWithinTheirOwnPlace) {
    CLogMediaIndex index;
    KYLLOGLIST logs;
    // Door 2's picture arrives between the two of door 1, so a step from a1.jpg has to pass over
    // b1.jpg to reach a2.jpg.
    logs.access = {Access(1, 1, "a1.jpg", "2027-01-03 08:00:00"), Access(1, 2, "b1.jpg"),
                   Access(1, 1, "a2.jpg")};
    KYLALARMLOG alarm;
    alarm.log_controller_id = 1;
    alarm.log_door_id = 1;
    alarm.log_door = "Door 1";
    alarm.log_msg = "Forced open";
    alarm.log_time_start = "2027-01-03 08:00:05";
    alarm.log_snapshot1 = "a3.jpg";
    alarm.log_snapshot2 = "a3.jpg";  // both links to one picture: one step, not two
    logs.alarm = {alarm};
    index.Remember(Host(1), "Site 1", logs);
    // A second batch for the same place continues its sequence instead of starting a new one: door
    // 1 then holds a1, a2, a3, a4, the alarm's picture following the access logs of its own batch.
    KYLLOGLIST more;
    more.access = {Access(1, 1, "a4.jpg")};
    index.Remember(Host(1), "Site 1", more);
    // The same door on another server is another place.
    index.Remember(Host(2), "Site 2", more);

    // An empty name means there is no neighbour: the step runs off the oldest or the newest end,
    // the place has a single picture, or the name is not known. -1 steps to the older picture and
    // 1 to the newer.
    EXPECT_EQ(index.Neighbour(Host(1), "a1.jpg", -1), "");
    EXPECT_EQ(index.Neighbour(Host(1), "a1.jpg", 1), "a2.jpg");
    EXPECT_EQ(index.Neighbour(Host(1), "a2.jpg", 1), "a3.jpg");
    EXPECT_EQ(index.Neighbour(Host(1), "a3.jpg", 1), "a4.jpg");
    EXPECT_EQ(index.Neighbour(Host(1), "a3.jpg", -1), "a2.jpg");
    EXPECT_EQ(index.Neighbour(Host(1), "a4.jpg", 1), "");
    EXPECT_EQ(index.Neighbour(Host(1), "b1.jpg", 1), "");
    EXPECT_EQ(index.Neighbour(Host(2), "a4.jpg", -1), "");
    EXPECT_EQ(index.Neighbour(Host(1), "unknown.jpg", 1), "");

    LOGMEDIA m;
    ASSERT_TRUE(index.Find(Host(1), "a3.jpg", m));
    EXPECT_EQ(m.server, "Site 1");
    EXPECT_EQ(m.place, "Door 1");
    // An alarm has no single log time; the one reported is its start time.
    EXPECT_EQ(m.time, "2027-01-03 08:00:05");
    EXPECT_EQ(m.category, KYLLOG_CAT_ALARM);
    EXPECT_EQ(m.message, "Forced open");
    ASSERT_TRUE(index.Find(Host(2), "a4.jpg", m));
    EXPECT_EQ(m.server, "Site 2");
    EXPECT_FALSE(index.Find(Host(3), "a4.jpg", m));
}

TEST(LogMediaIndex, APlaceKeepsItsNewestAndTheLeastFedPlacesGo) {
    CLogMediaIndex index;
    // Ten more than a place holds. The pictures are fed one per batch as s0 to s(n-1), so s0 to s9
    // drop out and s10 becomes the oldest one kept.
    const size_t n = CLogMediaIndex::kSnapshotsPerPlace + 10;
    for (size_t i = 0; i < n; ++i) {
        KYLLOGLIST l;
        l.access = {Access(1, 1, "s" + std::to_string(i) + ".jpg")};
        index.Remember(Host(1), "Site", l);
    }
    LOGMEDIA m;
    EXPECT_FALSE(index.Find(Host(1), "s0.jpg", m));
    EXPECT_FALSE(index.Find(Host(1), "s9.jpg", m));
    EXPECT_TRUE(index.Find(Host(1), "s10.jpg", m));
    EXPECT_EQ(index.Neighbour(Host(1), "s10.jpg", -1), "");  // the oldest kept
    // The newest end is intact: the last but one still steps to the last.
    EXPECT_EQ(index.Neighbour(Host(1), "s" + std::to_string(n - 2) + ".jpg", 1),
              "s" + std::to_string(n - 1) + ".jpg");

    // Door 1 fed again just before the cap is passed: the place fed least recently goes, not it.
    for (size_t d = 2; d <= CLogMediaIndex::kPlaces; ++d) {
        KYLLOGLIST l;
        // Controller 2 keeps these doors apart from door 1 of controller 1. Doors 2 to kPlaces
        // make kPlaces - 1 places, which with the first one fills the index exactly, so nothing
        // has been dropped yet.
        l.access = {Access(2, int(d), "d" + std::to_string(d) + ".jpg")};
        index.Remember(Host(1), "Site", l);
    }
    EXPECT_EQ(index.PlaceCount(), CLogMediaIndex::kPlaces);
    KYLLOGLIST again;
    // Feeding controller 1's door 1 again makes it the most recently fed place, which leaves
    // controller 2's door 2 as the one fed longest ago.
    again.access = {Access(1, 1, "fresh.jpg")};
    index.Remember(Host(1), "Site", again);
    KYLLOGLIST extra;
    extra.access = {Access(3, 1, "extra.jpg")};
    // One place too many: the count stays at the cap, and d2.jpg goes with its place while
    // fresh.jpg survives, although its place was created first.
    index.Remember(Host(1), "Site", extra);
    EXPECT_EQ(index.PlaceCount(), CLogMediaIndex::kPlaces);
    EXPECT_FALSE(index.Find(Host(1), "d2.jpg", m));
    EXPECT_TRUE(index.Find(Host(1), "fresh.jpg", m));
    EXPECT_TRUE(index.Find(Host(1), "extra.jpg", m));
    // A log without a snapshot adds no place.
    KYLLOGLIST none;
    none.access = {Access(9, 9, "")};
    index.Remember(Host(1), "Site", none);
    EXPECT_EQ(index.PlaceCount(), CLogMediaIndex::kPlaces);
}

TEST(LogMediaIndex, AllPlacesTogetherStayWithinTheirBound) {
    CLogMediaIndex index;
    // Twenty full places more than the total bound has room for, so the loop must push out earlier
    // places even though none exceeds its own limit.
    const size_t places = CLogMediaIndex::kSnapshots / CLogMediaIndex::kSnapshotsPerPlace + 20;
    for (size_t d = 0; d < places; ++d) {
        KYLLOGLIST l;
        for (size_t i = 0; i < CLogMediaIndex::kSnapshotsPerPlace; ++i)
            l.access.push_back(Access(1, int(d), "p" + std::to_string(d) + "_" + std::to_string(i) + ".jpg"));
        index.Remember(Host(1), "Site", l);
        // Checked after each batch, so the bound may not be exceeded between batches and trimmed
        // later.
        ASSERT_LE(index.SnapshotCount(), CLogMediaIndex::kSnapshots) << d;
    }
    LOGMEDIA m;
    EXPECT_FALSE(index.Find(Host(1), "p0_63.jpg", m));  // the first place fed went
    // The newest place keeps every snapshot and its steps.
    const std::string last = "p" + std::to_string(places - 1) + "_";
    EXPECT_TRUE(index.Find(Host(1), last + "0.jpg", m));
    EXPECT_EQ(index.Neighbour(Host(1), last + "0.jpg", 1), last + "1.jpg");
}

TEST(LogMediaIndex, APlaybackRangeNamesItsLog) {
    CLogMediaIndex index;
    KYLLOGLIST logs;
    KYLLPRLOG lpr;
    lpr.log_lpr_id = 1;
    lpr.log_lane_id = 2;
    lpr.log_lane = "Gate in";
    lpr.log_msg = "Plate read";
    lpr.log_time = "20270103080005";  // as the server writes it
    lpr.log_playback1 =
        "StartTime=20270103080000&EndTime=20270103080500&UTC=20270103070000&DvrID=1&DvrCamID=0";
    logs.lpr = {lpr};
    index.Remember(Host(1), "Site 1", logs);
    KYLPLAYBACKINFO info;
    ASSERT_TRUE(ParsePlaybackInfo(lpr.log_playback1, info)) << "the fixture's text must be a playback text";
    LOGMEDIA m;
    // The lookup takes the parsed range, not the text, so the index has to match a log by the
    // values that ParsePlaybackInfo yields.
    ASSERT_TRUE(index.FindPlayback(Host(1), info, m));
    EXPECT_EQ(m.place, "Gate in");
    EXPECT_EQ(m.category, KYLLOG_CAT_LPR);
    // The compact server time 20270103080005 comes back in the dashed form that the other
    // categories use.
    EXPECT_EQ(m.time, "2027-01-03 08:00:05");
    EXPECT_FALSE(index.FindPlayback(Host(2), info, m));
    // The same recorder and times with another camera is a different playback, so the camera is
    // part of the match.
    info.camId += 1;
    EXPECT_FALSE(index.FindPlayback(Host(1), info, m));
}
