// What the tree counts as a problem, the alarm counts kept as the edits arrive, what a screen
// reader hears of a node's state, and the keys that keep expansion across a rebuild.
#include "devicetree/TreeProblems.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "devicetree/TreeExpansion.h"
#include "tests/devicetree/TreeSites.h"

namespace {

using kyltest::SiteList;
using kyltest::SiteTree;

KYLDEVICELIST WithDoorStatus(KYLDEVICELIST list, int ctrl, int door, std::vector<std::string> status) {
    list.ctrls[ctrl].doors[door].dr_status = std::move(status);
    return list;
}

TEST(TreeProblems, RulesAndWhatAScreenReaderHears) {
    const KYLTEXTFN noText = [](const std::string&) { return std::string(); };
    DOORFLAGS forced;
    forced.forcedOpen = true;
    forced.heldOpen = true;
    DOORFLAGS openOnly;
    openOnly.open = true;
    openOnly.accessDenied = true;
    struct Case {
        int kind;
        int image;
        DOORFLAGS flags;
        HOSTNODESTATE state;
        bool problem;
        const char* description;
    };
    const Case cases[] = {
        {3, kImgDoor, forced, HOSTNODESTATE::none, true, "in alarm: Forced Open, Held Open"},
        {3, kImgDoor, openOnly, HOSTNODESTATE::none, false, ""},  // open and denied are no alarms
        {300, 1, {}, HOSTNODESTATE::notAnswering, true, "not answering"},
        {300, 1, {}, HOSTNODESTATE::lost, true, "not answering"},
        {300, 1, {}, HOSTNODESTATE::loginRefused, true, "Log-in refused"},
        {300, 16, {}, HOSTNODESTATE::up, false, ""},
        {300, 7, {}, HOSTNODESTATE::connecting, false, ""},
        {1, kImgControllerDown, {}, HOSTNODESTATE::none, true, "offline"},
        {1, kImgControllerUp, {}, HOSTNODESTATE::none, false, ""},
        {4, kImgLprDown, {}, HOSTNODESTATE::none, true, "offline"},
        {7, kImgIoBoxDown, {}, HOSTNODESTATE::none, true, "offline"},
        {7, kImgIoBoxUp, {}, HOSTNODESTATE::none, false, ""},
        {204, kImgIoBoxDown, {}, HOSTNODESTATE::none, false, ""},  // image 9 on an input is no state
        {2, kImgControllerDown, {}, HOSTNODESTATE::none, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TreeProblem_IsProblem(c.kind, c.image, c.flags, c.state), c.problem)
            << c.kind << "/" << c.image;
        EXPECT_EQ(TreeProblem_Description(c.kind, c.image, c.flags, c.state, noText), c.description)
            << c.kind << "/" << c.image;
    }
    // The flag names are the tooltip's, in the operator's language.
    const KYLTEXTFN german = [](const std::string& key) {
        return key == "DOOR_FORCED_OPEN"    ? std::string("Aufgebrochen")
               : key == "IDS_TREE_IN_ALARM" ? std::string("Alarm: %s")
                                            : std::string();
    };
    DOORFLAGS one;
    one.forcedOpen = true;
    EXPECT_EQ(TreeProblem_Description(3, kImgDoor, one, HOSTNODESTATE::none, german), "Alarm: Aufgebrochen");
}

TEST(TreeProblems, OneDoorInAlarmAmong200SitesIsTheOnlyProblem) {
    SiteTree t;
    for (int i = 0; i < 200; ++i) {
        t.AddSite(i, "Site " + std::to_string(i));
        t.State(i, KYLCONNSTATE::loggedIn);
        t.List(i, SiteList(5, 4));
    }
    EXPECT_TRUE(t.index.Problems().empty());
    t.List(137, WithDoorStatus(SiteList(5, 4), 2, 3, {"FORCED_OPEN", "OPEN"}));
    const uint64_t door = t.Node(137, 3, 3, 4);
    ASSERT_NE(door, 0u);
    EXPECT_EQ(t.index.Problems(), std::unordered_set<uint64_t>{door});
    const uint64_t host = t.Node(137, 300);
    EXPECT_EQ(t.index.HostAlarmCount(host), 1);

    // The problems-only view: the door and its ancestors; every other site, and every sibling
    // on the way down, hidden; the ancestors opened.
    const uint64_t category = t.index.Find(t.Node(137, 1, 3))->parent;
    TREEFILTERVIEW view = TreeProblem_FilterView(t.index, 0);
    EXPECT_EQ(view.shown, (std::unordered_set<uint64_t>{host, category, t.Node(137, 1, 3), door}));
    EXPECT_EQ(view.hidden.size(), 199u + 2u + 4u + 3u);     // other sites; categories; controllers; doors
    EXPECT_FALSE(view.hidden.count(t.Node(136, 3, 3, 4)));  // below a hidden site: hidden with it
    std::sort(view.expand.begin(), view.expand.end());
    std::vector<uint64_t> opened = {host, category, t.Node(137, 1, 3)};
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(view.expand, opened);
    // The node the operator went to is shown too, with its way down.
    view = TreeProblem_FilterView(t.index, t.Node(5, 6, 1, 2));
    EXPECT_TRUE(view.shown.count(t.Node(5, 6, 1, 2)) && view.shown.count(t.Node(5, 4, 1)));
    EXPECT_FALSE(view.hidden.count(t.Node(5, 300)));
    EXPECT_EQ(t.index.Find(t.Node(137, 1, 3))->alarmDoorsBelow, 1);  // its controller
    EXPECT_EQ(t.index.HostAlarmCount(t.Node(136, 300)), 0);

    // The host stops answering: it counts as well; back up, it does not.
    t.State(137, KYLCONNSTATE::notAnswering);
    EXPECT_EQ(t.index.HostAlarmCount(host), 2);
    EXPECT_EQ(t.index.Problems().size(), 2u);
    t.State(137, KYLCONNSTATE::loggedIn);
    EXPECT_EQ(t.index.HostAlarmCount(host), 1);

    // A second alarm flag on the same door is the same door; the alarm clearing ends it.
    t.List(137, WithDoorStatus(SiteList(5, 4), 2, 3, {"FORCED_OPEN", "HELD_OPEN"}));
    EXPECT_EQ(t.index.HostAlarmCount(host), 1);
    const uint64_t version = t.index.ProblemsVersion();
    t.List(137, SiteList(5, 4));
    EXPECT_EQ(t.index.HostAlarmCount(host), 0);
    EXPECT_TRUE(t.index.Problems().empty());
    EXPECT_GT(t.index.ProblemsVersion(), version);
}

TEST(TreeProblems, RebuildsAndRemovalsTakeTheirCountsWithThem) {
    SiteTree t;
    t.AddSite(0, "North");
    t.AddSite(1, "South");
    t.List(0, WithDoorStatus(WithDoorStatus(SiteList(2, 2), 0, 0, {"ALARM"}), 1, 1, {"FIRE"}));
    t.List(1, SiteList(1, 1, false));  // every device of South offline
    const uint64_t north = t.Node(0, 300);
    EXPECT_EQ(t.index.HostAlarmCount(north), 2);
    EXPECT_EQ(t.index.Problems().size(), 2u + 3u);  // two doors; a controller, an LPR unit, an IO box

    // A rebuild whose list no longer has the second controller: one door in alarm left.
    t.List(0, WithDoorStatus(SiteList(1, 2), 0, 0, {"ALARM"}));
    EXPECT_EQ(t.index.HostAlarmCount(north), 1);
    EXPECT_EQ(t.index.Problems().size(), 1u + 3u);

    t.Feed(t.model.DeleteHost(kyltest::SiteGuid(1)));
    EXPECT_EQ(t.index.Problems().size(), 1u);
    t.Feed(t.model.DeleteHost(kyltest::SiteGuid(0)));
    EXPECT_TRUE(t.index.Problems().empty());
    EXPECT_EQ(t.index.Size(), 0u);
}

TEST(TreeExpansion, KeysOutliveARebuildAndVanishWithTheirNodes) {
    SiteTree t;
    t.AddSite(0, "North");
    t.List(0, SiteList(3, 2));
    CTreeExpansion expansion;
    const uint64_t ctrl2 = t.Node(0, 1, 2), ctrl3 = t.Node(0, 1, 3);
    expansion.SetExpanded(t.index.Find(ctrl2)->key, true);
    expansion.SetExpanded(t.index.Find(ctrl3)->key, true);
    expansion.SetSelected(t.index.Find(t.Node(0, 3, 2, 1))->key);

    // The same list again makes every node anew, under new ids, with the same keys.
    t.List(0, SiteList(3, 2));
    EXPECT_NE(t.Node(0, 1, 2), ctrl2);
    expansion.Prune(t.index);
    EXPECT_EQ(expansion.ExpandedCount(), 2u);
    EXPECT_TRUE(expansion.IsExpanded(t.index.Find(t.Node(0, 1, 2))->key));
    ASSERT_TRUE(expansion.Selected());
    EXPECT_EQ(t.index.FindByKey(*expansion.Selected()), t.Node(0, 3, 2, 1));

    // A list without the third controller: its key is dropped, the selection too once its
    // door is gone.
    t.List(0, SiteList(1, 2));
    expansion.Prune(t.index);
    EXPECT_EQ(expansion.ExpandedCount(), 0u);
    EXPECT_FALSE(expansion.Selected());
}

}  // namespace
