// Runs copies of the real executable from a temporary folder, so that folder is the
// program folder the start-up lays its folders out in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

#ifdef KYL_APP_EXE

// The copy cannot be called "KylMgrAssistant": the program folder holds the folder
// "KylMgrAssistant/", and a file and a folder cannot share that name.
const char* const kExeName = "kylmgrassistant";

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kyl_startup_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        m_prog = m_root + "/prog/";
        m_data = m_root + "/data/";
        fs::create_directory(m_prog);
        fs::create_directory(m_data);
        fs::create_directory(m_root + "/sys");
        fs::copy_file(KYL_APP_EXE, m_prog + kExeName);
        fs::permissions(m_prog + kExeName, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(m_root); }

    RunResult Run(const std::vector<std::string>& args) {
        std::vector<std::string> argStore{m_prog + kExeName};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        // Debug lines on, no display (the window, when it gets that far, is off screen), the
        // brand file looked up in our folder.
        std::vector<std::string> envStore{"KYLMA_DEBUG=1",
                                          "LANG=C",
                                          "KYLMA_SYSTEM_DIR=" + m_root + "/sys/",
                                          "PATH=/usr/bin:/bin",
                                          "QT_QPA_PLATFORM=offscreen",
                                          "KYLMA_IPC_DIR=" + m_root + "/ipc/"};
        std::vector<char*> env;
        for (std::string& e : envStore) env.push_back(e.data());
        env.push_back(nullptr);

        const std::string outPath = m_root + "/out.txt", errPath = m_root + "/err.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        RunResult r;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        if (rc != 0) return r;
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFile(outPath);
        r.err = ReadFile(errPath);
        return r;
    }

    void WriteLanguageFile(const std::string& path, const std::string& xml) {
        std::ofstream(path, std::ios::binary) << xml;
    }

    bool HasDefaultFolderSet() const {
        for (const char* d : {"KylMgrAssistant", "KylMgrAssistant/Photo", "KylMgrAssistant/Photo/User",
                              "KylMgrAssistant/Photo/Snapshot"}) {
            if (!fs::is_directory(m_prog + d)) return false;
        }
        return true;
    }

    std::string m_root;
    std::string m_prog;
    std::string m_data;
};

const char* const kValidXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<KylMgrAssistant>\n"
    "  <AFX_IDS_APP_TITLE><EN>Test Assistant</EN></AFX_IDS_APP_TITLE>\n"
    "  <IDS_OK><EN>OK</EN></IDS_OK>\n"
    "</KylMgrAssistant>\n";

TEST_F(StartUp, EndsWithoutCallerWindowOrWithFoldersOnly) {
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{}}, {{"/G", "/H", "10"}}, {{"/H", "0"}}, {{"/H", "zz", "/D", "Desk1"}}, {{"/D", "Desk1", "/H"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fs::remove_all(m_prog + "KylMgrAssistant");
        // A language file that would load: these runs must end before reading it.
        fs::create_directory(m_prog + "KylMgrAssistant");
        WriteLanguageFile(m_prog + "KylMgrAssistant/KylMgrAssistant.xml", kValidXml);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        // The folder set is laid out before the caller window is checked.
        EXPECT_TRUE(HasDefaultFolderSet());
        EXPECT_FALSE(fs::exists(m_prog + "KylMgrAssistant/Style1"));
        EXPECT_FALSE(fs::exists(m_prog + "ErrorLog"));
    }
}

TEST_F(StartUp, ValidLanguageFileReachesTheMainDialog) {
    WriteLanguageFile(m_data + "KylMgrAssistant.xml", kValidXml);
    RunResult r = Run({"/H", "1A2B", "/D", "Desk1", "/F", m_data});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find("Language XML Load FAIL"), std::string::npos) << r.err;
    // The main dialog is created and ends at its first step: there is no host list file.
    EXPECT_NE(r.err.find("[CKylMgrAssistantDlg::OnCreate:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("HostFile " + m_data + "KylMgrAssistant.rec not exist. FAIL!!!"), std::string::npos)
        << r.err;
    // Photos stay under the program folder; a data folder elsewhere does not bring its parent.
    EXPECT_FALSE(fs::exists(m_prog + "KylMgrAssistant"));
}

TEST_F(StartUp, LanguageFileThatDoesNotLoadEndsQuietly) {
    struct Case {
        const char* name;
        const char* xml;  // nullptr: no file
        bool slash;       // the "F" value ends with "/"
    } cases[] = {
        {"malformed", "<KylMgrAssistant><IDS_OK><EN>OK</IDS_OK>", true},
        {"missing", nullptr, true},
        {"empty", "", true},
        // Without the final "/", the file name is appended to the last component.
        {"noSlash", kValidXml, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_data);
        fs::create_directory(m_data);
        if (c.xml) WriteLanguageFile(m_data + "KylMgrAssistant.xml", c.xml);
        std::string dataArg = m_data;
        if (!c.slash) dataArg.pop_back();
        RunResult r = Run({"-H", "0x10", "/F", dataArg, "/T", "-3"});
        EXPECT_EQ(r.exitCode, 0);
        const std::string path = dataArg + "KylMgrAssistant.xml";
        EXPECT_NE(r.err.find("[CKylMgrAssistantApp::InitXml:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("]Language XML Load FAIL!!! (" + path + ")\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("caller window"), std::string::npos) << r.err;
    }
}

TEST_F(StartUp, ADataFolderThatCannotBeWrittenIsNamedWithItsReason) {
    std::ofstream(m_root + "/plainfile") << "x";
    fs::create_directory(m_prog + "KylMgrAssistant");  // where the photo folders are made
    const std::string data = m_root + "/plainfile/";
    RunResult r = Run({"/G", "/F", data});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("KylMgrAssistant: " + data + " cannot be written (Not a directory)\n"), std::string::npos)
        << r.err;
    // The photo folders under the program folder are fine.
    EXPECT_EQ(r.err.find("Photo"), std::string::npos) << r.err;
    EXPECT_TRUE(HasDefaultFolderSet());
}

TEST_F(StartUp, HelpPrintsUsageAndEnds) {
    RunResult r = Run({"--help", "/H", "10"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: KylMgrAssistant"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(m_prog + "KylMgrAssistant"));
}

#else

TEST(StartUp, NeedsTheExecutable) { GTEST_SKIP() << "built without the executable"; }

#endif

}  // namespace
