// Look-ups in a host's node records and the port-swap test on the camera list file.
#include "devicetree/DeviceNodes.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace {

// The path carries the process id and the test name, so tests running in parallel do not overwrite
// each other's list file.
class PortSwap : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = (std::filesystem::temp_directory_path() /
                  ("camlist-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini"))
                     .string();
    }
    void TearDown() override { std::filesystem::remove(m_path); }
    // Opening the stream truncates the file, so a second Write in one test replaces the whole list
    // and does not add to it.
    void Write(const std::string& text) { std::ofstream(m_path) << text; }
    std::string m_path;
};

// The file contradicts the expected answers on purpose: 715 and 718 are listed as PELCO yet must
// give false, and 45 is listed as Other yet must give true.
TEST_F(PortSwap, FixedBrandsNeverReadTheFile) {
    Write("[DeviceList]\nDev715=PELCO\nDev718=PELCO\nDev45=Other\n");
    for (uint16_t brand : {45, 111, 65535}) EXPECT_TRUE(HostList_IsPortSwapBrand(brand, m_path)) << brand;
    for (uint16_t brand : {450, 614, 710, 715, 718, 720})
        EXPECT_FALSE(HostList_IsPortSwapBrand(brand, m_path)) << brand;
}

// The name may stand anywhere in the value and in any case. A file that does not exist answers
// false.
TEST_F(PortSwap, DeviceListNamesPelcoInAnyCase) {
    Write("[DeviceList]\nDev716=made by pelco inc\nDev717=Axis\n");
    EXPECT_TRUE(HostList_IsPortSwapBrand(716, m_path));
    EXPECT_FALSE(HostList_IsPortSwapBrand(717, m_path));
    EXPECT_FALSE(HostList_IsPortSwapBrand(716, m_path + ".missing"));
}

// Entries count from PD2 up to but not including PD<Num>. With Num=4 that is PD2 and PD3, so 900,
// 901 and 904 do not match. With Num=2 the range is empty and PD2=902 is ignored. Values are cut
// to 16 bits before the comparison.
TEST_F(PortSwap, ProductListFromTwoBelowNum) {
    Write("[QuorvaneProduct]\nNum=4\nPD0=900\nPD1=901\nPD2=66253\nPD3=903\nPD4=904\n");
    EXPECT_TRUE(HostList_IsPortSwapBrand(717, m_path));  // 66253 = 65536 + 717
    EXPECT_TRUE(HostList_IsPortSwapBrand(903, m_path));
    for (uint16_t brand : {900, 901, 904}) EXPECT_FALSE(HostList_IsPortSwapBrand(brand, m_path)) << brand;

    Write("[QuorvaneProduct]\nNum=2\nPD0=900\nPD1=901\nPD2=902\n");
    EXPECT_FALSE(HostList_IsPortSwapBrand(902, m_path));

    // A huge count from a damaged file is answered from the keys that exist; a missing key reads as 0.
    Write("[QuorvaneProduct]\nNum=2000000000\nPD7=907\n");
    EXPECT_TRUE(HostList_IsPortSwapBrand(907, m_path));
    EXPECT_FALSE(HostList_IsPortSwapBrand(908, m_path));
    EXPECT_TRUE(HostList_IsPortSwapBrand(0, m_path));
}

// Both controllers have id 4, with door 10 in the first and door 11 in the second. Looking up door
// 11 gives null because the search does not go on to the second controller.
TEST(DeviceLookups, TwoLevelLookUpsSearchOnlyTheFirstUnitWithTheId) {
    KYLHOSTNODES host;
    for (int k = 0; k < 2; ++k) {
        auto c = std::make_unique<KYLCONTROLLERINFO>();
        c->ctrl_id = 4;
        auto d = std::make_unique<KYLDOORINFO>();
        d->dr_id = 10 + k;
        c->doors.push_back(std::move(d));
        host.controllers.push_back(std::move(c));
    }
    EXPECT_EQ(HostList_FindController(host, 4), host.controllers[0].get());
    EXPECT_NE(HostList_FindDoor(host, 10, 4), nullptr);
    EXPECT_EQ(HostList_FindDoor(host, 11, 4), nullptr);
    EXPECT_EQ(HostList_FindDoor(host, 10, 5), nullptr);

    auto box = std::make_unique<KYLIOBOXINFO>();
    box->iobox_id = 2;
    auto in = std::make_unique<KYLIOPININFO>();
    in->io_id = 1;
    box->inputs.push_back(std::move(in));
    host.ioboxes.push_back(std::move(box));
    // Inputs and outputs are separate lists: id 1 exists as an input only, so the same ids find no
    // output.
    EXPECT_NE(HostList_FindInput(host, 1, 2), nullptr);
    EXPECT_EQ(HostList_FindOutput(host, 1, 2), nullptr);

    std::vector<KYLIODATA> points(3);
    points[0] = {.io_id = 5, .io_type = 0};
    points[1] = {.io_id = 5, .io_type = 1};
    points[2] = {.io_id = 5, .io_type = 1};
    // Point 0 has the right id but is of type 0, so the first type 1 entry must be returned, and
    // not the equal one after it.
    EXPECT_EQ(HostList_FindOutputModel(points, 5), &points[1]);
    EXPECT_EQ(HostList_FindOutputModel(points, 6), nullptr);
}

}  // namespace
