#include "app/FolderSet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(FolderSet, LayoutWithDefaultDataFolder) {
    CFolderSet f;
    ASSERT_TRUE(f.Build("/opt/kyl/", "", 1));
    EXPECT_EQ(f.GetProgramFolder(), "/opt/kyl/");
    EXPECT_EQ(f.GetDataFolder(), "/opt/kyl/KylMgrAssistant/");
    EXPECT_EQ(f.GetStyleFolder(), "/opt/kyl/KylMgrAssistant/Style1/");
    EXPECT_EQ(f.GetPhotoRootFolder(), "/opt/kyl/KylMgrAssistant/Photo/");
    EXPECT_EQ(f.GetUserPhotoFolder(), "/opt/kyl/KylMgrAssistant/Photo/User/");
    EXPECT_EQ(f.GetSnapshotFolder(), "/opt/kyl/KylMgrAssistant/Photo/Snapshot/");
    EXPECT_EQ(f.GetCarPlateDebugFile(), "/opt/kyl/KylMgrAssistant/DebugDump/car_plate_log.ini");
    EXPECT_EQ(f.GetCarPlateUiDebugFile(), "/opt/kyl/KylMgrAssistant/DebugDump/car_plate_log_ui.ini");
}

TEST(FolderSet, GivenDataFolderKeepsPhotosUnderProgramFolder) {
    CFolderSet f;
    ASSERT_TRUE(f.Build("/opt/kyl/", "/srv/Data/", 0));
    EXPECT_EQ(f.GetDataFolder(), "/srv/Data/");
    EXPECT_EQ(f.GetStyleFolder(), "/opt/kyl/KylMgrAssistant/Style0/");
    EXPECT_EQ(f.GetUserPhotoFolder(), "/opt/kyl/KylMgrAssistant/Photo/User/");
    EXPECT_EQ(f.GetCarPlateDebugFile(), "/srv/Data/DebugDump/car_plate_log.ini");

    // Without the final "/" names are appended to the last component directly.
    ASSERT_TRUE(f.Build("/opt/kyl/", "/srv/Data", -3));
    EXPECT_EQ(f.GetDataFolder() + "KylMgrAssistant.rec", "/srv/DataKylMgrAssistant.rec");
    EXPECT_EQ(f.GetStyleFolder(), "/opt/kyl/KylMgrAssistant/Style-3/");
}

TEST(FolderSet, NoProgramFolderFails) {
    CFolderSet f;
    EXPECT_FALSE(f.Build("", "/srv/Data/", 1));
}

class FolderSetOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kyl_folderset_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string m_root;
};

TEST_F(FolderSetOnDisk, CreatesDataAndPhotoFolders) {
    CFolderSet f;
    ASSERT_TRUE(f.Build(m_root + "/", "", 1));
    f.CreateFolders();
    f.CreateFolders();  // existing folders are no error
    for (const std::string& dir :
         {f.GetDataFolder(), f.GetPhotoRootFolder(), f.GetUserPhotoFolder(), f.GetSnapshotFolder()}) {
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
    }
    EXPECT_FALSE(fs::exists(f.GetStyleFolder()));
    EXPECT_FALSE(fs::exists(m_root + "/KylMgrAssistant/DebugDump"));
}

TEST_F(FolderSetOnDisk, DataFolderWithoutSlashIsCreatedItself) {
    fs::create_directory(m_root + "/prog");
    CFolderSet f;
    ASSERT_TRUE(f.Build(m_root + "/prog/", m_root + "/Data", 1));
    f.CreateFolders();
    EXPECT_TRUE(fs::is_directory(m_root + "/Data"));
    // Single-level creates: the photo folders need program folder + "KylMgrAssistant/",
    // which only the default data folder brings.
    EXPECT_FALSE(fs::exists(m_root + "/prog/KylMgrAssistant"));
}

// Start-up names each folder it cannot write, with the system's reason, and leaves nothing
// behind in those it can.
TEST_F(FolderSetOnDisk, UnwritableFoldersAreNamedWithTheirReason) {
    fs::create_directories(m_root + "/prog/KylMgrAssistant");  // where the photo folders go
    std::ofstream(m_root + "/plainfile") << "x";
    fs::create_directory(m_root + "/locked");
    const bool root = ::geteuid() == 0;  // root writes through the mode bits
    fs::permissions(m_root + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    auto problem = [](const std::string& dir, int err) {
        return std::vector<std::string>{dir + " cannot be written (" + std::strerror(err) + ")"};
    };
    const struct {
        std::string data;
        std::vector<std::string> problems;
    } cases[] = {
        {"", {}},
        {m_root + "/Data/", {}},
        {m_root + "/none/deeper/", problem(m_root + "/none/deeper/", ENOENT)},
        {m_root + "/plainfile/", problem(m_root + "/plainfile/", ENOTDIR)},
        {m_root + "/locked/", root ? std::vector<std::string>{} : problem(m_root + "/locked/", EACCES)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        CFolderSet f;
        ASSERT_TRUE(f.Build(m_root + "/prog/", c.data, 1));
        f.CreateFolders();
        EXPECT_EQ(f.UnwritableFolders(), c.problems);
        // No probe file is left behind.
        EXPECT_TRUE(fs::is_empty(f.GetSnapshotFolder()));
        if (!c.data.empty() && fs::is_directory(c.data)) {
            EXPECT_TRUE(fs::is_empty(c.data));
        }
    }
    fs::permissions(m_root + "/locked", fs::perms::owner_all);
}

TEST(FolderSet, ProcessWideSet) {
    CFolderSet f;
    ASSERT_TRUE(f.Build("/opt/kyl/", "", 2));
    SetFolderSet(f);
    EXPECT_EQ(GetFolderSet().GetStyleFolder(), "/opt/kyl/KylMgrAssistant/Style2/");
}

}  // namespace
