/*
 * Checks the INI reader and writer against real files in a scratch folder. Tests seed exact bytes
 * with Put, act through Get, Int and Write, which wrap the Windows-style calls, and compare the
 * whole file through Contents, so a stray change to an untouched line shows too. The string and
 * name-list functions are called directly on the same path. LeftoverFiles shows whether a write
 * left anything beside the INI file, after success, failure or concurrent use.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kyl;

namespace {

// Each test gets its own folder. The INI file does not exist until Put or Write makes it, which
// the tests for missing files and file creation rely on.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kylprofile.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/test.ini";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Opening truncates, so each call replaces the whole file. The stream closes on return, before
    // the code under test opens the file.
    void Put(const std::string& text) const {
        std::ofstream f(m_path, std::ios::binary);
        f << text;
    }
    std::string Contents() const {
        std::ifstream f(m_path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // The buffer holds 255 characters and the terminator, so a longer value would come back cut;
    // the test with a big value calls the functions directly.
    std::string Get(const char* section, const char* key, const char* def = "DEF") const {
        char buf[256];
        GetPrivateProfileString(section, key, def, buf, sizeof buf, m_path.c_str());
        return buf;
    }
    int Int(const char* section, const char* key, int def = 99) const {
        return GetPrivateProfileInt(section, key, def, m_path.c_str());
    }
    bool Write(const char* section, const char* key, const char* value) const {
        return WritePrivateProfileString(section, key, value, m_path.c_str());
    }
    std::vector<std::string> LeftoverFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.path().filename() != "test.ini") out.push_back(e.path().filename());
        return out;
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(ProfileTest, ReadsOddFilesByWindowsRules) {
    // The last line has no line end and must still be read. As "[broken" opens no section, Tail
    // still belongs to the second [FIRST], and a lookup reaches it by going on past the first
    // section of that name.
    Put("\xEF\xBB\xBF[First]\r\n"
        "  Name  =  Alpha Beta  \r\n"
        "; Comment=not a key\r\n"
        "no equals sign here\r\n"
        "Dup=one\r\n"
        "dup=two\r\n"
        "Quoted=\"  padded  \"\r\n"
        "Empty=\r\n"
        "[ second ]\r\n"
        "Key=s1\r\n"
        "[FIRST]\r\n"
        "Dup=three\r\n"
        "Later=from duplicate section\r\n"
        "[broken\r\n"
        "Tail=after broken header");
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"First", "Name", "Alpha Beta"},               // BOM before the first section; trimmed
        {"first", "NAME", "Alpha Beta"},               // case-insensitive names
        {"First", "; Comment", "DEF"},                 // comment line
        {"First", "no equals sign here", "DEF"},       // line without "="
        {"First", "DUP", "one"},                       // first key wins
        {"First", "Later", "from duplicate section"},  // duplicate section still searched
        {"First", "Quoted", "  padded  "},             // matching quotes removed
        {"First", "Empty", ""},                        // present but empty: not the default
        {"Second", "key", "s1"},                       // blanks inside the brackets
        {"Missing", "Key", "DEF"},
        {"Second", "Missing", "DEF"},
        {"FIRST", "Tail", "after broken header"},  // unclosed "[" is no section header
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(GetProfileString("second", "KEY", "d", m_path), "s1");
    EXPECT_EQ(GetProfileString(" second\t", " Key ", "d", m_path), "s1");  // caller's blanks too
}

TEST_F(ProfileTest, MissingOrEmptyFileGivesDefault) {
    EXPECT_EQ(Get("A", "B", "fallback  "), "fallback");  // trailing blanks of the default dropped
    // A null default is allowed and reads as an empty string.
    EXPECT_EQ(Get("A", "B", nullptr), "");
    EXPECT_EQ(Int("A", "B", 7), 7);
    Put("");
    EXPECT_EQ(Get("A", "B"), "DEF");
    EXPECT_EQ(GetProfileString("A", "B", "d", m_dir + "/nope/x.ini"), "d");
}

TEST_F(ProfileTest, IntegerTakesLeadingDigits) {
    // An empty value counts as missing and gives the default, 99, while text without leading
    // digits, such as "abc" or a lone "-", gives 0. Quotes come off before the number is read, so
    // h is 15. 4294967295 is 2^32 - 1, which becomes -1 as a 32-bit int.
    Put("[S]\na=12abc\nb=-7\nc=+3\nd=abc\ne=\nf=  42  \ng=4294967295\nh=\"15\"\ni=-\n");
    struct Case {
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"a", 12}, {"b", -7}, {"c", 3},        {"d", 0},
        {"e", 99}, {"f", 42}, {"g", -1},  // wraps like the Windows call's unsigned result
        {"h", 15}, {"i", 0},  {"missing", 99},
    };
    for (const Case& c : cases) EXPECT_EQ(Int("S", c.key), c.expected) << c.key;
}

TEST_F(ProfileTest, ReadIsCutToTheBuffer) {
    std::string big(100 * 1024, 'v');
    Put("[S]\nBig=" + big + "\n");
    // The 16 extra bytes are a guard zone: the calls are told of 64 at most, so byte 64 must keep
    // its mark.
    std::vector<char> buf(64 + 16, '#');
    unsigned n = GetPrivateProfileString("S", "Big", "", buf.data(), 64, m_path.c_str());
    // The count leaves out the terminator: 64 bytes hold 63 characters. A size of 1 has room for
    // the terminator alone and a size of 0 for nothing, so both return 0.
    EXPECT_EQ(n, 63u);
    EXPECT_EQ(std::string(buf.data()), big.substr(0, 63));
    EXPECT_EQ(buf[64], '#');  // nothing written past the buffer
    EXPECT_EQ(GetPrivateProfileString("S", "Big", "", buf.data(), 1, m_path.c_str()), 0u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(GetPrivateProfileString("S", "Big", "", buf.data(), 0, m_path.c_str()), 0u);
    EXPECT_EQ(GetProfileString("S", "Big", "", m_path), big);
}

TEST_F(ProfileTest, WriteCreatesFileAndSection) {
    EXPECT_TRUE(Write("Main", "Key", "Value"));
    EXPECT_EQ(Contents(), "[Main]\nKey=Value\n");
    EXPECT_TRUE(Write("Other", "K2", "V2"));
    // The blanks and the case of the section name are ignored, so Key2 joins [Main]. It goes right
    // after Key=Value, ahead of the blank line that separates [Other].
    EXPECT_TRUE(Write(" main ", "Key2", "x"));
    EXPECT_EQ(Contents(), "[Main]\nKey=Value\nKey2=x\n\n[Other]\nK2=V2\n");
    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IRUSR, 0u);
    EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(ProfileTest, WriteUpdatesInPlaceKeepingTheRest) {
    // The last line, z=4, has no line end. Adding section C must first finish that line with CR
    // LF, or the new text would run on from the value.
    Put("\xEF\xBB\xBF; header comment\r\n"
        "[A]\r\n"
        "x = 1\r\n"
        "odd line\r\n"
        "X=2\r\n"
        "\r\n"
        "[b]\r\n"
        "y=3\r\n"
        "[A]\r\n"
        "z=4");
    EXPECT_TRUE(Write("a", "X", "10"));   // first "x" updated, name kept as written
    // The key goes into the first of the two [A] sections, before the blank line that precedes
    // [b], not at the end of the second one.
    EXPECT_TRUE(Write("A", "new", "n"));  // appended after the section's last line
    EXPECT_TRUE(Write("C", "k", "v"));    // new section uses the file's CR LF
    EXPECT_EQ(Contents(),
              "\xEF\xBB\xBF; header comment\r\n"
              "[A]\r\n"
              "x=10\r\n"
              "odd line\r\n"
              "X=2\r\n"
              "new=n\r\n"
              "\r\n"
              "[b]\r\n"
              "y=3\r\n"
              "[A]\r\n"
              "z=4\r\n"
              "\r\n"
              "[C]\r\n"
              "k=v\r\n");
    EXPECT_EQ(Get("A", "z"), "4");
}

TEST_F(ProfileTest, DeleteKeyAndSection) {
    Put("[A]\nk=1\nK=2\nm=3\n[B]\nk=5\n[a]\nk=6\nn=7\n");
    // A null value deletes the key under every spelling and in both sections named A: k=1, K=2 and
    // k=6 all go. A copy left behind would be found by the next read.
    EXPECT_TRUE(Write("A", "k", nullptr));
    EXPECT_EQ(Contents(), "[A]\nm=3\n[B]\nk=5\n[a]\nn=7\n");  // no duplicate resurfaces
    // A null key deletes the section itself, here both [A] and [a] with what they still hold.
    EXPECT_TRUE(Write("a", nullptr, nullptr));
    EXPECT_EQ(Contents(), "[B]\nk=5\n");
    // Deleting what is not there counts as success and leaves the text as it was.
    EXPECT_TRUE(Write("Nope", "k", nullptr));
    EXPECT_TRUE(Write("Nope", nullptr, nullptr));
    EXPECT_EQ(Contents(), "[B]\nk=5\n");
    const std::string fresh = m_dir + "/never.ini";
    EXPECT_TRUE(WritePrivateProfileString("S", "k", nullptr, fresh.c_str()));
    EXPECT_FALSE(fs::exists(fresh));  // deleting from a missing file creates nothing
}

TEST_F(ProfileTest, RefusesWritesThatWouldBreakTheFile) {
    Put("[S]\nk=v\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"S", "k", "a\nb"},                           // a line break would add keys or sections
        {"S", "k", "a\r[Other]"}, {"S", "a=b", "v"},  // "=" in a key cannot be read back
        {"S", "[x", "v"},                             // would become a section line
        {"S", ";x", "v"},                             // would become a comment
        {"Se]ct", "k", "v"},      {"Sec\n", "k", "v"}, {nullptr, "k", "v"},
    };
    for (const Case& c : cases) EXPECT_FALSE(Write(c.section, c.key, c.value)) << (c.key ? c.key : "");
    EXPECT_EQ(Contents(), "[S]\nk=v\n");
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", (m_dir + "/no/such/dir.ini").c_str()));
}

// A write that cannot go through (a file size limit, a folder that is gone) is false with
// the reason in errno, leaves the old text and no scratch file, and never ends the process.
TEST_F(ProfileTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    Put("[Main]\nKey=old\n");
    // The size limit and the ignored signal would affect the rest of the test run, so a child
    // process takes them on.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The 8192-byte value cannot fit under 4096 bytes. With SIGXFSZ ignored, the system
        // reports EFBIG instead of ending the child.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(8192, 'v');
        const bool wrote = Write("Main", "Key", big.c_str());
        // Exit code 0 means the write failed with EFBIG, 1 that it succeeded, 2 that errno held
        // something else. _Exit leaves at once, so the child does not run TearDown and delete the
        // folder the parent still checks.
        std::_Exit(wrote ? 1 : errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(), "[Main]\nKey=old\n");
    EXPECT_TRUE(LeftoverFiles().empty());

    const std::string gone = m_dir + "/gone/test.ini";
    // Cleared first, so the ENOENT below must come from this call.
    errno = 0;
    EXPECT_FALSE(WritePrivateProfileString("Main", "Key", "v", gone.c_str()));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ProfileTest, WriteKeepsModeAndSymlink) {
    Put("[S]\nk=v\n");
    ASSERT_EQ(::chmod(m_path.c_str(), 0640), 0);
    const std::string link = m_dir + "/link.ini";
    fs::create_symlink(m_path, link);
    // Writing through the link must change the file it points to and leave the link a link;
    // replacing the path itself would turn it into a plain file.
    EXPECT_TRUE(WritePrivateProfileString("S", "k", "w", link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(), "[S]\nk=w\n");
    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Four threads write 25 distinct keys each to one file. If two updates overlapped, the later one
// could put back text without the other's key, and the count would fall below 100.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                // The result is not checked here; a failed write shows up as a missing key in the
                // count after the joins.
                Write("S", key.c_str(), "v");
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(GetProfileKeyNames("S", m_path).size(), 100u);
    EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(ProfileTest, NameLists) {
    Put("[One]\na=1\nB=2\nA=3\n[two]\n[ONE]\nc=4\n");
    // Names that differ only in case are listed once, in the first spelling. The keys of both
    // sections named One are merged the same way: A=3 adds nothing to a, and c comes from the
    // second section.
    EXPECT_EQ(GetProfileSectionNames(m_path), (std::vector<std::string>{"One", "two"}));
    EXPECT_EQ(GetProfileKeyNames("one", m_path), (std::vector<std::string>{"a", "B", "c"}));
    char buf[32];
    unsigned n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, m_path.c_str());
    // Each name counts with its own terminator, 4 + 4 = 8; the closing '\0' is not counted, so the
    // comparison below takes n + 1 bytes.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buf, n + 1), std::string("One\0two\0\0", 9));
    n = GetPrivateProfileString("One", nullptr, "", buf, 5, m_path.c_str());
    EXPECT_EQ(n, 3u);  // cut: outSize - 2, still double-terminated
    EXPECT_EQ(std::string(buf, 5), std::string("a\0B\0\0", 5));
    // The full list, a, B and c with their terminators and the closing one, takes 7 bytes. Sizes 1
    // to 6 therefore cut it and 7 to 11 hold it whole.
    for (unsigned size = 1; size < 12; ++size) {  // every cut point stays inside the buffer
        std::memset(buf, '#', sizeof buf);
        n = GetPrivateProfileString("One", nullptr, "", buf, size, m_path.c_str());
        EXPECT_EQ(buf[size], '#') << size;
        // Stops the test here on failure, because n is used as an index into the buffer on the
        // next line.
        ASSERT_LE(n + 1, size) << size;
        EXPECT_EQ(buf[n], '\0') << size;  // the list's closing '\0'
    }
}

}  // namespace
