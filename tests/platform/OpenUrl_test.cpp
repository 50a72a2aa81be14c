// The browser opener: which addresses it hands on, and that the opener gets the address as
// its one argument with no shell in between.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/OpenUrl.h"

namespace {

// A secret is matched as a whole parameter name, whatever its case and with or without a value:
// TOKEN=t, Password and password= are refused. mytoken and tokens pass because they only contain
// the word, and #token=3 passes because it is in the fragment, not the query.
TEST(OpenUrlTest, OnlyHttpAndHttpsAddressesWithAHostAreOpenable) {
    const struct {
        const char* url;
        bool openable;
    } cases[] = {
        {"http://127.0.0.1:80/KylWeb/bin/GetImage.srf?From=IMG&Filename=a.jpg", true},
        // A secret would be on the opener's command line.
        {"http://127.0.0.1:80/KylWeb/bin/GetImage.srf?From=IMG&token=t&Filename=a.jpg", false},
        {"http://host/a?TOKEN=t", false},
        {"http://host/a?x=1&Password", false},
        {"http://host/a?password=&x=1#top", false},
        {"http://host/a?mytoken=1&tokens=2#token=3", true},
        {"https://host.example/x", true},
        {"HTTP://Host:8080", true},
        {"http://[fe80::1]:80/a", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://host/a", false},
        {"/usr/bin/xterm", false},
        {"-e http://host/", false},
        {"http://", false},
        {"http:///path", false},
        {"http://host/a b", false},
        {"http://host/a\nb", false},
        {"http://host/\x7f", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kyl::IsOpenableUrl(c.url), c.openable) << c.url;
}

// Puts a shell script in the browser's place through KYLMA_OPEN_COMMAND. The script records how
// many arguments it got, then each one on its own line.
class OpenUrlRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() / ("kyl-openurl-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        m_record = m_dir / "args.txt";
        const auto script = m_dir / "opener.sh";
        // The script writes a .tmp file and renames it, so WaitForRecord, which polls for the
        // final name, cannot read half a record. The temporary stream closes at the end of this
        // statement, before the script can be run.
        std::ofstream(script) << "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do "
                                 "printf '%s\\n' \"$a\"; done; } > \""
                              << m_record.string() << ".tmp\" && mv \"" << m_record.string() << ".tmp\" \""
                              << m_record.string() << "\"\n";
        ::chmod(script.c_str(), 0700);
        ::setenv("KYLMA_OPEN_COMMAND", script.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KYLMA_OPEN_COMMAND");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // Polls for up to 300 times 10 ms, about three seconds. If no record comes, the open fails and
    // the result is empty, so the caller's comparison fails instead of hanging.
    std::string WaitForRecord() {
        for (int i = 0; i < 300 && !std::filesystem::exists(m_record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(m_record);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path m_dir;
    std::filesystem::path m_record;
};

TEST_F(OpenUrlRecorderTest, TheAddressIsTheOpenersOneArgumentUntouched) {
    // Quotes, a command substitution, backquotes, a pipe and a glob would each be changed or run
    // by a shell. ${IFS} stands where a blank would go, because an address with a blank is
    // refused.
    const std::string url = "http://host:80/a?x='1'&y=\"2\";$(touch${IFS}pwned)`id`|*";
    ASSERT_TRUE(kyl::OpenUrl(url));
    EXPECT_EQ(WaitForRecord(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(OpenUrlRecorderTest, RefusedAddressesAndMissingOpenersStartNothing) {
    EXPECT_FALSE(kyl::OpenUrl("file:///etc/passwd"));
    EXPECT_FALSE(kyl::OpenUrl("--help"));
    // An opener runs on its own after OpenUrl returns, so the missing record means something only
    // after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(m_record));

    ::setenv("KYLMA_OPEN_COMMAND", (m_dir / "no-such-opener").c_str(), 1);
    // This address is openable, so the false comes from the opener that does not exist.
    EXPECT_FALSE(kyl::OpenUrl("http://host/"));
}

}  // namespace
