// The rights module: rights and operator from the rights file the caller writes; no file, an
// unsafe file or a malformed one means no operator and no right, with one line saying why.
#include "abi/privilege/PrivilegeCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "modules/privilege/RightsFile.h"
#include "tests/support/CaptureStderr.h"

namespace fs = std::filesystem;

namespace {

// Checks the rights module through its C-style calls and through the parser and formatter of its
// file. The fixture makes a private directory, points KYLMA_RIGHTS_FILE at a path in it and turns
// debug output on; tests then write a file there and ask for a right or for the operator. The
// module finds its file through that variable, so the setting has to be in place before the first
// call. A refused file must give no operator, no right and a line on stderr.
const char* const kUser = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
const char* const kUserUpper = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";

class PrivilegeCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so it needs a writable string, and the paths can
        // be built only after it has run.
        std::string tmpl = (fs::temp_directory_path() / "rights_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl + "/";
        m_path = m_dir + "rights.txt";
        ::setenv("KYLMA_RIGHTS_FILE", m_path.c_str(), 1);
        ::setenv("KYLMA_DEBUG", "1", 1);
    }
    void TearDown() override {
        ::unsetenv("KYLMA_RIGHTS_FILE");
        ::setenv("KYLMA_DEBUG", "0", 1);
        fs::remove_all(m_dir);
    }
    // Removes the old file first, so every write makes a new one, and sets the mode with chmod
    // because the mode at creation depends on the umask.
    void Write(const std::string& text, mode_t mode = 0600) {
        fs::remove(m_path);
        std::ofstream(m_path) << text;
        ::chmod(m_path.c_str(), mode);
    }
    static std::string User() {
        // Filled beforehand, so a call that leaves the buffer alone cannot pass for one that
        // returns an empty text.
        char buf[260] = "junk";
        const int n = GetCurrentUserGUID(buf, sizeof buf);
        // The returned length leaves out the closing zero, and is 0 when there is no operator.
        EXPECT_EQ(n, int(std::string(buf).size()));
        return buf;
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(PrivilegeCheckTest, RightsAndOperatorFromTheFile) {
    // A comment, a blank line and spaces around the equals sign and the numbers are all accepted.
    Write(std::string("# written by the caller\n\nuser = ") + kUser + "\nrights=22, 23,7\n");
    EXPECT_EQ(CheckPrivilegeEx(22, 0), 1);
    EXPECT_EQ(CheckPrivilegeEx(23, 0), 1);
    EXPECT_EQ(CheckPrivilegeEx(7, 99), 1);
    EXPECT_EQ(CheckPrivilegeEx(24, 0), 0);
    EXPECT_EQ(User(), kUserUpper);

    // Read on every call: the caller logging its operator out takes the rights away at once.
    Write(std::string("user=") + kUser + "\nrights=\n");
    // An empty rights line is valid and means an operator without rights; a file with no such line
    // is refused, as the next test shows.
    EXPECT_EQ(CheckPrivilegeEx(22, 0), 0);
    EXPECT_EQ(User(), kUserUpper);

    // The buffer must hold the text and its zero.
    char small[36];
    // A GUID's text has 36 characters and needs 37 bytes with its zero, so 36 is one too few. The
    // call returns 0 and leaves an empty text, not a cut one.
    EXPECT_EQ(GetCurrentUserGUID(small, sizeof small), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(GetCurrentUserGUID(nullptr, 260), 0);
}

TEST_F(PrivilegeCheckTest, RefusedFilesMeanNoOperatorAndNoRightWithOneLine) {
    const std::string good = std::string("user=") + kUser + "\nrights=22\n";
    const struct {
        const char* name;
        std::string text;
        mode_t mode;
        const char* reason;
    } cases[] = {
        {"readable by others", good, 0644, "open to group or others"},
        {"writable by the group", good, 0620, "open to group or others"},
        {"no rights line", std::string("user=") + kUser + "\n", 0600, "no rights line"},
        {"no user", "rights=22\n", 0600, "no user line"},
        {"user not a GUID", "user=operator\nrights=22\n", 0600, "line 1: the user is not a GUID"},
        {"right not a number", std::string("user=") + kUser + "\nrights=22,close\n", 0600, "line 2: rights"},
        {"right out of range", std::string("user=") + kUser + "\nrights=70000\n", 0600, "line 2: rights"},
        {"two users", good + "user=" + kUser + "\n", 0600, "line 3: a second user"},
        {"unknown key", good + "admin=1\n", 0600, "line 3: unknown key \"admin\""},
        {"no key=value", good + "everything\n", 0600, "line 3: not of the form key=value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.text, c.mode);
        // Neither starting value is an expected result, so both must really be set inside the
        // capture.
        int right = -1;
        std::string user = "?";
        const std::string lines = kyltest::CaptureStderr([&] {
            right = CheckPrivilegeEx(22, 0);
            user = User();
            // A third call on the same file, there to show that the reason is not repeated. The
            // first two cases share a reason, yet each must get its own line.
            CheckPrivilegeEx(22, 0);
        });
        EXPECT_EQ(right, 0);
        EXPECT_EQ(user, "");
        EXPECT_NE(lines.find("[PrivilegeCheck][ERR]"), std::string::npos) << lines;
        EXPECT_NE(lines.find(c.reason), std::string::npos) << lines;
        EXPECT_NE(lines.find(m_path), std::string::npos) << lines;
        // One line for the reason, not one per call.
        EXPECT_EQ(lines.find('\n'), lines.size() - 1) << lines;
    }
}

TEST_F(PrivilegeCheckTest, NoFileALinkOrNoSettingMeansNoOperator) {
    EXPECT_EQ(CheckPrivilegeEx(22, 0), 0);  // not written yet
    EXPECT_EQ(User(), "");
    // A link to a good file is not followed: the file must be the one the caller wrote.
    const std::string target = m_dir + "elsewhere.txt";
    // The target has good content and mode 0600, so the link itself is the one reason left for a
    // refusal.
    std::ofstream(target) << "user=" << kUser << "\nrights=22\n";
    ::chmod(target.c_str(), 0600);
    fs::create_symlink(target, m_path);
    EXPECT_EQ(CheckPrivilegeEx(22, 0), 0);
    // Removes the link and not its target, which frees the name for the directory tried next.
    fs::remove(m_path);
    fs::create_directory(m_path);
    EXPECT_EQ(CheckPrivilegeEx(22, 0), 0);
    fs::remove(m_path);
    ::unsetenv("KYLMA_RIGHTS_FILE");
    const std::string lines = kyltest::CaptureStderr([] { EXPECT_EQ(CheckPrivilegeEx(22, 0), 0); });
    EXPECT_NE(lines.find("KYLMA_RIGHTS_FILE is not set"), std::string::npos) << lines;
    EXPECT_EQ(User(), "");
}

TEST(RightsFile, WhatIsWrittenReadsBack) {
    kylprivilege::RIGHTS r;
    ASSERT_TRUE(kylprivilege::NormaliseGuidText(kUser, r.user));
    // 0 and 65535 are accepted as rights, while 70000 is refused in the table above.
    r.rights = {23, 22, 0, 65535};
    kylprivilege::RIGHTS back;
    std::string error;
    ASSERT_TRUE(kylprivilege::ParseRightsText(kylprivilege::FormatRightsText(r), back, error)) << error;
    // The user was normalised to upper case before it was written, and reads back in that form.
    EXPECT_EQ(back.user, kUserUpper);
    EXPECT_EQ(back.rights, r.rights);
    r.rights.clear();
    ASSERT_TRUE(kylprivilege::ParseRightsText(kylprivilege::FormatRightsText(r), back, error)) << error;
    // back still held four rights from the first round, so an empty set shows that parsing
    // replaces the old content and does not add to it.
    EXPECT_TRUE(back.rights.empty());
}

}  // namespace
