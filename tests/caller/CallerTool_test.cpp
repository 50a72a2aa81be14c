/*
 * Runs the built caller tool as a separate process in a scratch directory, then checks its exit
 * status, its output and the files it leaves there. Written files are loaded again in this process
 * through the readers from the included headers, which holds writer and reader to one format.
 * Input files must be in place before the tool runs. Output has to be read before the next run,
 * because a new run overwrites the captured text of the last one.
 */
#include "abi/privilege/PrivilegeCheck.h"
#include "platform/Profile.h"
#include "session/HostListFile.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// googletest builds a new fixture object for each test, so files never carry over from one test to
// another. Several runs inside one test do share the directory, and some tests depend on that.
class CallerToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string.
        std::string tmpl = (fs::temp_directory_path() / "caller_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // The trailing slash lets file names be appended directly. The tests also pass this value
        // to --data as it stands.
        m_dir = tmpl + "/";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs the tool with its output in files; returns the exit status.
    int Run(const std::string& args, const std::string& stdinText = "") {
        // Standard input comes from a file, so the tool meets end of input instead of waiting on a
        // terminal.
        const std::string in = m_dir + "stdin.txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the shell opens it.
        std::ofstream(in, std::ios::binary) << stdinText;
        // The arguments are pasted in unquoted and the shell splits them. Callers must quote
        // values with spaces themselves, as in --name 'Front desk', and the scratch path must hold
        // no spaces.
        const std::string cmd = std::string(KYLMA_CALLER_PATH) + " " + args + " <" + in + " >" + m_dir +
                                "stdout.txt 2>" + m_dir + "stderr.txt";
        const int status = std::system(cmd.c_str());
        // Removed on each run so that a test listing the directory sees only what the tool and the
        // test itself put there.
        fs::remove(in);
        // std::system returns a wait status, not the exit code, so the code has to be extracted.
        // The value -1 matches no status expected in these tests.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A missing file reads as empty text, just like an empty one. A check that some text is absent
    // therefore needs other evidence that the file exists.
    std::string Read(const std::string& name) {
        std::ifstream f(m_dir + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(m_dir + name, std::ios::binary) << text;
    }

    std::string m_dir;
};

const char* const kHosts = R"({"HostList":[
  {"HostGUID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","HostName":"Main site","Address":"127.0.0.5",
   "LoginID":"operator","LoginPW":"s3cret \"quoted\"","wVideoPort":5611,"wDataPort":5612,
   "wVLogPort":5552,"wWebPort":8080},
  {"HostGUID":"6FA459EA-EE8A-3CA4-894E-DB77E160355E","HostName":"Depot \u00e9","Address":"depot.example",
   "LoginID":"op2","LoginPW":"","wVideoPort":0,"wDataPort":1,"wVLogPort":65535,"wWebPort":443},
  {"HostGUID":"0AF7C0B2-36D4-4E43-9E7C-1F2D3C4B5A69","HostName":"Not watched"}
]})";

// What the tool writes, the program's readers read back field for field.
TEST_F(CallerToolTest, FilesReadBackIdentically) {
    Write("hosts.json", kHosts);
    ASSERT_EQ(Run("write-hostlist --data " + m_dir + " --in " + m_dir + "hosts.json"), 0)
        << Read("stderr.txt");
    EXPECT_NE(Read("stdout.txt").find("3 hosts"), std::string::npos);
    // The position is given as left, top, right, bottom, with negative values allowed. A --host
    // without a value is stored as 1, while "=0" stores 0.
    ASSERT_EQ(Run("write-monitor --data " + m_dir +
                  " --instance Desk1 --name 'Front desk' --pos -1920,0,-100,1000"
                  " --host 1B4E28BA-2FA1-11D2-883F-0016D3CCA427"
                  " --host 6FA459EA-EE8A-3CA4-894E-DB77E160355E=0"),
              0)
        << Read("stderr.txt");

    const std::string monitor = m_dir + "Monitor-Desk1.ini";
    std::map<std::string, int> state;
    ASSERT_TRUE(HostMonitorStateConfig_Load(state, monitor));
    EXPECT_EQ(state, (std::map<std::string, int>{{"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", 1},
                                                 {"6FA459EA-EE8A-3CA4-894E-DB77E160355E", 0}}));
    EXPECT_EQ(kyl::GetProfileString("Monitor", "Name", "", monitor), "Front desk");
    // The default of 7 differs from every expected position, so a missing key cannot pass for a
    // written one. This matters most for PosT, whose true value is 0.
    EXPECT_EQ(kyl::GetPrivateProfileInt("Monitor", "PosL", 7, monitor.c_str()), -1920);
    EXPECT_EQ(kyl::GetPrivateProfileInt("Monitor", "PosT", 7, monitor.c_str()), 0);
    EXPECT_EQ(kyl::GetPrivateProfileInt("Monitor", "PosR", 7, monitor.c_str()), -100);
    EXPECT_EQ(kyl::GetPrivateProfileInt("Monitor", "PosB", 7, monitor.c_str()), 1000);

    HOSTLISTLOADOPTIONS options;
    ASSERT_TRUE(HostListLoadOptions_Init(options, m_dir, "Desk1"));
    int messages = 0;
    // Counts messages instead of showing them; a clean load must raise none.
    options.showMessage = [&](const std::string&, unsigned) { ++messages; };
    KYLHOSTINFOLIST list;
    ASSERT_TRUE(GetHostListFromFile(list, m_dir + kHostListFileName, options));
    EXPECT_EQ(messages, 0);

    Json::Value root;
    // The source text is parsed again here, so the expected values come from the input and not
    // from the tool.
    std::istringstream(kHosts) >> root;
    ASSERT_EQ(list.size(), 2u);  // the third host is not in the monitor state
    // Pairing by index works because the two watched hosts come first in the input and the loader
    // keeps their order.
    for (size_t i = 0; i < list.size(); ++i) {
        const Json::Value& h = root["HostList"][static_cast<Json::ArrayIndex>(i)];
        const KYLHOSTINFO& r = *list[i];
        SCOPED_TRACE(h["HostGUID"].asString());
        EXPECT_EQ(r.HostGUID, h["HostGUID"].asString());
        // Converts the binary GUID back to text, which shows that it was filled in along with the
        // string form.
        EXPECT_EQ(kyl::GuidToString(r.guid), h["HostGUID"].asString());
        EXPECT_EQ(r.HostName, h["HostName"].asString());
        EXPECT_EQ(r.Address, h["Address"].asString());
        EXPECT_EQ(r.LoginID, h["LoginID"].asString());
        EXPECT_EQ(r.LoginPW, h["LoginPW"].asString());
        EXPECT_EQ(r.wVideoPort, h["wVideoPort"].asUInt());
        EXPECT_EQ(r.wDataPort, h["wDataPort"].asUInt());
        EXPECT_EQ(r.wVLogPort, h["wVLogPort"].asUInt());
        EXPECT_EQ(r.wWebPort, h["wWebPort"].asUInt());
        EXPECT_EQ(r.byHostKind, KYLHOST_KIND_FILE);
    }
    // The password travels only inside the cipher text.
    EXPECT_EQ(Read(kHostListFileName).find("s3cret"), std::string::npos);
}

// The settings file must be written before the tool runs, since tool and loader both have to take
// the key from it. Without --in, the host list is read from standard input.
TEST_F(CallerToolTest, StdinSiteKeyAndMonitorFromHostList) {
    Write(kSettingsFileName,
          "[WndPos]\nleft=5\n[HostList]\nKey=00112233445566778899AABBCCDDEEFF0011223344556677\n"
          "IV=" +
              std::string(64, 'c') + "\n");
    ASSERT_EQ(Run("write-hostlist --quiet --data " + m_dir, kHosts), 0) << Read("stderr.txt");
    EXPECT_EQ(Read("stdout.txt"), "");
    Write("hosts.json", kHosts);
    // --hosts-from enters every host of the file in the monitor state. All three then load,
    // including the one the previous test left out.
    ASSERT_EQ(Run("write-monitor --data " + m_dir + " --instance Desk2 --hosts-from " + m_dir + "hosts.json"),
              0)
        << Read("stderr.txt");

    HOSTLISTLOADOPTIONS options;
    ASSERT_TRUE(HostListLoadOptions_Init(options, m_dir, "Desk2"));
    KYLHOSTINFOLIST list;
    ASSERT_TRUE(GetHostListFromFile(list, m_dir + kHostListFileName, options));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]->HostName, "Not watched");
    EXPECT_EQ(list[1]->HostName, "Depot \xc3\xa9");

    // The shipped pair cannot read a file written under the site's key.
    HOSTLISTLOADOPTIONS shipped;
    // Uses the same monitor state as the successful load, so the key is what differs between the
    // two attempts.
    shipped.monitorStatePath = options.monitorStatePath;
    list.clear();
    EXPECT_FALSE(GetHostListFromFile(list, m_dir + kHostListFileName, shipped));
}

// Host sections are named by index, so three hosts give "0", "1" and "2". Rewriting with one host
// must remove "1" and "2", or the old entries would remain in the file.
TEST_F(CallerToolTest, RewriteDropsSectionsOfALongerList) {
    const std::string base = "write-monitor --data " + m_dir + " --instance D ";
    ASSERT_EQ(Run(base + "--host A --host B --host C"), 0);
    ASSERT_EQ(Run(base + "--host Z=3"), 0);
    const std::string monitor = m_dir + "Monitor-D.ini";
    EXPECT_EQ(kyl::GetProfileSectionNames(monitor), (std::vector<std::string>{"Monitor", "0"}));
    // The value after "=" is kept as given, here 3, and not reduced to 0 or 1.
    EXPECT_EQ(kyl::GetPrivateProfileInt("0", "Enable", 0, monitor.c_str()), 3);
    // Without --pos the edge is written as 0; the default of 7 would show if the key were absent.
    EXPECT_EQ(kyl::GetPrivateProfileInt("Monitor", "PosR", 7, monitor.c_str()), 0);
}

TEST_F(CallerToolTest, BadRequestsFailClearlyAndWriteNothing) {
    Write("bad.json", "{\"HostList\":[1,");
    Write("obj.json", "{\"HostList\":{}}");
    Write(kSettingsFileName, "");
    // In this table status 2 goes with a faulty command line, and status 1 with a directory, file
    // or JSON text that cannot be used. Each '@' stands for the scratch directory.
    const struct {
        const char* args;
        const char* input;
        int status;
        const char* message;
    } cases[] = {
        {"", "", 2, "usage: kylma-caller COMMAND"},
        {"lunch", "", 2, "unknown command 'lunch'"},
        {"write-hostlist", "{}", 2, "--data DIR"},
        {"write-hostlist --data @/nope", "{}", 1, "not an existing directory"},
        {"write-hostlist --data @ --in @bad.json", "", 1, "not JSON"},
        {"write-hostlist --data @ --in @obj.json", "", 1, "\"HostList\" must be an array"},
        {"write-hostlist --data @", "[]", 1, "JSON object"},
        {"write-hostlist --data @ --in @missing.json", "", 1, "cannot open"},
        {"write-hostlist --data @ --data @", "{}", 2, "given twice"},
        {"write-hostlist --data @ --in", "{}", 2, "needs a value"},
        {"write-monitor --data @", "", 2, "--instance NAME"},
        {"write-monitor --data @ --instance ../x", "", 2, "must not contain '/'"},
        {"write-monitor --data @ --instance d --pos 1,2,3", "", 2, "four integers"},
        {"write-monitor --data @ --instance d --host G=yes", "", 2, "must be an integer"},
        {"write-monitor --data @ --instance d --name ' padded'", "", 2, "white space"},
    };
    for (const auto& c : cases) {
        std::string args = c.args;
        // Turns "--in @bad.json" into the full path of that file. The loop ends only because the
        // directory name itself contains no '@'.
        for (size_t at; (at = args.find('@')) != std::string::npos;) args.replace(at, 1, m_dir);
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(args, c.input), c.status);
        EXPECT_NE(Read("stderr.txt").find(c.message), std::string::npos) << Read("stderr.txt");
    }
    // A settings typo must not fall back to the shipped key.
    Write(kSettingsFileName, "[HostList]\nKey=12345\n");
    // The message has to name the faulty setting without repeating its value.
    EXPECT_EQ(Run("write-hostlist --data " + m_dir, "{}"), 1);
    EXPECT_NE(Read("stderr.txt").find("[HostList] Key"), std::string::npos);
    EXPECT_EQ(Read("stderr.txt").find("12345"), std::string::npos) << "the key must not be echoed";

    // Only the inputs written above and the captured output may be present, so a partly written
    // result or a leftover temporary file fails here.
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "bad.json" || name == "obj.json" || name == kSettingsFileName ||
                    name == "stdout.txt" || name == "stderr.txt")
            << name;
    }
}

// What write-rights writes is what the program's rights module reads.
TEST_F(CallerToolTest, WriteRightsIsReadByTheRightsModule) {
    // This is the name the tool forms from --data and --instance Desk2. The variable set next
    // points the rights module in this process at the same file.
    const std::string path = m_dir + "Rights-Desk2.txt";
    ::setenv("KYLMA_RIGHTS_FILE", path.c_str(), 1);
    char user[260];
    // Leaving out --rights grants both rights checked here, 22 and 23, and leaving out --user
    // gives a fixed GUID. A lower-case GUID is read back in upper case.
    const struct {
        const char* options;
        int close;
        int operate;
        const char* user;
    } cases[] = {
        {"", 1, 1, "4B594C41-0000-4000-8000-000000000001"},
        {"--rights none", 0, 0, "4B594C41-0000-4000-8000-000000000001"},
        {"--rights 23 --user 1b4e28ba-2fa1-11d2-883f-0016d3cca427", 0, 1,
         "1B4E28BA-2FA1-11D2-883F-0016D3CCA427"},
        {"--rights 22,5", 1, 0, "4B594C41-0000-4000-8000-000000000001"},
    };
    // Each pass rewrites the same file, so the checks hold only if the module picks up the new
    // content rather than an earlier answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(Run("write-rights --data " + m_dir + " --instance Desk2 " + c.options), 0)
            << Read("stderr.txt");
        EXPECT_EQ(Read("stdout.txt"), path + "\n");
        // Compared for equality, so a single permission bit for group or others fails the test.
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(CheckPrivilegeEx(22, 0), c.close);
        EXPECT_EQ(CheckPrivilegeEx(23, 0), c.operate);
        ASSERT_GT(GetCurrentUserGUID(user, sizeof user), 0);
        EXPECT_STREQ(user, c.user);
    }
    EXPECT_EQ(Run("write-rights --data " + m_dir + " --rights close"), 2);
    EXPECT_NE(Read("stderr.txt").find("give all, none or right numbers"), std::string::npos);
    EXPECT_EQ(Run("write-rights --data " + m_dir + " --user someone"), 1);
    EXPECT_NE(Read("stderr.txt").find("is not a GUID"), std::string::npos);
    // Both refused calls omit --instance, and neither may leave a file under the name for Desk1.
    EXPECT_FALSE(fs::exists(m_dir + "Rights-Desk1.txt"));
    ::unsetenv("KYLMA_RIGHTS_FILE");
}

// Both forms of asking for help print to standard output with status 0, whereas running without a
// command prints usage to standard error with status 2.
TEST_F(CallerToolTest, HelpForEachCommand) {
    for (const char* cmd : {"write-hostlist", "write-monitor", "write-rights", "launch"}) {
        EXPECT_EQ(Run(std::string("help ") + cmd), 0);
        EXPECT_NE(Read("stdout.txt").find(std::string("usage: kylma-caller ") + cmd), std::string::npos);
        EXPECT_EQ(Run(std::string(cmd) + " --help"), 0);
        EXPECT_NE(Read("stdout.txt").find(std::string("usage: kylma-caller ") + cmd), std::string::npos);
    }
}

}  // namespace
