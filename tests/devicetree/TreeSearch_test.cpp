// The tree's search over the window thread's index: which names match, in what order, with
// which path; what the status brackets and the category rows never match.
#include "devicetree/TreeSearch.h"

#include <gtest/gtest.h>

#include "tests/devicetree/TreeSites.h"

namespace {

using kyltest::SiteList;
using kyltest::SiteTree;

std::vector<std::string> Paths(const CTreeIndex& index, const std::vector<uint64_t>& ids) {
    std::vector<std::string> out;
    for (uint64_t id : ids) out.push_back(TreeSearch_Path(index, id));
    return out;
}

class TreeSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tree.AddSite(0, "North Gate");
        m_tree.AddSite(1, "Лесной склад");  // a Cyrillic site name
        m_tree.AddSite(2, "Site 12");
        m_tree.List(0, SiteList(1, 2));
        m_tree.List(1, SiteList(1, 1));
        m_tree.List(2, SiteList(3, 2));
    }
    std::vector<std::string> Find(const std::string& query) const {
        return Paths(m_tree.index, TreeSearch_Find(m_tree.index, query));
    }
    SiteTree m_tree;
};

TEST_F(TreeSearchTest, NamesMatchWithTheirPathsInTreeOrder) {
    const std::string sep = " \xE2\x80\xBA ";
    struct Case {
        const char* query;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"Site 12", {"Site 12"}},
        {"door 2",
         {"North Gate" + sep + "Controller 1" + sep + "Door 2",
          "Site 12" + sep + "Controller 1" + sep + "Door 2",
          "Site 12" + sep + "Controller 2" + sep + "Door 2",
          "Site 12" + sep + "Controller 3" + sep + "Door 2"}},
        {"  CONTROLLER 3 ", {"Site 12" + sep + "Controller 3"}},  // case and surrounding blanks
        {"lane 2",
         {"North Gate" + sep + "LPR 1" + sep + "Lane 2", "Лесной склад" + sep + "LPR 1" + sep + "Lane 2",
          "Site 12" + sep + "LPR 1" + sep + "Lane 2"}},
        {"output",
         {"North Gate" + sep + "IOBox 1" + sep + "Output 2",
          "Лесной склад" + sep + "IOBox 1" + sep + "Output 2",
          "Site 12" + sep + "IOBox 1" + sep + "Output 2"}},
        // A camera is found under the door it shows at.
        {"recorder-gate",
         {"North Gate" + sep + "Controller 1" + sep + "Door 1" + sep + "Recorder-Gate",
          "Лесной склад" + sep + "Controller 1" + sep + "Door 1" + sep + "Recorder-Gate",
          "Site 12" + sep + "Controller 1" + sep + "Door 1" + sep + "Recorder-Gate"}},
        {"ЛЕСНОЙ", {"Лесной склад"}},  // Cyrillic capitals fold too
        {"Card", {}},                  // the bracketed work mode is no part of the name
        {"Controllers", {}},           // nor are the category rows searched
        {"Door 9", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.query), c.paths) << "query \"" << c.query << "\"";
}

TEST_F(TreeSearchTest, FollowsRenamesRebuildsAndRemovals) {
    KYLHOSTINFO renamed;
    renamed.guid = kyltest::SiteGuid(0);
    renamed.HostName = "South Gate";
    m_tree.Feed(m_tree.model.UpdateHost(renamed));
    EXPECT_TRUE(Find("north").empty());
    EXPECT_EQ(Find("south"), std::vector<std::string>{"South Gate"});

    // A rebuild with fewer controllers: the old nodes are gone from the index as well.
    m_tree.List(2, SiteList(1, 2));
    EXPECT_TRUE(Find("controller 3").empty());
    EXPECT_EQ(Find("controller").size(), 3u);

    m_tree.Feed(m_tree.model.DeleteHost(kyltest::SiteGuid(2)));
    EXPECT_TRUE(Find("site 12").empty());
}

TEST(TreeSearchFold, FoldsTheScriptsOperatorsNameSitesIn) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"ABC xyz 09", "abc xyz 09"},
        {"ÀÉÎÕÜ×Þ", "àéîõü×þ"},                        // Latin-1, the multiplication sign stays
        {"ŁÓDŹ ŚWIĘTOKRZYSKA", "łódź świętokrzyska"},  // Latin Extended-A
        {"ΑΘΗΝΑ Ά", "αθηνα ά"},
        {"МОСКВА Ё", "москва ё"},
        {"東京 ドア", "東京 ドア"},  // no case: unchanged
        {"\xC3", "\xC3"},            // a cut sequence is copied as it is
    };
    for (const Case& c : cases) EXPECT_EQ(TreeSearch_Fold(c.in), c.out) << c.in;
}

}  // namespace
