/*
 * Checks how a saved window position is read, corrected against the monitors and written back.
 * UpdateMonitors keeps the monitor list in static state, whereas RestoreWindowPlace gets its
 * screens as an argument, so its cases do not depend on that list. The file test works on real ini
 * files in a temporary folder.
 */
#include "app/ScreenInfomation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/Profile.h"
#include "tests/support/TestFiles.h"

using namespace kylma;

TEST(ScreenInfomation, UpdateMonitorsKeepsTheListAndSaysWhetherItIsEmpty) {
    // The result says whether any monitor is left; an empty update replaces the old list rather
    // than keeping it.
    EXPECT_TRUE(ScreenInfomation::UpdateMonitors({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}));
    ASSERT_EQ(ScreenInfomation::Screens().size(), 2u);
    EXPECT_EQ(ScreenInfomation::Screens()[1], (KYLRECT{1920, 0, 3200, 1024}));
    EXPECT_FALSE(ScreenInfomation::UpdateMonitors({}));
    EXPECT_TRUE(ScreenInfomation::Screens().empty());
}

TEST(ScreenInfomation, PositionRestoreRules) {
    const std::vector<KYLRECT> one = {{0, 0, 1920, 1080}};
    const std::vector<KYLRECT> two = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    const KYLRECT parent = {0, 0, 1000, 700};
    const KYLRECT emptyParent = {0, 0, 0, 0};
    struct Case {
        const char* what;
        MONITORPOS pos;
        std::vector<KYLRECT> screens;
        const KYLRECT* parent;
        WINDOWPLACE want;
    };
    // Input is left, top, right, bottom and the result is left, top, width, height. The width
    // counts the right column but the height does not count the bottom row: 1210 - 10 + 1 = 1201,
    // while 920 - 20 = 900. The minimum is 801 by 600. A position off every screen loses its size
    // too: -5000 to -4000 would be 1001 wide, yet 801 comes back.
    const Case cases[] = {
        {"small rectangle on the screen grows to the minimum",
         {100, 100, 300, 200},
         one,
         nullptr,
         {100, 100, 801, 600}},
        {"large rectangle is kept", {10, 20, 1210, 920}, one, nullptr, {10, 20, 1201, 900}},
        {"off every screen, no parent", {-5000, 100, -4000, 700}, one, nullptr, {0, 0, 801, 600}},
        {"off every screen, with a parent", {-5000, 100, -4000, 700}, one, &parent, {50, 50, 801, 600}},
        {"off every screen, parent of no size",
         {-5000, 100, -4000, 700},
         one,
         &emptyParent,
         {0, 0, 801, 600}},
        {"the right edge counts as inside", {1920, 10, 3000, 1000}, one, nullptr, {1920, 10, 1081, 990}},
        {"the bottom edge counts as inside", {10, 1080, 900, 1700}, one, nullptr, {10, 1080, 891, 620}},
        {"second screen keeps its position", {2000, 100, 3000, 900}, two, nullptr, {2000, 100, 1001, 800}},
        {"no screens at all", {100, 100, 900, 700}, {}, nullptr, {0, 0, 801, 600}},
        {"missing keys read as 0", {0, 0, 0, 0}, one, nullptr, {0, 0, 801, 600}},
    };
    for (const Case& c : cases) EXPECT_EQ(RestoreWindowPlace(c.pos, c.screens, c.parent), c.want) << c.what;
}

TEST(ScreenInfomation, ReadsThePositionAndSavesTheWindowRectangle) {
    char dir[] = "/tmp/kylscreenXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string monitor = std::string(dir) + "/Monitor-T.ini";
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read. PosR is no number and PosB is missing; both must read as 0.
    std::ofstream(monitor) << "[Monitor]\nNum=0\nPosL=-10\nPosT=20\nPosR=abc\n";
    const MONITORPOS pos = ReadMonitorPos(monitor);
    EXPECT_EQ(pos.left, -10);
    EXPECT_EQ(pos.top, 20);
    EXPECT_EQ(pos.right, 0);
    EXPECT_EQ(pos.bottom, 0);

    // The settings file also holds the host list key: a save must keep it.
    const std::string settings = std::string(dir) + "/KylMgrAssistant.ini";
    std::ofstream(settings) << "[HostList]\nKey=00112233445566778899AABBCCDDEEFF\n";
    SaveWindowPos(settings, {100, 50, 901, 650});
    // The default of -1 would reveal a key that was not written.
    EXPECT_EQ(kyl::GetPrivateProfileInt("WndPos", "left", -1, settings.c_str()), 100);
    EXPECT_EQ(kyl::GetPrivateProfileInt("WndPos", "top", -1, settings.c_str()), 50);
    EXPECT_EQ(kyl::GetPrivateProfileInt("WndPos", "right", -1, settings.c_str()), 901);
    EXPECT_EQ(kyl::GetPrivateProfileInt("WndPos", "bottom", -1, settings.c_str()), 650);
    EXPECT_NE(kyltest::ReadFile(settings).find("Key=00112233445566778899AABBCCDDEEFF"), std::string::npos);
    std::system((std::string("rm -rf ") + dir).c_str());
}
