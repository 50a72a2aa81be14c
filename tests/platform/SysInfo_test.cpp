/*
 * Checks the helpers that answer for the system: language id, program and settings folders,
 * directory creation and tick count. Several answers depend on environment variables, so those
 * tests change them under a ScopedEnv, which puts the old values back when the scope ends. The
 * rest is compared with what the running system itself reports, such as /proc/self/exe and the
 * monotonic clock.
 */
#include "platform/SysInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace kyl;

namespace {

// Sets an environment variable for one scope and restores the old value.
class ScopedEnv {
public:
    // The old value is copied into a string because the pointer from getenv may not outlive the
    // setenv below. A null value removes the variable for the scope.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_hadOld = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Also undoes changes the test made to the same variable with plain setenv calls.
    ~ScopedEnv() {
        if (m_hadOld)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    // Tells a variable that was unset from one that was set but empty, which m_old alone cannot.
    bool m_hadOld = false;
};

// Case, encoding and most of what follows "@" do not matter, but "@latin" picks another id for
// Serbian. Unknown names, "C", "POSIX" and the empty string fall back to 0x0409.
TEST(SysInfo, LangIdFromLocaleTable) {
    struct Case {
        const char* locale;
        uint16_t id;
    };
    const Case cases[] = {
        {"zh_TW.UTF-8", 0x0404},
        {"zh_CN.UTF-8", 0x0804},
        {"zh_SG", 0x1004},
        {"zh_HK.UTF-8", 0x0C04},
        {"zh", 0x0404},
        {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},
        {"ja_JP.UTF-8", 0x0411},
        {"ko_KR.eucKR", 0x0412},
        {"de_DE.UTF-8@euro", 0x0407},
        {"de_AT", 0x0C07},
        {"fr_FR", 0x040C},
        {"fr_CA", 0x0C0C},
        {"ar_SA.UTF-8", 0x0401},
        {"ar_EG", 0x0C01},
        {"he_IL", 0x040D},
        {"fa_IR", 0x0429},
        {"cs_CZ", 0x0405},
        {"sk_SK", 0x041B},
        {"hr_HR", 0x041A},
        {"sr_RS", 0x281A},
        {"sr_RS@latin", 0x241A},
        {"sr", 0x0C1A},
        {"sr@latin", 0x081A},
        {"pt_BR.UTF-8", 0x0416},
        {"pt_PT", 0x0816},
        {"es_ES.UTF-8", 0x0C0A},
        {"es_MX", 0x080A},
        {"da_DK", 0x0406},
        {"hu_HU", 0x040E},
        {"it_IT", 0x0410},
        {"nl_NL", 0x0413},
        {"pl_PL", 0x0415},
        {"ru_RU.KOI8-R", 0x0419},
        {"th_TH", 0x041E},
        {"tr_TR", 0x041F},
        {"EN_us", 0x0409},
        {"C", 0x0409},
        {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0x0409},
    };
    for (const Case& c : cases) EXPECT_EQ(LangIdFromLocale(c.locale), c.id) << c.locale;
    // The low 10 bits are the primary language and the bits above them the sublanguage: 0x0804
    // splits into 4 and 2, and 3 << 10 | 0x1A gives 0x0C1A.
    EXPECT_EQ(PRIMARYLANGID(0x0804), 0x04);
    EXPECT_EQ(SUBLANGID(0x0804), 0x02);
    EXPECT_EQ(MAKELANGID(0x1A, 0x03), 0x0C1A);
}

TEST(SysInfo, SystemLangIdFollowsLocaleVariables) {
    // All four are cleared first, so the user's own locale cannot affect the result.
    ScopedEnv all("LC_ALL", nullptr), msg("LC_MESSAGES", nullptr), lang("LANG", nullptr),
        language("LANGUAGE", nullptr);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
    ::setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
    ::setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    // LC_MESSAGES wins over LANG, which still says Japanese. LC_ALL, once it has a value, wins
    // over both.
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0804);
    ::setenv("LC_ALL", "", 1);  // set but empty: ignored
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0804);
    ::setenv("LC_ALL", "de_DE", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
    // LANGUAGE comes first; its first entry we know decides, also under the C locale.
    ::setenv("LANGUAGE", "xx:he_IL:fr", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x040D);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", "pt_BR", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0416);
    ::setenv("LANGUAGE", "xx:", 1);  // nothing known: the locale decides
    ::setenv("LC_ALL", "th_TH.UTF-8", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x041E);
}

TEST(SysInfo, Folders) {
    const std::string exe = GetProgramFile();
    ASSERT_FALSE(exe.empty());
    // Compares the files themselves and not their names, so a different spelling of the path does
    // not matter.
    EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
    const std::string dir = GetProgramFolder();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(exe.compare(0, dir.size(), dir), 0);
    // No slash follows the folder part, so the folder is the one directly holding the program.
    EXPECT_EQ(exe.find('/', dir.size()), std::string::npos);

    {
        // Unset and empty both give the default, and a missing slash at the end is added but never
        // doubled.
        ScopedEnv env("KYLMA_SYSTEM_DIR", nullptr);
        EXPECT_EQ(GetSystemSettingsFolder(), "/etc/");
        ::setenv("KYLMA_SYSTEM_DIR", "", 1);
        EXPECT_EQ(GetSystemSettingsFolder(), "/etc/");
        ::setenv("KYLMA_SYSTEM_DIR", "/tmp/sys", 1);
        EXPECT_EQ(GetSystemSettingsFolder(), "/tmp/sys/");
        ::setenv("KYLMA_SYSTEM_DIR", "/tmp/sys/", 1);
        EXPECT_EQ(GetSystemSettingsFolder(), "/tmp/sys/");
    }
}

TEST(SysInfo, CreateDirectoryOneLevel) {
    char tmpl[] = "/tmp/kylsysinfo.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    EXPECT_TRUE(CreateDirectoryOneLevel(base + "/a"));
    EXPECT_TRUE(fs::is_directory(base + "/a"));
    EXPECT_TRUE(CreateDirectoryOneLevel(base + "/a/"));    // exists: no error
    // The parent "x" does not exist and must not be created on the way.
    EXPECT_FALSE(CreateDirectoryOneLevel(base + "/x/y"));  // one level only
    EXPECT_FALSE(fs::exists(base + "/x"));
    {
        FILE* f = std::fopen((base + "/file").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_FALSE(CreateDirectoryOneLevel(base + "/file"));  // a file is not a directory
    EXPECT_FALSE(CreateDirectoryOneLevel(""));
    fs::remove_all(base);
}

TEST(SysInfo, TickCountFollowsTheMonotonicClock) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits and then cut to 32, so the expected value wraps where a 32-bit
    // millisecond count does.
    const uint32_t expected =
        static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    const uint32_t t0 = GetTickCount();
    EXPECT_LT(static_cast<uint32_t>(t0 - expected), 1000u);  // modular difference: survives the wrap
    ::usleep(20000);
    // Unsigned subtraction gives the right distance across a wrap: from 0xFFFFFFF0 to 4 is 20.
    const uint32_t elapsed = GetTickCount() - t0;
    EXPECT_GE(elapsed, 20u);
    // A wide upper bound, since a busy machine may wake the test late.
    EXPECT_LT(elapsed, 10000u);
}

}  // namespace
