/*
 * Checks how CFolderSet turns a program folder, an optional data folder and a style number into
 * paths, and what it then does on disk. Build settles the layout that the getters return,
 * CreateFolders makes some of those folders, and UnwritableFolders reports the ones that cannot be
 * written. Path-only cases use made-up folders, while the rest work in a temporary tree that the
 * fixtures make and remove. InstalledFolderSet adds a prefix with bin/, lib/ and share/ and points
 * XDG_DATA_HOME into the same tree, so the user's files land there too.
 */
#include "app/FolderSet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An empty data folder selects KylMgrAssistant/ below the program folder, and the third argument
// becomes the number in the style folder's name.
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

// Only the data files and DebugDump follow a given data folder. Style and photos stay below the
// program folder.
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
    // Build was called a second time on the same object, so its results replace the earlier ones.
    // The style number goes into the name with its sign: -3 gives Style-3.
    EXPECT_EQ(f.GetStyleFolder(), "/opt/kyl/KylMgrAssistant/Style-3/");
}

// A data folder does not make up for a missing program folder: Build returns false.
TEST(FolderSet, NoProgramFolderFails) {
    CFolderSet f;
    EXPECT_FALSE(f.Build("", "/srv/Data/", 1));
}

class FolderSetOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kyl_folderset_XXXXXX";
        // mkdtemp writes the final name over the XXXXXX, so the template must be a writable array
        // and m_root can be set only after the call.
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
    // The set knows the paths of the style folder and DebugDump, but CreateFolders makes neither.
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
    // Read and execute without write: the folder can still be entered and listed, but creating a
    // file in it fails with EACCES. That does not hold for root, so the expected list for this row
    // is empty then.
    fs::permissions(m_root + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Builds the expected list of exactly one message. Taking the reason from strerror keeps the
    // comparison independent of the C library's wording.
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
        // The whole list is compared, so a photo folder reported by mistake would fail the row as
        // well.
        EXPECT_EQ(f.UnwritableFolders(), c.problems);
        // No probe file is left behind.
        EXPECT_TRUE(fs::is_empty(f.GetSnapshotFolder()));
        // fs::is_empty throws on a path that does not exist, so none/deeper/ must be skipped, and
        // plainfile/ is no directory. The row with empty data has no path of its own to look at.
        if (!c.data.empty() && fs::is_directory(c.data)) {
            EXPECT_TRUE(fs::is_empty(c.data));
        }
    }
    fs::permissions(m_root + "/locked", fs::perms::owner_all);
}

// A program in <prefix>/bin/ beside <prefix>/lib/kylmgrassistant/ is an installed package:
// shipped files come from the prefix, the user's files from the XDG data folder.
class InstalledFolderSet : public FolderSetOnDisk {
protected:
    // The base SetUp has to run first, since every path here starts with m_root. The variables are
    // saved before setenv changes one of them.
    void SetUp() override {
        FolderSetOnDisk::SetUp();
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            // nullopt marks a variable that was not set, which TearDown must unset again; an empty
            // string would be a different state.
            m_savedEnv.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        m_prefix = m_root + "/usr/";
        fs::create_directories(m_prefix + "bin");
        fs::create_directories(m_prefix + "lib/kylmgrassistant");
        fs::create_directories(m_prefix + "share/kylmgrassistant/Style1");
        std::ofstream(m_prefix + "share/kylmgrassistant/KylMgrAssistant.xml") << "<x/>";
        ::setenv("XDG_DATA_HOME", (m_root + "/home/u/.local/share").c_str(), 1);
    }
    // The environment belongs to the whole process, so values left behind would reach the tests
    // that run later. The temporary tree goes last, through the base class.
    void TearDown() override {
        for (const auto& [name, value] : m_savedEnv) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        FolderSetOnDisk::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
    std::string m_prefix;
};

TEST_F(InstalledFolderSet, ShippedFilesFromThePrefixUserFilesFromXdg) {
    const std::string user = m_root + "/home/u/.local/share/KylMgrAssistant/";
    CFolderSet f;
    ASSERT_TRUE(f.Build(m_prefix + "bin/", "", 2));
    EXPECT_TRUE(f.IsInstalled());
    EXPECT_EQ(f.GetProgramFolder(), m_prefix + "bin/");
    EXPECT_EQ(f.GetModuleFolder(), m_prefix + "lib/kylmgrassistant/");
    // SetUp made only Style1, so this path is formed from the number without the folder having to
    // exist.
    EXPECT_EQ(f.GetStyleFolder(), m_prefix + "share/kylmgrassistant/Style2/");
    EXPECT_EQ(f.GetLanguageFile(), m_prefix + "share/kylmgrassistant/KylMgrAssistant.xml");
    EXPECT_EQ(f.GetDataFolder(), user);
    EXPECT_EQ(f.GetUserPhotoFolder(), user + "Photo/User/");
    EXPECT_EQ(f.GetSnapshotFolder(), user + "Photo/Snapshot/");
    EXPECT_EQ(f.GetCrashFolder(), user);
    EXPECT_EQ(f.GetCarPlateDebugFile(), user + "DebugDump/car_plate_log.ini");

    // A new account has no ~/.local/share yet: the user's folder is made with its parents,
    // private, and nothing is written under the prefix.
    f.CreateFolders();
    for (const std::string& dir : {user, f.GetUserPhotoFolder(), f.GetSnapshotFolder()})
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
    // Equal to owner_all means mode 0700, checked on a parent folder that had to be made on the
    // way. The mask drops the set-id and sticky bits from the comparison.
    EXPECT_EQ(fs::status(m_root + "/home/u/.local").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(f.UnwritableFolders().empty());
    EXPECT_FALSE(fs::exists(m_prefix + "bin/KylMgrAssistant"));
}

TEST_F(InstalledFolderSet, GivenDataFolderKeepsPhotosInTheUserFolderAndMayHoldItsOwnLanguageFile) {
    const std::string data = m_root + "/desk/";
    fs::create_directory(data);
    CFolderSet f;
    ASSERT_TRUE(f.Build(m_prefix + "bin/", data, 1));
    EXPECT_EQ(f.GetDataFolder(), data);
    EXPECT_EQ(f.GetUserPhotoFolder(), m_root + "/home/u/.local/share/KylMgrAssistant/Photo/User/");
    // The data folder is still empty at this point, so the language file is the shipped one.
    EXPECT_EQ(f.GetLanguageFile(), m_prefix + "share/kylmgrassistant/KylMgrAssistant.xml");

    // A site's own texts in the data folder win over the shipped file.
    std::ofstream(data + "KylMgrAssistant.xml") << "<x/>";
    ASSERT_TRUE(f.Build(m_prefix + "bin/", data, 1));
    EXPECT_EQ(f.GetLanguageFile(), data + "KylMgrAssistant.xml");
}

// The result ends in exactly one slash whether or not the variable did. An unset, empty or
// relative XDG_DATA_HOME falls back to .local/share/ below HOME, again without doubling a slash:
// "/h/" gives "/h/.local/share/".
TEST_F(InstalledFolderSet, UserDataHomeFollowsTheXdgRules) {
    const struct {
        const char* xdg;  // nullptr: unset
        const char* home;
        std::string expected;
    } cases[] = {
        {"/x/data", "/h", "/x/data/"},
        {"/x/data/", "/h", "/x/data/"},
        {"relative/data", "/h", "/h/.local/share/"},  // not absolute: ignored
        {"", "/h/", "/h/.local/share/"},
        {nullptr, "/h", "/h/.local/share/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        if (c.xdg)
            ::setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        ::setenv("HOME", c.home, 1);
        // UserDataHome is static and needs no Build. It follows the environment at the time of the
        // call, so both variables are set anew for each row.
        EXPECT_EQ(CFolderSet::UserDataHome(), c.expected);
    }
}

TEST_F(InstalledFolderSet, OnlyAProgramInBinBesideLibIsInstalled) {
    // The build tree's layout: modules beside the program, even when a lib/ folder is near.
    fs::create_directories(m_root + "/build/app/lib/kylmgrassistant");
    // Each near miss meets one condition only: opt/bin/ has the right name but no
    // lib/kylmgrassistant beside it, and build/app/ has such a lib folder inside it but is not
    // called bin.
    fs::create_directories(m_root + "/opt/bin");
    const struct {
        std::string programFolder;
        std::string prefix;
    } cases[] = {
        {m_prefix + "bin/", m_prefix},
        {m_prefix + "bin", m_prefix},
        {m_root + "/build/app/", ""},
        {m_root + "/opt/bin/", ""},
        {m_prefix + "lib/kylmgrassistant/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programFolder);
        // An empty prefix means not installed. A found prefix ends in a slash, with or without one
        // after bin.
        EXPECT_EQ(CFolderSet::InstalledPrefix(c.programFolder), c.prefix);
    }
    CFolderSet f;
    ASSERT_TRUE(f.Build(m_root + "/build/app/", "", 1));
    EXPECT_FALSE(f.IsInstalled());
    EXPECT_EQ(f.GetModuleFolder(), m_root + "/build/app/");
    // Crash files go to the program folder in this layout, but to the user's data folder in an
    // installed one.
    EXPECT_EQ(f.GetCrashFolder(), m_root + "/build/app/");
    EXPECT_EQ(f.GetLanguageFile(), m_root + "/build/app/KylMgrAssistant/KylMgrAssistant.xml");
    EXPECT_EQ(f.GetStyleFolder(), m_root + "/build/app/KylMgrAssistant/Style1/");
}

TEST(FolderSet, ProcessWideSet) {
    CFolderSet f;
    ASSERT_TRUE(f.Build("/opt/kyl/", "", 2));
    // This set stays in place for the rest of the process, so a later test that reads GetFolderSet
    // must set its own first.
    SetFolderSet(f);
    EXPECT_EQ(GetFolderSet().GetStyleFolder(), "/opt/kyl/KylMgrAssistant/Style2/");
}

}  // namespace
