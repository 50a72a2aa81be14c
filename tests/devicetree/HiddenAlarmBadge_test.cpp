// The red count of a collapsed branch: doors in alarm below it show, an open branch shows
// none (its doors show their own alarm).
#include <gtest/gtest.h>

#include "devicetree/DeviceStatus.h"

TEST(HiddenAlarmBadge, CollapsedBranchesCountTheirDoorsInAlarm) {
    struct Case {
        bool expanded;
        int doors;
        const char* badge;
    };
    for (const Case& c : {Case{false, 0, ""}, Case{false, 1, "1"}, Case{false, 7, "7"}, Case{false, 99, "99"},
                          Case{false, 100, "99+"}, Case{true, 3, ""}, Case{false, -1, ""}}) {
        SCOPED_TRACE(c.doors);
        EXPECT_EQ(HiddenAlarmBadge(c.expanded, c.doors), c.badge);
    }
}
