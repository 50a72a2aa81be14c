/*
 * Checks the main window's geometry as plain rectangle arithmetic, with no window created, and the
 * tree width kept in an ini file. A first layout picks the panel widths; later ones are given its
 * tree and zone rectangles and take the widths from them. The ini test works on a file in a
 * temporary folder.
 */
#include "app/MainDlgLayout.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace kylma;

namespace {

// Leaves first, tree and zone at their defaults, which makes this the input of a first layout. A
// later layout has to set all three.
MAINDLGLAYOUTINPUT Input(KYLRECT client, bool shown) {
    MAINDLGLAYOUTINPUT in;
    in.client = client;
    in.treeShown = shown;
    in.toggleSize = {12, 60};
    in.closeSize = {24, 24};
    in.maxSize = {24, 24};
    in.minSize = {24, 24};
    return in;
}

}  // namespace

TEST(MainDlgLayout, FirstLayoutGivesTheFirstWidths) {
    const MAINDLGLAYOUT l = ComputeMainDlgLayout(Input({0, 0, 1024, 768}, true));
    EXPECT_EQ(l.title, (KYLRECT{0, 0, 1024, 49}));
    EXPECT_EQ(l.tree, (KYLRECT{2, 49, 252, 764}));
    // The toggle is centred on the tree's right edge, 252 - 6 = 246, and on the middle of its
    // height: (49 + 764) / 2 = 406, less 30, is 376.
    EXPECT_EQ(l.toggle, (KYLRECT{246, 376, 258, 436}));
    EXPECT_EQ(l.zone, (KYLRECT{624, 49, 1024, 764}));
    // third = (764 - 49) / 3 = 238
    EXPECT_EQ(l.live[0], (KYLRECT{633, 58, 1015, 296}));
    // Live views are one third high and 2 apart: 58 + 238 = 296, then 298 + 238 = 536. Playback
    // takes what is left, down to 6 above the zone's bottom.
    EXPECT_EQ(l.live[1], (KYLRECT{633, 298, 1015, 536}));
    EXPECT_EQ(l.playback, (KYLRECT{633, 538, 1015, 758}));
    EXPECT_EQ(l.logList, (KYLRECT{260, 49, 624, 764}));
    // The buttons are placed from the right, 10 in from the edge and 4 apart: 1024 - 10 - 24 =
    // 990, then 990 - 4 - 24 = 962.
    EXPECT_EQ(l.closeBtn, (KYLRECT{990, 14, 1014, 38}));
    EXPECT_EQ(l.maxBtn, (KYLRECT{962, 14, 986, 38}));
    EXPECT_EQ(l.minBtn, (KYLRECT{934, 14, 958, 38}));
}

TEST(MainDlgLayout, LaterLayoutsKeepWidthsAndHideThePanelAtTheLeft) {
    MAINDLGLAYOUTINPUT in = Input({0, 0, 1024, 768}, true);
    const MAINDLGLAYOUT first = ComputeMainDlgLayout(in);

    struct Case {
        KYLRECT client;
        bool shown;
        KYLRECT tree, toggle, zone, live0, live1, playback, logList;
    };
    // The zone keeps its 400: 1279 - 400 = 879. The hidden tree keeps its 250: 8 - 250 = -242, and
    // the log list starts at 8 + 8 = 16.
    const Case cases[] = {
        // Hidden: right edge at left + 8, width kept; the zone's right edge is one in.
        {{0, 0, 1280, 1024},
         false,
         {-242, 49, 8, 1020},
         {2, 504, 14, 564},
         {879, 49, 1279, 1020},
         {888, 58, 1270, 381},
         {888, 383, 1270, 706},
         {888, 708, 1270, 1014},
         {16, 49, 879, 1020}},
        {{0, 0, 800, 600},
         true,
         {2, 49, 252, 596},
         {246, 292, 258, 352},
         {399, 49, 799, 596},
         {408, 58, 790, 240},
         {408, 242, 790, 424},
         {408, 426, 790, 590},
         {260, 49, 399, 596}},
    };
    for (const Case& c : cases) {
        in = Input(c.client, c.shown);
        in.first = false;
        // Both rows start from the first layout and not from each other, so their order does not
        // matter.
        in.tree = first.tree;
        in.zone = first.zone;
        const MAINDLGLAYOUT l = ComputeMainDlgLayout(in);
        EXPECT_EQ(l.tree, c.tree);
        EXPECT_EQ(l.toggle, c.toggle);
        EXPECT_EQ(l.zone, c.zone);
        EXPECT_EQ(l.live[0], c.live0);
        EXPECT_EQ(l.live[1], c.live1);
        EXPECT_EQ(l.playback, c.playback);
        EXPECT_EQ(l.logList, c.logList);
    }
}

TEST(MainDlgLayout, ViewZoneBandsAndBottomStrip) {
    // Each rectangle lies inside the one before, by 1, then 4, then 1: left edges 600, 601, 605,
    // 606.
    const VIEWZONEBANDS b = ViewZoneBands({600, 49, 1000, 700});
    EXPECT_EQ(b.line1, (KYLRECT{600, 49, 1000, 700}));
    EXPECT_EQ(b.zone1, (KYLRECT{601, 50, 999, 699}));
    EXPECT_EQ(b.line2, (KYLRECT{605, 54, 995, 695}));
    EXPECT_EQ(b.zone2, (KYLRECT{606, 55, 994, 694}));
    EXPECT_EQ(BottomStrip({0, 0, 1024, 768}), (KYLRECT{0, 764, 1024, 768}));
}

// A kept width that no panel can have (hand-edited, or from another screen's desk) is no
// width at all: the panel starts at its first width.
TEST(MainDlgLayout, KeptTreeWidthIsReadOnlyWhenItIsAPanelsWidth) {
    char dir[] = "/tmp/kyllayoutXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/KylMgrAssistant.ini";
    // No file exists yet, and 0 stands for no kept width.
    EXPECT_EQ(ReadTreeWidth(path), 0);
    const struct {
        const char* text;
        int read;
    } cases[] = {{"330", 330}, {"150", 150}, {"149", 0}, {"1201", 0}, {"-40", 0}, {"wide", 0}};
    for (const auto& c : cases) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // ReadTreeWidth opens the file.
        std::ofstream(path) << "[WndPos]\nleft=1\n[Layout]\nTreeWidth=" << c.text << "\n";
        EXPECT_EQ(ReadTreeWidth(path), c.read) << c.text;
    }
    SaveTreeWidth(path, 412);
    EXPECT_EQ(ReadTreeWidth(path), 412);
    // The window position beside it stays.
    std::ifstream in(path);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("left=1"), std::string::npos);
    std::filesystem::remove_all(dir);
}
