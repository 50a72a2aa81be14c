// The window thread's index and the tree's model hold each distinct text once for all the nodes
// that show it: what the rows show follows status changes and renames node by node, and a
// rebuild or a removal leaves no text behind. The key look-up keeps the newest node of a key.
#include "devicetree/TreeIndex.h"

#include <gtest/gtest.h>

#include "devicetree/TreeSearch.h"
#include "tests/devicetree/TreeSites.h"

namespace {

using kyltest::SiteList;
using kyltest::SiteTree;

TEST(TreeIndexTexts, SitesAlikeShareTheirTextsAndGiveThemBack) {
    SiteTree t;
    t.AddSite(0, "Depot");
    t.List(0, SiteList(2, 2));
    const size_t oneSite = t.index.TextsHeld();
    const size_t oneSiteInModel = t.model.TextsHeld();
    const size_t nodesOfOne = t.index.Size();
    for (int i = 1; i < 4; ++i) {
        t.AddSite(i, "Depot");
        t.List(i, SiteList(2, 2));
    }
    EXPECT_EQ(t.index.Size(), 4 * nodesOfOne);
    EXPECT_EQ(t.index.TextsHeld(), oneSite);  // four sites of the same names hold one site's texts
    EXPECT_EQ(t.model.TextsHeld(), oneSiteInModel);

    // The rows show the model's texts, the status bracket included; the name has none.
    const TREEINDEXNODE* door = t.index.Find(t.Node(3, 3, 1, 1));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->Text(), door->Name() + "  [Card]");
    EXPECT_EQ(door->Folded(), TreeSearch_Fold(door->Name()));

    // One site's connection changes its own row only.
    t.State(1, KYLCONNSTATE::connectionFailed);
    const std::string lost = t.index.Find(t.Node(1, 300))->Text();
    EXPECT_NE(lost, "Depot");
    EXPECT_EQ(t.index.Find(t.Node(1, 300))->Name(), "Depot");
    for (int i : {0, 2, 3}) EXPECT_EQ(t.index.Find(t.Node(i, 300))->Text(), "Depot") << i;
    EXPECT_EQ(t.model.NodeDetail(t.Node(1, 300))->text, lost);
    EXPECT_EQ(t.model.NodeDetail(t.Node(0, 300))->text, "Depot");

    // A rename changes that site's name and folded name; the others keep the shared ones.
    KYLHOSTINFO renamed;
    renamed.guid = kyltest::SiteGuid(2);
    renamed.HostName = "North Yard";
    t.Feed(t.model.UpdateHost(renamed));
    EXPECT_EQ(t.index.Find(t.Node(2, 300))->Name(), "North Yard");
    EXPECT_EQ(t.index.Find(t.Node(2, 300))->Folded(), "north yard");
    EXPECT_EQ(t.index.Find(t.Node(3, 300))->Name(), "Depot");
    EXPECT_EQ(t.index.Find(t.Node(3, 300))->Folded(), "depot");

    // Rebuilding a site again and again holds no more texts than the site needs.
    const size_t before = t.index.TextsHeld();
    const size_t beforeInModel = t.model.TextsHeld();
    for (int round = 0; round < 3; ++round) t.List(0, SiteList(2, 2));
    EXPECT_EQ(t.index.TextsHeld(), before);
    EXPECT_EQ(t.model.TextsHeld(), beforeInModel);

    for (int i = 0; i < 4; ++i) t.Feed(t.model.DeleteHost(kyltest::SiteGuid(i)));
    EXPECT_EQ(t.index.Size(), 0u);
    EXPECT_EQ(t.index.TextsHeld(), 0u);
    EXPECT_EQ(t.model.TextsHeld(), 0u);
}

TEST(TreeIndexTexts, ClearGivesEveryTextBack) {
    SiteTree t;
    t.AddSite(0, "Depot");
    t.List(0, SiteList(1, 2));
    ASSERT_GT(t.index.TextsHeld(), 0u);
    ASSERT_GT(t.model.TextsHeld(), 0u);
    t.index.Clear();
    t.model.Clear();
    EXPECT_EQ(t.index.TextsHeld(), 0u);
    EXPECT_EQ(t.model.TextsHeld(), 0u);
}

TREEEDIT InsertEdit(uint64_t id, uint64_t parent, const TREENODEKEY& key, const std::string& text) {
    TREEEDIT e;
    e.op = TREEEDIT::Op::insert;
    e.id = id;
    e.parent = parent;
    e.kind = key.kind;
    e.key = key;
    e.text = e.name = text;
    return e;
}

TREEEDIT DeleteEdit(uint64_t id) {
    TREEEDIT e;
    e.op = TREEEDIT::Op::deleteSubtree;
    e.id = id;
    return e;
}

TEST(TreeIndexKeys, TheNewestNodeOfAKeyIsFoundAndNoneOnceItGoes) {
    TREENODEKEY host{300};
    host.hostGuid = kyltest::SiteGuid(1);
    TREENODEKEY door{3};
    door.hostGuid = host.hostGuid;
    door.deviceId = 1;
    door.subId = 1;
    TREENODEKEY otherDoor = door;
    otherDoor.subId = 2;

    CTreeIndex index;
    index.Apply(InsertEdit(1, 0, host, "Site"));
    index.Apply(InsertEdit(2, 1, door, "Door 1"));
    index.Apply(InsertEdit(3, 1, otherDoor, "Door 2"));
    index.Apply(InsertEdit(4, 1, door, "Door 1"));  // the same door, made again
    EXPECT_EQ(index.FindByKey(door), 4u);
    EXPECT_EQ(index.FindByKey(otherDoor), 3u);
    index.Apply(DeleteEdit(2));  // the older node going leaves the newer one found
    EXPECT_EQ(index.FindByKey(door), 4u);
    index.Apply(DeleteEdit(4));
    EXPECT_EQ(index.FindByKey(door), 0u);
    EXPECT_EQ(index.FindByKey(otherDoor), 3u);
    index.Apply(DeleteEdit(1));
    EXPECT_EQ(index.FindByKey(host), 0u);
    EXPECT_EQ(index.FindByKey(otherDoor), 0u);
    EXPECT_EQ(index.TextsHeld(), 0u);
}

}  // namespace
