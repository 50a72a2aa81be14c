/*
 * Checks CLanguage and the process-wide helpers around it: how a language id, a brand file or the
 * environment picks the language, and how text lookups then fall back. Most tests follow one path:
 * a TempDir receives an XML file, a CLanguage is built with an id and that folder, Load reads the
 * file, and the getters are compared with a table of cases. The choice of language depends on the
 * folder and the environment, so the tests set these up before they build the object. The last two
 * tests read the shipped language file instead and hold it against the list of keys the program
 * looks up and the value formats each text must carry.
 */
#include "language/Language.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Expected face names for the TC and SC cases. The tests compare them byte for byte with
// GetFont().faceName, so the escapes must stay exactly as the language table spells the names.
const std::string kPMingLiU = "\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94";
const std::string kSimSun = "\xE5\xAE\x8B\xE4\xBD\x93";

// A uniquely named folder that lives as long as the object. Each test writes its files here, so
// nothing is left over for the next test and no two runs share a file.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, which is why the template is a
        // writable std::string and not a literal.
        std::string tmpl = (fs::temp_directory_path() / "kyllang-XXXXXX").string();
        // The condition runs before the branch, so tmpl already holds the final name when the
        // slash is added. The trailing slash lets callers join names by plain concatenation. If
        // mkdtemp fails, the path stays empty.
        m_path = mkdtemp(tmpl.data()) ? tmpl + "/" : std::string();
    }
    ~TempDir() {
        // The error_code overload keeps remove_all from throwing out of the destructor. The check
        // for an empty path skips removal when the folder could not be made.
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    // Creates or replaces a file in the folder and returns its full path, ready to hand to Load.
    std::string Write(const std::string& name, const std::string& content) const {
        // The stream is a temporary, destroyed at the end of this statement, so the content is
        // flushed and the file closed before the path is returned. Binary mode keeps the bytes as
        // given, which matters for the deliberately malformed files.
        std::ofstream(m_path + name, std::ios::binary) << content;
        return m_path + name;
    }

private:
    std::string m_path;
};

std::string ShippedFile() { return KYL_SHIPPED_LANGUAGE_FILE; }

// The common texts, one entry for each way a lookup can go: all three languages present, English
// alone, an empty TC, a TC of a line break and spaces, no English, and nothing at all. There is no
// text in JPN or ARB, so those languages show the fallback to English.
const char* kTexts = R"(<?xml version="1.0" encoding="UTF-8"?>
<Lang>
  <IDS_BOTH><EN>Hello</EN><TC>TC hello</TC><SC>SC hello</SC></IDS_BOTH>
  <IDS_EN_ONLY><EN>Only English</EN></IDS_EN_ONLY>
  <IDS_EMPTY_TC><EN>English</EN><TC></TC></IDS_EMPTY_TC>
  <IDS_BLANK_TC><EN>English</EN><TC>
  </TC></IDS_BLANK_TC>
  <IDS_NO_EN><TC>TC only</TC></IDS_NO_EN>
  <IDS_NOTHING/>
  <AFX_IDS_APP_TITLE><EN>Assistant</EN><TC>TC title</TC></AFX_IDS_APP_TITLE>
</Lang>
)";

}  // namespace

// Covers what the constructor settles from the language id alone, before any file is read, and
// then what changes once a file has loaded.
TEST(LanguageTest, SystemLanguageChoosesCodeDirectionAndFont) {
    struct Case {
        // A Windows language id: the low ten bits are the primary language and the upper six the
        // sub-language. 0x0C01 is primary 0x01 with sub-language 3, and 0x1004 is primary 0x04
        // with sub-language 4.
        uint16_t langId;
        const char* code;
        // True when the id has no row in the table. This is not the same as getting "EN": 0x0412
        // has a row, so it is known, yet its code is "EN" too.
        bool unknown;
        bool rtl;
        std::string face;
        int charSet;
        int weight;
    };
    // For most languages the primary part decides, so 0x0407 and 0x0807 both give GEM, and 0x041A,
    // 0x081A and 0x0C1A all give SRL. Primary 0x04 is the exception: sub-languages 2 and 4 give
    // SC, 1 and 3 give TC, and 0 and 5 (0x0004 and 0x1404) stay known but fall back to EN.
    const Case cases[] = {
        {0x0409, "EN", true, false, "Arial", 1, 500},  // English is not in the table
        {0x0000, "EN", true, false, "Arial", 1, 500},
        {0x0401, "ARB", false, true, "Arial", 1, 500},
        {0x0C01, "ARB", false, true, "Arial", 1, 500},  // Arabic, Egypt
        {0x040D, "HEB", false, true, "Arial", 1, 500},
        {0x0429, "PRS", false, true, "Arial", 1, 500},
        {0x0804, "SC", false, false, kSimSun, 134, 500},  // sub-language 2
        {0x1004, "SC", false, false, kSimSun, 134, 500},  // sub-language 4
        {0x0404, "TC", false, false, kPMingLiU, 1, 500},
        {0x0C04, "TC", false, false, kPMingLiU, 1, 500},
        {0x1404, "EN", false, false, "Arial", 1, 500},  // Chinese id above 0x13FF
        {0x0004, "EN", false, false, "Arial", 1, 500},  // Chinese id below 0x0400
        {0x0405, "CZH", false, false, "Arial", 1, 500},
        {0x041B, "CZH", false, false, "Arial", 1, 500},
        {0x0406, "DAN", false, false, "Arial", 1, 500},
        {0x0407, "GEM", false, false, "Arial", 1, 500},
        {0x0807, "GEM", false, false, "Arial", 1, 500},  // German, Switzerland
        {0x0C0A, "SPN", false, false, "Arial", 1, 500},
        {0x080A, "SPN", false, false, "Arial", 1, 500},  // Spanish, Mexico
        {0x040C, "FRA", false, false, "Arial", 1, 500},
        {0x0C0C, "FRA", false, false, "Arial", 1, 500},  // French, Canada
        {0x040E, "HUN", false, false, "Arial", 1, 500},
        {0x0410, "ITA", false, false, "Arial", 1, 500},
        {0x0411, "JPN", false, false, "MS UI Gothic", 128, 300},
        {0x0412, "EN", false, false, "Arial", 1, 500},  // Korean: known, English texts
        {0x0413, "NLD", false, false, "Arial", 1, 500},
        {0x0813, "NLD", false, false, "Arial", 1, 500},  // Dutch, Belgium
        {0x0415, "POL", false, false, "Arial", 1, 500},
        {0x0416, "PTU", false, false, "Arial", 1, 500},  // Portuguese, Brazil
        {0x0816, "PTU", false, false, "Arial", 1, 500},
        {0x0419, "RUS", false, false, "Arial", 1, 500},
        {0x041A, "SRL", false, false, "Arial", 1, 500},  // Croatian
        {0x081A, "SRL", false, false, "Arial", 1, 500},  // Serbian, Latin
        {0x0C1A, "SRL", false, false, "Arial", 1, 500},  // Serbian, Cyrillic
        {0x041E, "TAI", false, false, "Tahoma", 1, 500},
        {0x0408, "EN", true, false, "Arial", 1, 500},  // Greek: not in the table
    };
    // Given to the constructor as the settings folder. It holds no brand file, so the language id
    // alone decides the result.
    TempDir dir;
    // The smallest document that loads: a root without keys and without extra languages. Loading
    // it therefore cannot change the language picked from the id.
    const std::string file = dir.Write("lang.xml", "<Lang/>");
    for (const Case& c : cases) {
        // The id is printed as a decimal number in a failure message, so 0x0409 shows up as 1033.
        SCOPED_TRACE(c.langId);
        CLanguage lang(c.langId, dir.path());
        EXPECT_EQ(lang.GetSystemLanguageCode(), c.code);
        EXPECT_EQ(lang.IsUnknownLanguage(), c.unknown);
        // The flag and the index sentinel are two views of one state and have to agree in both
        // directions.
        EXPECT_EQ(lang.GetSystemLanguageIndex() == CLanguage::kUnknownLanguage, c.unknown);
        EXPECT_EQ(lang.IsRightToLeft(), c.rtl);
        // Font and direction are read before Load, so they must be ready as soon as the object is
        // built.
        const KYLFONTDESC font = lang.GetFont();
        EXPECT_EQ(font.faceName, c.face);
        EXPECT_EQ(font.charSet, c.charSet);
        EXPECT_EQ(font.weight, c.weight);
        EXPECT_EQ(font.height, -12);
        // GetSystemLanguageCode already returns the code of the id at this point, while
        // GetLanguageCode, the code used for texts, stays "EN" until Load succeeds.
        EXPECT_EQ(lang.GetLanguageCode(), "EN");  // until a file has loaded
        ASSERT_TRUE(lang.Load(file));
        EXPECT_EQ(lang.GetLanguageCode(), c.code);
        // Asked again because Load switches the language code; the direction must come through
        // that switch unchanged.
        EXPECT_EQ(lang.IsRightToLeft(), c.rtl);
    }
}

// What a person trying a language sets: LANGUAGE or LANG of the process, nothing else.
TEST(LanguageTest, ProcessEnvironmentChoosesTheLanguage) {
    struct Case {
        const char* variable;
        const char* value;
        const char* code;
        bool rtl;
    };
    // The part before the underscore picks the language, and the region matters for Chinese: CN
    // and SG give SC, TW and HK give TC. LANGUAGE is a list parted by colons and read from the
    // left, so "xx:fa" passes over the unknown "xx" to reach PRS, while "ja_JP:de" stops at JPN.
    // "ko" is known but has the English code, and "el" is not in the table.
    const Case cases[] = {
        {"LANG", "ar_EG.UTF-8", "ARB", true},   {"LANG", "zh_CN.UTF-8", "SC", false},
        {"LANG", "zh_SG.UTF-8", "SC", false},   {"LANG", "zh_TW.UTF-8", "TC", false},
        {"LANG", "zh_HK.UTF-8", "TC", false},   {"LANG", "cs_CZ.UTF-8", "CZH", false},
        {"LANG", "sk_SK.UTF-8", "CZH", false},  {"LANG", "da_DK.UTF-8", "DAN", false},
        {"LANG", "de_AT.UTF-8", "GEM", false},  {"LANG", "es_MX.UTF-8", "SPN", false},
        {"LANG", "fr_CA.UTF-8", "FRA", false},  {"LANG", "he_IL.UTF-8", "HEB", true},
        {"LANG", "hu_HU.UTF-8", "HUN", false},  {"LANG", "it_IT.UTF-8", "ITA", false},
        {"LANG", "ja_JP.UTF-8", "JPN", false},  {"LANG", "ko_KR.UTF-8", "EN", false},
        {"LANG", "nl_BE.UTF-8", "NLD", false},  {"LANG", "pl_PL.UTF-8", "POL", false},
        {"LANG", "pt_BR.UTF-8", "PTU", false},  {"LANG", "ru_RU.UTF-8", "RUS", false},
        {"LANG", "sr_RS@latin", "SRL", false},  {"LANG", "hr_HR.UTF-8", "SRL", false},
        {"LANG", "th_TH.UTF-8", "TAI", false},  {"LANG", "fa_IR.UTF-8", "PRS", true},
        {"LANG", "el_GR.UTF-8", "EN", false},   {"LANGUAGE", "de", "GEM", false},
        {"LANGUAGE", "xx:fa", "PRS", true},     {"LANGUAGE", "ja_JP:de", "JPN", false},
    };
    TempDir dir;  // no brand file
    const std::string file = dir.Write("lang.xml", "<Lang/>");
    // LC_ALL and LC_MESSAGES come before LANG in the usual locale rules, so a value inherited from
    // the machine running the tests could hide the LANG of a case. KYLMA_SYSTEM_DIR is here
    // because the test changes it as well.
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "KYLMA_SYSTEM_DIR"};
    // The values are copied into strings, since the pointer from getenv may no longer be valid
    // once the environment is changed.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* n : names) {
        // A variable that was not set leaves no pair, and so stays unset after the test. One that
        // was set to an empty value is kept and comes back empty.
        if (const char* v = std::getenv(n)) saved.emplace_back(n, v);
        unsetenv(n);
    }
    // The constructor without arguments looks for the brand file in this folder. Pointing it at
    // the empty TempDir keeps a brand file on the machine from deciding the language.
    setenv("KYLMA_SYSTEM_DIR", dir.path().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        // Clears what the case before left behind. Without this, a LANGUAGE value from one case
        // would still be there for the next.
        unsetenv("LANGUAGE");
        // A neutral base that names no language. A LANG case overwrites it on the next line; a
        // LANGUAGE case keeps it, which shows that LANGUAGE decides even when LANG is set.
        setenv("LANG", "C.UTF-8", 1);
        setenv(c.variable, c.value, 1);
        // Built anew in each pass and after the variables are in place, because this constructor
        // takes the language from the environment.
        CLanguage lang;
        ASSERT_TRUE(lang.Load(file));
        EXPECT_EQ(lang.GetLanguageCode(), c.code);
        EXPECT_EQ(lang.IsRightToLeft(), c.rtl);
    }
    // Everything is cleared before the saved values return. Restoring alone would leave the test's
    // own value in a variable that had not been set before.
    for (const char* n : names) unsetenv(n);
    for (const auto& [n, v] : saved) setenv(n.c_str(), v.c_str(), 1);
}

// A lookup tries the text of the chosen language, then the English one, then gives an empty
// string. It does not turn to a third language.
TEST(LanguageTest, LookupFallsBackToEnglish) {
    struct Case {
        uint16_t langId;
        const char* key;
        const char* text;
    };
    // With 0x0404 the chosen code is TC. IDS_BLANK_TC has a TC element, but it holds just a line
    // break and spaces, which counts as no text, so the answer is "English". With 0x0409 the
    // chosen code is EN, so IDS_NO_EN gives "" although a TC text exists. A missing key gives the
    // same "" as a key without texts, so a caller cannot tell them apart.
    const Case cases[] = {
        {0x0404, "IDS_BOTH", "TC hello"},
        {0x0804, "IDS_BOTH", "SC hello"},
        {0x0409, "IDS_BOTH", "Hello"},
        {0x0411, "IDS_BOTH", "Hello"},  // no JPN text at all
        {0x0404, "IDS_EN_ONLY", "Only English"},
        {0x0404, "IDS_EMPTY_TC", "English"},  // empty translation
        {0x0404, "IDS_BLANK_TC", "English"},  // translation of white space only
        {0x0404, "IDS_NO_EN", "TC only"},
        {0x0409, "IDS_NO_EN", ""},
        {0x0404, "IDS_NOTHING", ""},
        {0x0404, "IDS_MISSING", ""},
        {0x0404, "", ""},
        {0x0404, "EN", ""},    // a language name is no key
        {0x0404, "Lang", ""},  // nor is the root
    };
    TempDir dir;
    const std::string file = dir.Write("lang.xml", kTexts);
    for (const Case& c : cases) {
        // Both parts are needed to find a failing case, since several cases share a key or an id.
        // The id appears in decimal: 0x0404 as 1028.
        SCOPED_TRACE(std::string(c.key) + " / " + std::to_string(c.langId));
        CLanguage lang(c.langId, dir.path());
        ASSERT_TRUE(lang.Load(file));
        EXPECT_EQ(lang.GetString(c.key), c.text);
    }
}

// A brand file can replace the language of the system, and code, direction, font and texts then
// follow it together.
TEST(LanguageTest, BrandFileOverridesTheSystemLanguage) {
    struct Case {
        const char* brand;  // nullptr: no brand file
        uint16_t langId;
        const char* code;
        bool rtl;
        std::string face;
        const char* text;  // of IDS_BOTH
    };
    // Lang in [General] is the switch, with section and key names matched regardless of case and
    // spaces around the equals sign allowed. LangRightToLeft counts only beside a Lang that names
    // a language: with Lang=TC it turns the direction on, but with Lang=NONE, or with no Lang, it
    // is ignored and the system language stays. Id 0x0401 alone would be right-to-left, yet
    // Lang=EN without the flag makes it left-to-right.
    const Case cases[] = {
        {"[General]\nLang=TC\n", 0x0409, "TC", false, kPMingLiU, "TC hello"},
        {"[general]\nlang = SC\n", 0x0409, "SC", false, kSimSun, "SC hello"},
        {"[General]\nLang=TC\nLangRightToLeft=1\n", 0x0409, "TC", true, kPMingLiU, "TC hello"},
        // The system's right-to-left flag gives way to the brand file's.
        {"[General]\nLang=EN\n", 0x0401, "EN", false, "Arial", "Hello"},
        {"[General]\nLang=JPN\n", 0x0404, "JPN", false, "MS UI Gothic", "Hello"},
        {"[General]\nLang=NONE\nLangRightToLeft=1\n", 0x0404, "TC", false, kPMingLiU, "TC hello"},
        {"[General]\nLangRightToLeft=1\n", 0x0404, "TC", false, kPMingLiU, "TC hello"},
        {"[Other]\nLang=SC\n", 0x0404, "TC", false, kPMingLiU, "TC hello"},
        {nullptr, 0x0804, "SC", false, kSimSun, "SC hello"},
    };
    for (const Case& c : cases) {
        // The last case has a null brand, which must not be streamed as a C string, so a fixed
        // text stands in for it.
        SCOPED_TRACE(c.brand ? c.brand : "(no brand file)");
        // Made inside the loop so that each case starts with an empty folder. With one shared
        // folder, the brand file of an earlier case would still be there for the last case, which
        // needs none.
        TempDir dir;
        const std::string file = dir.Write("lang.xml", kTexts);
        // The brand file goes into the same folder the constructor is given below, and is in place
        // before the object is built.
        if (c.brand) dir.Write("VIDOZUVAZ.INI", c.brand);
        CLanguage lang(c.langId, dir.path());
        ASSERT_TRUE(lang.Load(file));
        EXPECT_EQ(lang.GetLanguageCode(), c.code);
        EXPECT_EQ(lang.IsRightToLeft(), c.rtl);
        EXPECT_EQ(lang.GetFont().faceName, c.face);
        EXPECT_EQ(lang.GetString("IDS_BOTH"), c.text);
    }
}

// The constructor without arguments finds the settings folder through KYLMA_SYSTEM_DIR. The brand
// file names TC, so the result does not hang on the language of the machine running the test.
TEST(LanguageTest, BrandFileInTheSystemSettingsFolderByDefault) {
    TempDir dir;
    dir.Write("VIDOZUVAZ.INI", "[General]\nLang=TC\n");
    const std::string file = dir.Write("lang.xml", kTexts);
    setenv("KYLMA_SYSTEM_DIR", dir.path().c_str(), 1);
    CLanguage lang;
    // Removed between construction and Load on purpose: the object must have taken what it needs
    // from the variable while it was being built.
    unsetenv("KYLMA_SYSTEM_DIR");
    ASSERT_TRUE(lang.Load(file));
    EXPECT_EQ(lang.GetString("IDS_BOTH"), "TC hello");
}

namespace {

std::string NewLanguageEntry(int n, const std::string& name, int pri, int sub, const std::string& code,
                             const std::string& font, int rtl) {
    // The number is part of each element name, and entries are found by it. With n = 1, primary id
    // 0x12 is written as <LAN_OS_PRIID_1>18</LAN_OS_PRIID_1>, because to_string gives decimal. The
    // texts go in without escaping, so callers must pass none with XML markup characters.
    // Sub-language 0 stands for any sub-language.
    const std::string i = std::to_string(n);
    return "<LAN_NAME_" + i + ">" + name + "</LAN_NAME_" + i + ">" + "<LAN_OS_PRIID_" + i + ">" +
           std::to_string(pri) + "</LAN_OS_PRIID_" + i + ">" + "<LAN_OS_SUBID_" + i + ">" +
           std::to_string(sub) + "</LAN_OS_SUBID_" + i + ">" + "<LAN_XMLID_" + i + ">" + code +
           "</LAN_XMLID_" + i + ">" + "<LAN_FONT_" + i + ">" + font + "</LAN_FONT_" + i + ">" +
           "<LAN_RIGHTLEFT_" + i + ">" + std::to_string(rtl) + "</LAN_RIGHTLEFT_" + i + ">";
}

}  // namespace

// The language file can declare languages that the built-in table lacks. Such an entry takes
// effect in Load, and only if the system language was unknown to the table.
TEST(LanguageTest, ExtraLanguagesServeOnlyUnknownSystemLanguages) {
    // Each declared code has a text of its own in IDS_T, so the text returned shows which entry
    // was picked. There is no TC text, so the 0x0404 case ends with the English one.
    const std::string file =
        "<Lang><IDS_NEW_LANGUAGE>" + NewLanguageEntry(1, "Korean", 0x12, 0, "KOR", "Gulim", 0) +
        NewLanguageEntry(2, "Vietnamese", 0x2A, 0, "VNM", "Segoe", 0) +
        NewLanguageEntry(3, "Malay (Brunei)", 0x3E, 2, "MSB", "Verdana", 0) +
        NewLanguageEntry(4, "Malay", 0x3E, 0, "MSA", "Tahoma", 0) +
        NewLanguageEntry(5, "Urdu", 0x20, 0, "URD", "", 1) +
        "</IDS_NEW_LANGUAGE>"
        "<IDS_T><EN>en</EN><KOR>ko</KOR><VNM>vi</VNM><MSB>msb</MSB><MSA>msa</MSA><URD>ur</URD></IDS_T>"
        "</Lang>";
    struct Case {
        uint16_t langId;
        const char* code;
        bool rtl;
        const char* face;
        const char* text;
    };
    // Take 0x042A: primary 0x2A has no row in the table, entry 2 declares it for any sub-language,
    // and the object switches to VNM with that entry's font and text. 0x083E and 0x043E share
    // primary 0x3E and differ in the sub-language, 2 against 1, which leads them to different
    // entries.
    const Case cases[] = {
        {0x0412, "EN", false, "Arial", "en"},  // Korean is known: its entry is never used
        {0x042A, "VNM", false, "Segoe", "vi"},
        {0x083E, "MSB", false, "Verdana", "msb"},  // sub-language 2 matches the exact entry
        {0x043E, "MSA", false, "Tahoma", "msa"},   // sub-language 1 falls to the "any" entry
        {0x0420, "URD", true, "Arial", "ur"},      // no face name: the Arial default
        {0x0409, "EN", false, "Arial", "en"},      // unknown, but declared by no entry
        {0x0404, "TC", false, kPMingLiU.c_str(), "en"},
    };
    TempDir dir;
    const std::string path = dir.Write("lang.xml", file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.langId);
        CLanguage lang(c.langId, dir.path());
        ASSERT_TRUE(lang.Load(path));
        EXPECT_EQ(lang.GetLanguageCode(), c.code);
        EXPECT_EQ(lang.IsRightToLeft(), c.rtl);
        EXPECT_EQ(lang.GetFont().faceName, c.face);
        EXPECT_EQ(lang.GetString("IDS_T"), c.text);
    }
}

// Covers how many extra languages are kept, where reading them stops, and how long their texts may
// be.
TEST(LanguageTest, ExtraLanguageTableLimits) {
    std::string entries;
    // One entry more than the table is expected to hold. The count must stay above
    // kMaxNewLanguages, or the test would no longer show that the surplus is dropped; raise it
    // along with that constant.
    for (int i = 1; i <= 41; ++i)
        entries += NewLanguageEntry(i, "L" + std::to_string(i), 0x50, 0, "X", "F", 0);
    TempDir dir;
    CLanguage full(0x0409, dir.path());
    ASSERT_TRUE(full.Load(
        dir.Write("full.xml", "<Lang><IDS_NEW_LANGUAGE>" + entries + "</IDS_NEW_LANGUAGE></Lang>")));
    EXPECT_EQ(full.GetNewLanguages().size(), CLanguage::kMaxNewLanguages);

    // Numbering stops at the first gap; long texts are cut by characters, not bytes.
    const std::string gap =
        "<Lang><IDS_NEW_LANGUAGE>" +
        NewLanguageEntry(1, "A very long language name", 0x50, 0, "ABCDEFG",
                         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                         0) +
        NewLanguageEntry(2, "B", 0x51, 0, "B", "F", 0) + NewLanguageEntry(4, "D", 0x52, 0, "D", "F", 0) +
        "</IDS_NEW_LANGUAGE></Lang>";
    CLanguage cut(0x0409, dir.path());
    ASSERT_TRUE(cut.Load(dir.Write("gap.xml", gap)));
    const std::vector<KYLNEWLANGUAGE> langs = cut.GetNewLanguages();
    // Entries 1 and 2 are kept; number 3 is missing, so entry 4 is not reached. This has to be an
    // ASSERT because the lines below index into the vector.
    ASSERT_EQ(langs.size(), 2u);
    // The name has 25 characters and is cut to the first 15, while the code on the next line goes
    // from 7 characters to 5.
    EXPECT_EQ(langs[0].name, "A very long lan");
    EXPECT_EQ(langs[0].xmlId, "ABCDE");
    // The font name went in as 16 characters of two bytes each, 32 bytes in all. Cut to 15
    // characters, it leaves 30 bytes; a cut after 15 bytes would have split the eighth character.
    EXPECT_EQ(langs[0].fontFace.size(), 30u);  // 15 two-byte characters
    EXPECT_EQ(langs[1].primaryId, 0x51);
}

// A failed Load must report false, leave the object in its unloaded state and not block a later
// attempt.
TEST(LanguageTest, LoadFailsOnMissingOrBrokenFiles) {
    TempDir dir;
    const std::string good = dir.Write("good.xml", kTexts);
    // The list mixes paths that cannot be read as a file with content that is not a usable
    // document. /dev/zero never ends, so reading it until end of file would never finish.
    // comment.xml is well formed as far as it goes but has no root element, and tworoots.xml
    // closes an element that was never opened.
    const std::string cases[] = {
        dir.path() + "missing.xml",
        dir.path(),  // a folder
        "/dev/zero",
        dir.Write("empty.xml", ""),
        dir.Write("unclosed.xml", "<Lang><IDS_BOTH><EN>Hello</EN></Lang>"),
        dir.Write("text.xml", "just text"),
        dir.Write("comment.xml", "<!-- only a comment -->"),
        dir.Write("mismatch.xml", "<Lang><IDS_A><EN>a</TC></IDS_A></Lang>"),
        dir.Write("tworoots.xml", "<?xml version=\"1.0\"?><Lang></Lang></Other>"),
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        // A new object for each path, so that the good file loaded at the end of one pass cannot
        // make the next pass look loaded.
        CLanguage lang(0x0404, dir.path());
        EXPECT_FALSE(lang.Load(path));
        EXPECT_FALSE(lang.IsLoaded());
        // Without a loaded document there is no English text to fall back to either, so the answer
        // is an empty string and not the key.
        EXPECT_EQ(lang.GetString("IDS_BOTH"), "");
        // A failed load leaves the object able to load a good file.
        EXPECT_TRUE(lang.Load(good));
        EXPECT_EQ(lang.GetString("IDS_BOTH"), "TC hello");
    }
}

// The first successful Load is final: later calls succeed without replacing the texts. A caller
// who wants another file needs a new object.
TEST(LanguageTest, SecondLoadKeepsTheFirstFile) {
    TempDir dir;
    CLanguage lang(0x0409, dir.path());
    ASSERT_TRUE(lang.Load(dir.Write("a.xml", kTexts)));
    EXPECT_TRUE(lang.Load(dir.Write("b.xml", "<Lang><IDS_BOTH><EN>Other</EN></IDS_BOTH></Lang>")));
    // Even a path that does not exist gives true here, so after the first load the result says
    // that texts are available, not that this path was read.
    EXPECT_TRUE(lang.Load(dir.path() + "missing.xml"));
    // "Other" from b.xml would appear here if the second call had replaced the document.
    EXPECT_EQ(lang.GetString("IDS_BOTH"), "Hello");
}

// One document gathers unusual but well-formed structures. The file must load as a whole, and each
// oddity may affect only its own entry.
TEST(LanguageTest, OddDocumentStructureIsReadSafely) {
    // 1 << 20 is 1,048,576 characters in a single text, which must come back whole.
    const std::string big(1 << 20, 'x');
    std::string deep;
    // 200,000 nested elements around one word. A reader that called itself once for each level
    // would need as many stack frames, so parsing, text collection and clean-up all have to cope
    // with this depth.
    for (int i = 0; i < 200000; ++i) deep += "<d>";
    deep += "deep";
    for (int i = 0; i < 200000; ++i) deep += "</d>";
    // Besides the long and the deep text, this holds an attribute named like a language, comments
    // and CDATA inside a text, a declared external entity, repeated keys and languages, and an
    // extra language with unusable numbers. The character reference &#x4E2D; must arrive as its
    // three UTF-8 bytes, while &ext; must stay as written.
    const std::string doc =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE Lang [ <!ENTITY ext SYSTEM \"file:///etc/passwd\"> ]>\n"
        "<!-- leading comment -->\n"
        "<Lang version=\"2\">stray text<?pi data?>\n"
        "  <IDS_ATTR EN=\"attribute\"><EN lang=\"x\">element</EN></IDS_ATTR>\n"
        "  <IDS_MIXED><!-- c --><EN>one <b>two</b> <![CDATA[<three>]]></EN></IDS_MIXED>\n"
        "  <IDS_ENTITY><EN>&lt;a&gt; &amp; &#x4E2D; &ext;</EN></IDS_ENTITY>\n"
        "  <IDS_TWICE><EN>first</EN><EN>second</EN></IDS_TWICE>\n"
        "  <IDS_TWICE><EN>other key</EN></IDS_TWICE>\n"
        "  <IDS_BIG><EN>" +
        big +
        "</EN></IDS_BIG>\n"
        "  <IDS_DEEP><EN>" +
        deep +
        "</EN></IDS_DEEP>\n"
        "  <IDS_NEW_LANGUAGE>junk<LAN_NAME_1><x/></LAN_NAME_1><LAN_OS_PRIID_1>abc</LAN_OS_PRIID_1>"
        "<LAN_OS_SUBID_1>99999999999999999999</LAN_OS_SUBID_1></IDS_NEW_LANGUAGE>\n"
        "  <IDS_DEVICE><EN>Door</EN><TC/></IDS_DEVICE>\n"
        "</Lang>\n";
    TempDir dir;
    CLanguage lang(0x0404, dir.path());
    ASSERT_TRUE(lang.Load(dir.Write("odd.xml", doc)));
    // The attribute EN on the key is ignored; the text comes from the child element.
    EXPECT_EQ(lang.GetString("IDS_ATTR"), "element");
    // The text is joined from all pieces below EN, nested elements and CDATA included: "one ",
    // "two", " " and "<three>". The third piece is white space alone and is dropped, so no space
    // stands before "<three>".
    EXPECT_EQ(lang.GetString("IDS_MIXED"), "one two<three>");  // white-space-only text is no text
    // Declared entities are never expanded, so no outside file is ever read.
    EXPECT_EQ(lang.GetString("IDS_ENTITY"), "<a> & \xE4\xB8\xAD &ext;");
    // The first one wins at both levels: the first EN inside the entry, and the first of the two
    // entries with this key.
    EXPECT_EQ(lang.GetString("IDS_TWICE"), "first");
    EXPECT_EQ(lang.GetString("IDS_BIG"), big);
    EXPECT_EQ(lang.GetString("IDS_DEEP"), "deep");
    // An empty element written as <TC/> counts as no translation, just like <TC></TC>.
    EXPECT_EQ(lang.GetString("IDS_DEVICE"), "Door");
    EXPECT_EQ(lang.GetString("stray text"), "");
    // The mere presence of LAN_NAME_1 makes an entry, although it holds an element and no text.
    // The size is asserted because the next line reads the first item.
    ASSERT_EQ(lang.GetNewLanguages().size(), 1u);
    // "abc" is not a number and reads as 0. The sub-language next to it has 20 digits, too many
    // for a 64-bit integer, and must not make the load fail.
    EXPECT_EQ(lang.GetNewLanguages()[0].primaryId, 0);
    // The broken extra language changes nothing, since 0x0404 is in the table and keeps TC.
    EXPECT_EQ(lang.GetLanguageCode(), "TC");
}

// One loaded object is read by four threads at once without a lock. Load has finished before the
// first thread starts, so this covers concurrent lookups, not loading during lookups.
TEST(LanguageTest, LookupsFromManyThreadsAgree) {
    TempDir dir;
    CLanguage lang(0x0404, dir.path());
    ASSERT_TRUE(lang.Load(dir.Write("lang.xml", kTexts)));
    std::vector<std::thread> threads;
    // One counter for each thread, so no two threads write to the same element and the counting
    // itself needs no lock.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference, which holds because the threads are joined before those variables
        // go out of scope.
        threads.emplace_back([&, t] {
            // Odd rounds read a text present in TC, even rounds one that falls back to English, so
            // both lookup paths run side by side.
            for (int i = 0; i < 2000; ++i) {
                if (lang.GetString(i % 2 ? "IDS_BOTH" : "IDS_EMPTY_TC") != (i % 2 ? "TC hello" : "English"))
                    ++wrong[t];
            }
        });
    }
    // The join must come before the counters are read. It is also required before the vector goes
    // away, as destroying a thread that is still joinable ends the process.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(LanguageTest, ProcessWideLanguage) {
    // The language is shared by the whole process, so the test first puts it into a known state.
    SetAppLanguage(nullptr);
    EXPECT_EQ(GetLanguageString("IDS_BOTH"), "??");
    EXPECT_EQ(GetLanguageString("IDS_MISSING"), "??");
    EXPECT_FALSE(IsAppRightToLeft());
    EXPECT_EQ(GetAppTitle(), "");

    TempDir dir;
    const std::string file = dir.Write("lang.xml", kTexts);

    // An object that never loaded gives empty texts and no title.
    SetAppLanguage(std::make_shared<CLanguage>(0x0401, dir.path()));
    EXPECT_EQ(GetLanguageString("IDS_BOTH"), "");
    // 0x0401 is a right-to-left language, and the object itself reports that before loading, but
    // the process-wide answer stays false until texts are loaded.
    EXPECT_FALSE(IsAppRightToLeft());
    EXPECT_EQ(GetAppTitle(), "");

    auto arabic = std::make_shared<CLanguage>(0x0401, dir.path());
    ASSERT_TRUE(arabic->Load(file));
    SetAppLanguage(arabic);
    EXPECT_EQ(GetAppLanguage(), arabic);
    EXPECT_EQ(GetLanguageString("IDS_BOTH"), "Hello");
    EXPECT_EQ(GetLanguageString("IDS_MISSING"), "");
    EXPECT_TRUE(IsAppRightToLeft());
    // The title is the text of AFX_IDS_APP_TITLE, here in English again because there is no ARB
    // version.
    EXPECT_EQ(GetAppTitle(), "Assistant");

    auto chinese = std::make_shared<CLanguage>(0x0404, dir.path());
    ASSERT_TRUE(chinese->Load(file));
    // Setting another object replaces direction and title at once; nothing of the Arabic one may
    // remain.
    SetAppLanguage(chinese);
    EXPECT_FALSE(IsAppRightToLeft());
    EXPECT_EQ(GetAppTitle(), "TC title");

    // Leaves the process without a language, so tests that run later do not inherit this one. The
    // title must go too, not stay as last set.
    SetAppLanguage(nullptr);
    EXPECT_EQ(GetAppLanguage(), nullptr);
    EXPECT_EQ(GetLanguageString("IDS_BOTH"), "??");
    EXPECT_EQ(GetAppTitle(), "");
}

namespace {

// Every key the program looks up, and the keys whose text is formatted with one number.
const char* const kProgramKeys[] = {
    "AFX_IDS_APP_TITLE",
    "IDS_OK",
    "IDS_CANCEL",
    "IDS_YES",
    "IDS_NO",
    "IDS_NO_PRIVILEGE",
    "IDS_QUITAPP",
    "IDS_ERROR_LOADDATA",
    "IDS_KYLMGRASSISTANTDLG_INIT_FAIL_MSG",
    "IDS_KYLMGR_OP_FAIL_MSG",
    "IDS_ERRORMSG_INTERNALERR",
    "IDS_CONTROLLERLIST",
    "IDS_LPRLIST",
    "IDS_IOBOXLIST",
    "IDS_HOST_CONNECTING",
    "IDS_HOST_LOGIN_REFUSED",
    "IDS_HOST_CONNECTION_LOST",
    "IDS_HOST_NOT_ANSWERING",
    // The reasons of the program's own status alarms in the log list.
    "IDS_ALARM_HOST_NOT_ANSWERING",
    "IDS_ALARM_HOST_LOST",
    "IDS_ALARM_HOST_LOGIN_REFUSED",
    "IDS_ALARM_STREAM_LOST",
    // The device tree's search, problems-only view and what a screen reader hears of its rows.
    "IDS_TREE_SEARCH_HINT",
    "IDS_TREE_SEARCH",
    "IDS_TREE_MATCHES",
    "IDS_TREE_NO_MATCH",
    "IDS_TREE_MORE_MATCHES",
    "IDS_TREE_PROBLEMS_ONLY",
    "IDS_TREE_HOST_ALARMS",
    "IDS_TREE_IN_ALARM",
    "IDS_TREE_NOT_ANSWERING",
    "IDS_TREE_OFFLINE",
    "IDS_TREE_KIND_SITE",
    "IDS_TREE_KIND_LIST",
    "IDS_TREE_KIND_CONTROLLER",
    "IDS_TREE_KIND_DOOR",
    "IDS_TREE_KIND_LPR",
    "IDS_TREE_KIND_LANE",
    "IDS_TREE_KIND_IOBOX",
    "IDS_TREE_KIND_INPUT",
    "IDS_TREE_KIND_OUTPUT",
    "IDS_TREE_KIND_CAMERA",
    "IDS_CONTROLLER_NAME",
    "IDS_DOOR_NAME",
    "IDS_LPR_NAME",
    "IDS_LANE_NAME",
    "IDS_IOBOX_NAME",
    "IDS_INPUT_NAME",
    "IDS_OUTPUT_NAME",
    "IDS_DVR_NAME",
    "IDS_CAM_NAME",
    "IDS_LIVE_CAMERA",
    "IDS_PLAYBACK",
    "IDS_KYLMGR_DOOROP_UNLOCK_DOOR",
    "IDS_KYLMGR_DOOROP_LOCK_DOWN",
    "IDS_KYLMGR_DOOROP_FORCE_UNLOCK",
    "IDS_KYLMGR_DOOROP_FORCE_LOCK",
    "IDS_KYLMGR_DOOROP_CLEAR_FORCE_LOCK_UNLOCK",
    "IDS_KYLMGR_DOOROP_CLEAR_ALL_EVENTS",
    "IDS_KYLMGR_DOOROP_STOP_ALARM",
    "IDS_KYLMGR_DOOROP_CLEAR_FORCED_OPEN",
    "IDS_KYLMGR_DOOROP_CLEAR_DURESS",
    "IDS_KYLMGR_DOOROP_CLEAR_TAMPER",
    "IDS_KYLMGR_DOOROP_CLEAR_FIRE_ALARM",
    "IDS_KYLMGR_DOOROP_CLEAR_HELD_OPEN",
    "IDS_KYLMGR_DOOROP_CLEAR_TAILGATING",
    "IDS_KYLMGR_DOOROP_CLEAR_URGENT_CODE",
    "IDS_KYLMGR_DOOROP_CLEAR_ACCESS_DENIED",
    "IDS_KYLMGR_CTRLOP_RECONNECT",
    "IDS_KYLMGR_CTRLOP_SYNC",
    "IDS_KYLMGR_LPROP_RECONNECT",
    "IDS_KYLMGR_LPROP_SYNC",
    "IDS_KYLMGR_LANEOP_UNLOCK_DOOR",
    "IDS_KYLMGR_LANEOP_RECOGNITION",
    "IDS_KYLMGR_IOBOXOP_RECONNECT",
    "IDS_KYLMGR_IOBOXOP_TRIGGER",
    "IDS_KYLMGR_IOBOXOP_TRIGGER_ON",
    "IDS_KYLMGR_IOBOXOP_TRIGGER_OFF",
    "IDS_LOG_LIVEVIEW_PLAY",
    "IDS_LOG_LIVEVIEW_CLOSE",
    "IDS_LOG_LIVE_MONITOR_START",
    "IDS_LOG_LIVE_MONITOR_STOP",
    "IDS_LOG_LIVE_LINK_CONNECTED",
    "IDS_LOG_LIVE_LINK_DISCONNECTED",
    "IDS_LOG_LIVE_LINK_CONNECT_FAIL",
    "IDS_LVIDEO_VIDEOLOST",
    // A live-view tile's words: no signal, why, and the hint of an empty view.
    "IDS_LVIDEO_NOSIGNAL",
    "IDS_LVIDEO_HINT",
    "IDS_LVIDEO_UNREACHABLE",
    "IDS_LVIDEO_LOGIN_REFUSED",
    "IDS_LVIDEO_NO_VIDEO",
    "IDS_LVIDEO_CUT_OFF",
    "IDS_LVIDEO_UNDECODABLE",
    "IDS_LVIDEO_BAD_SETTINGS",
    "IDS_SNAPSHOT_FAILED",
    "IDS_SNAPSHOT_UNREADABLE",
    "IDS_CLOSE",
    "IDS_CLOSING",
    "IDS_MAXIMIZE",
    "IDS_MINIMIZE",
    "IDS_DEVICE_TREE",
    "LOGIN_FAILED",
    "DUPLICATE_CONNECTION",
    "HARDWARE_ERROR",
    "TYPE_INCORRECT",
    "SYNCING",
    "CONNECTING",
    "LOW_BATTERY",
    "CARD_ONLY",
    "CARD_AND_PIN",
    "CARD_OR_PIN",
    "FREE_ACCESS",
    "LOCK_DOWN",
    "FORCE_LOCK",
    "FORCE_UNLOCK",
    "DOOR_ALARM",
    "DOOR_FORCED_OPEN",
    "DURESS",
    "TAMPER",
    "FIRE_ALARM",
    "HELD_OPEN",
    "TAILGATING",
    "URGENT_CODE",
    // The log list's status line about a shared log server (passed to the module as options).
    "IDS_LOGSERVER_UNREACHABLE",
    "IDS_LOGSERVER_REFUSED",
    "IDS_LOGSERVER_BATCH_REFUSED",
    // The log list window's own texts (passed to the module as options).
    "IDS_LOGLIST_TIME",
    "IDS_LOGLIST_SERVER",
    "IDS_LOGLIST_CATEGORY",
    "IDS_LOGLIST_PLACE",
    "IDS_LOGLIST_SUBJECT",
    "IDS_LOGLIST_MESSAGE",
    "IDS_LOGLIST_SEARCH",
    "IDS_LOGLIST_ALL_SERVERS",
    "IDS_LOGLIST_ALL_CATEGORIES",
    "IDS_LOGLIST_ANY_TIME",
    "IDS_LOGLIST_LAST_HOUR",
    "IDS_LOGLIST_LAST_DAY",
    "IDS_LOGLIST_TODAY",
    "IDS_LOGLIST_YESTERDAY",
    "IDS_LOGLIST_LAST_WEEK",
    "IDS_LOGLIST_LAST_MONTH",
    "IDS_LOGLIST_ALARMS",
    "IDS_LOGLIST_NO_ALARMS",
    "IDS_LOGLIST_ACK",
    "IDS_LOGLIST_ACK_NOTE",
    "IDS_LOGLIST_ACK_SERVER",
    "IDS_LOGLIST_CAMERAS",
    "IDS_LOGLIST_NOTE",
    "IDS_LOGLIST_UNSUPPORTED",
    "IDS_LOGLIST_CAT_ACCESS",
    "IDS_LOGLIST_CAT_ALARM",
    "IDS_LOGLIST_CAT_EVENT",
    "IDS_LOGLIST_CAT_LPR",
    "IDS_LOGLIST_CAT_IOBOX",
    "IDS_LOGLIST_ACKNOWLEDGED",
    "IDS_LOGLIST_SNAPSHOT",
    "IDS_LOGLIST_PLAYBACK",
    // The log list's alarm band, status rows and problems view (options of the module too).
    "IDS_LOGLIST_CAT_STATUS",
    "IDS_LOGLIST_NO_ACTIVE_ALARMS",
    "IDS_LOGLIST_RETURNED_ALARMS",
    "IDS_LOGLIST_STATE_ACTIVE",
    "IDS_LOGLIST_STATE_RETURNED",
    "IDS_LOGLIST_STATE_ACK_ACTIVE",
    "IDS_LOGLIST_STATE_UNACK_ALARM",
    "IDS_LOGLIST_STATE_ACK_ALARM",
    "IDS_LOGLIST_AGE_SECONDS",
    "IDS_LOGLIST_AGE_MINUTES",
    "IDS_LOGLIST_AGE_HOURS",
    "IDS_LOGLIST_AGE_DAYS",
    "IDS_LOGLIST_ALARMS_NAME",
    "IDS_LOGLIST_PROBLEMS",
    "IDS_LOGLIST_PROBLEMS_NAME",
    "IDS_LOGLIST_PROBLEMS_HINT",
    "IDS_LOGLIST_PROBLEMS_KEYS",
    "IDS_LOGLIST_NEWEST_FIRST",
    "IDS_LOGLIST_OLDEST_FIRST",
    "IDS_LOGLIST_KIND",
    "IDS_LOGLIST_AGE",
    "IDS_LOGLIST_STATE",
    // The log list's bar of new rows (options of the module too).
    "IDS_LOGLIST_NEW_ROWS",
    "IDS_LOGLIST_NEW_ROWS_HINT",
    // The zone of a log's time when the log gives no UTC time (an option of the module too).
    "IDS_LOGLIST_SERVER_TIME",
    // How a door, lane or output command ended, and the question before one that opens.
    "IDS_KYLMGR_OP_TARGET",
    "IDS_KYLMGR_OP_FAILED",
    "IDS_KYLMGR_OP_CONFIRM",
    "IDS_KYLMGR_OPDONE_OPENED",
    "IDS_KYLMGR_OPDONE_LOCKED_DOWN",
    "IDS_KYLMGR_OPDONE_HELD_OPEN",
    "IDS_KYLMGR_OPDONE_HELD_LOCKED",
    "IDS_KYLMGR_OPDONE_NORMAL",
    "IDS_KYLMGR_OPDONE_ALARM_STOPPED",
    "IDS_KYLMGR_OPDONE_CLEARED",
    "IDS_KYLMGR_OPDONE_ACCEPTED",
    "IDS_KYLMGR_OPERR_REFUSED",
    "IDS_KYLMGR_OPERR_UNKNOWN",
    "IDS_KYLMGR_OPERR_SESSION",
    "IDS_KYLMGR_OPERR_NO_REASON",
    "IDS_KYLMGR_OPERR_CODE",
    "IDS_KYLMGR_OPERR_TIMEOUT",
    "IDS_KYLMGR_OPERR_UNREACHABLE",
    "IDS_KYLMGR_OPERR_BAD_REPLY",
    "IDS_KYLMGR_OPERR_NOT_CONNECTED",
    // The playback pane's controls and failure reasons, the snapshot window's steps.
    "IDS_PLAYBACK_REFUSED",
    "IDS_PLAYBACK_TIMED_OUT",
    "IDS_PLAYBACK_NO_RECORDING",
    "IDS_PLAYBACK_DISCONNECTED",
    "IDS_PLAYBACK_RECORDER_ERROR",
    "IDS_PLAYBACK_UNREACHABLE",
    "IDS_PLAYBACK_NOT_PLAYABLE",
    "IDS_PLAYBACK_RETRY",
    "IDS_PLAYBACK_PAUSE",
    "IDS_PLAYBACK_RESUME",
    "IDS_PLAYBACK_BACK",
    "IDS_PLAYBACK_FORWARD",
    "IDS_PLAYBACK_POSITION",
    "IDS_SNAPSHOT_PREVIOUS",
    "IDS_SNAPSHOT_NEXT",
    // The evidence export of a log's recording.
    "IDS_LOGLIST_EXPORT",
    "IDS_EXPORT_TITLE",
    "IDS_EXPORT_BUTTON",
    "IDS_EXPORT_START",
    "IDS_EXPORT_BEFORE",
    "IDS_EXPORT_AFTER",
    "IDS_EXPORT_FOLDER",
    "IDS_EXPORT_CHOOSE",
    "IDS_EXPORT_PROGRESS",
    "IDS_EXPORT_DONE",
    "IDS_EXPORT_FAILED",
    "IDS_EXPORT_CANCELLED",
    "IDS_EXPORT_NO_RECORDING",
    "IDS_EXPORT_ACTION",
    "IDS_EXPORT_FAILED_ACTION",
    "IDS_EXPORT_WRITE_FAILED",
    // The alarm management widgets: shelve dialog, shelved list, instructions and journal, report.
    "IDS_LOGLIST_SHELVE_TITLE",
    "IDS_LOGLIST_SHELVE_DOOR_TITLE",
    "IDS_LOGLIST_SHELVE_WHOLE_DOOR",
    "IDS_LOGLIST_SHELVE_PERIOD",
    "IDS_LOGLIST_SHELVE_15MIN",
    "IDS_LOGLIST_SHELVE_1H",
    "IDS_LOGLIST_SHELVE_8H",
    "IDS_LOGLIST_SHELVE_SHIFT",
    "IDS_LOGLIST_SHELVE_REASON",
    "IDS_LOGLIST_SHELVE_REASON_HINT",
    "IDS_LOGLIST_SHELVE_OK",
    "IDS_LOGLIST_CANCEL",
    "IDS_LOGLIST_CLOSE",
    "IDS_LOGLIST_SHELVE_REFUSED",
    "IDS_LOGLIST_SHELVED_NAME",
    "IDS_LOGLIST_SHELVED_KEYS",
    "IDS_LOGLIST_UNSHELVE",
    "IDS_LOGLIST_UNSHELVE_DOOR",
    "IDS_LOGLIST_SHELVED_NONE",
    "IDS_LOGLIST_PRIORITY",
    "IDS_LOGLIST_PRIORITY_CRITICAL",
    "IDS_LOGLIST_PRIORITY_HIGH",
    "IDS_LOGLIST_PRIORITY_MEDIUM",
    "IDS_LOGLIST_PRIORITY_LOW",
    "IDS_LOGLIST_SHELVED_BY",
    "IDS_LOGLIST_SHELVED_WHY",
    "IDS_LOGLIST_SHELVED_UNTIL",
    "IDS_LOGLIST_SHELVED_UNTIL_LEFT",
    "IDS_LOGLIST_SHELVED_UNTIL_ENDING",
    "IDS_LOGLIST_DURATION_HOURS",
    "IDS_LOGLIST_DURATION_DAYS",
    "IDS_LOGLIST_DETAIL_NAME",
    "IDS_LOGLIST_INSTRUCTIONS",
    "IDS_LOGLIST_NO_INSTRUCTIONS",
    "IDS_LOGLIST_JOURNAL",
    "IDS_LOGLIST_NO_NOTES",
    "IDS_LOGLIST_DETAIL_NONE",
    "IDS_LOGLIST_NOTE_HINT",
    "IDS_LOGLIST_ADD_NOTE",
    "IDS_LOGLIST_REPORT_TITLE",
    "IDS_LOGLIST_REPORT_LOADING",
    "IDS_LOGLIST_REPORT_ERROR",
    "IDS_LOGLIST_REPORT_SHIFT",
    "IDS_LOGLIST_REPORT_COPY",
    "IDS_LOGLIST_REPORT_REFRESH",
    "IDS_LOGLIST_REPORT_PERIOD",
    "IDS_LOGLIST_REPORT_PER10MIN",
    "IDS_LOGLIST_REPORT_FLOOD",
    "IDS_LOGLIST_REPORT_ACK",
    "IDS_LOGLIST_REPORT_PER_DAY",
    "IDS_LOGLIST_REPORT_NOISIEST",
    "IDS_LOGLIST_REPORT_STANDING",
    "IDS_LOGLIST_REPORT_SHELVING",
    "IDS_LOGLIST_REPORT_NONE",
    "IDS_LOGLIST_REPORT_SOURCE",
    "IDS_LOGLIST_REPORT_SINCE",
    "IDS_LOGLIST_REPORT_OPERATOR",
    "IDS_LOGLIST_REPORT_SHELVINGS",
    "IDS_LOGLIST_REPORT_SHELVED_TIME",
    "IDS_LOGLIST_REPORT_PERIOD_RANGE",
    "IDS_LOGLIST_REPORT_PER10MIN_TEXT",
    "IDS_LOGLIST_REPORT_PER10MIN_NONE",
    "IDS_LOGLIST_REPORT_FLOOD_TEXT",
    "IDS_LOGLIST_REPORT_NO_FLOOD",
    "IDS_LOGLIST_REPORT_ACK_TEXT",
    "IDS_LOGLIST_REPORT_NO_ACK",
    "IDS_LOGLIST_COUNT_CRITICAL",
    "IDS_LOGLIST_COUNT_HIGH",
    "IDS_LOGLIST_COUNT_MEDIUM",
    "IDS_LOGLIST_COUNT_LOW",
    "IDS_LOGLIST_FLOOD",
    "IDS_LOGLIST_ESCALATED",
    "IDS_LOGLIST_SHELVED_COUNT",
    "IDS_LOGLIST_STATE_SHELVED",
    "IDS_LOGLIST_CHATTERING",
    "IDS_LOGLIST_REPORT",
    "IDS_LOGLIST_SHELVE",
    "IDS_LOGLIST_SHELVE_DOOR",
    "IDS_LOGLIST_SHELVE_CRITICAL",
    "IDS_LOGLIST_STANDING_ONLY",
    "IDS_LOGLIST_SHELVED_LIST",
};
// A key may stand in at most one of the five sets from here on. The format test assigns the
// expected conversions set by set, so for a key in two sets the later one would silently win. A
// key in none of them must have no conversion at all. Add a key here when its caller starts to
// pass a number.
const std::set<std::string> kNumberKeys = {
    "IDS_ERROR_LOADDATA", "IDS_CONTROLLER_NAME", "IDS_DOOR_NAME",   "IDS_LPR_NAME", "IDS_LANE_NAME",
    "IDS_IOBOX_NAME",     "IDS_INPUT_NAME",      "IDS_OUTPUT_NAME", "IDS_DVR_NAME", "IDS_CAM_NAME",
    "IDS_LOGLIST_ALARMS",  "IDS_LOGLIST_RETURNED_ALARMS", "IDS_LOGLIST_AGE_SECONDS", "IDS_LOGLIST_AGE_MINUTES",
    "IDS_TREE_MORE_MATCHES", "IDS_TREE_HOST_ALARMS", "IDS_LOGLIST_NEW_ROWS",
    "IDS_KYLMGR_OPERR_CODE",
    "IDS_PLAYBACK_RECORDER_ERROR",
    "IDS_LOGLIST_DURATION_HOURS", "IDS_LOGLIST_DURATION_DAYS",
    "IDS_LOGLIST_COUNT_CRITICAL", "IDS_LOGLIST_COUNT_HIGH", "IDS_LOGLIST_COUNT_MEDIUM", "IDS_LOGLIST_COUNT_LOW",
    "IDS_LOGLIST_ESCALATED", "IDS_LOGLIST_SHELVED_COUNT",
};
// Texts that take two numbers (an age in hours and minutes, or days and hours).
const std::set<std::string> kTwoNumberKeys = {"IDS_LOGLIST_AGE_HOURS", "IDS_LOGLIST_AGE_DAYS",
                                              // a flood's alarms and its window in minutes
                                              "IDS_LOGLIST_FLOOD"};
// Texts that take one text value (a time of day, or a server).
const std::set<std::string> kTextValueKeys = {"IDS_HOST_CONNECTION_LOST", "IDS_HOST_NOT_ANSWERING",
                                              "IDS_LOGSERVER_UNREACHABLE", "IDS_LOGSERVER_REFUSED",
                                              "IDS_LOGSERVER_BATCH_REFUSED", "IDS_LOGLIST_ACK_SERVER",
                                              "IDS_LOGLIST_UNSUPPORTED", "IDS_TREE_IN_ALARM",
                                              "IDS_KYLMGR_OP_FAILED", "IDS_KYLMGR_OPDONE_ACCEPTED",
                                              "IDS_EXPORT_PROGRESS", "IDS_EXPORT_DONE", "IDS_EXPORT_FAILED",
                                              "IDS_LOGLIST_SHELVE_SHIFT", "IDS_LOGLIST_SHELVED_UNTIL_ENDING",
                                              "IDS_LOGLIST_REPORT_ERROR"};
// Texts that take two text values (a device and its server; an operation and its device).
const std::set<std::string> kTwoTextValueKeys = {"IDS_KYLMGR_OP_TARGET", "IDS_KYLMGR_OP_CONFIRM",
                                                 // a shelving's end and the time left; a report's period, its
                                                 // time in flood and the number of periods
                                                 "IDS_LOGLIST_SHELVED_UNTIL_LEFT", "IDS_LOGLIST_REPORT_PERIOD_RANGE",
                                                 "IDS_LOGLIST_REPORT_FLOOD_TEXT"};
// Texts that take three text values (a report's mean, peak and its time; an acknowledgement
// median, 90th percentile and count).
const std::set<std::string> kThreeTextValueKeys = {"IDS_LOGLIST_REPORT_PER10MIN_TEXT", "IDS_LOGLIST_REPORT_ACK_TEXT"};

// One system language of each row of the language table, with the code it gives.
const std::pair<uint16_t, const char*> kTableRows[] = {
    {0x0409, "EN"},  {0x0401, "ARB"}, {0x0804, "SC"},  {0x0404, "TC"},  {0x0405, "CZH"},
    {0x0406, "DAN"}, {0x0407, "GEM"}, {0x0C0A, "SPN"}, {0x040C, "FRA"}, {0x040D, "HEB"},
    {0x040E, "HUN"}, {0x0410, "ITA"}, {0x0411, "JPN"}, {0x0413, "NLD"}, {0x0415, "POL"},
    {0x0416, "PTU"}, {0x0419, "RUS"}, {0x081A, "SRL"}, {0x041E, "TAI"}, {0x0429, "PRS"},
};

// Texts that rightly read as in English: "OK" in most Latin-script languages, "No" in
// Spanish and Italian, the recorder's abbreviation, the Dutch word for camera.
bool MayEqualEnglish(const std::string& key, const std::string& code) {
    // Returning true only lifts the ban on a text equal to the English one; the text must still
    // exist and keep its conversions. The prefixes tested further down end in an underscore on
    // purpose: IDS_LOGLIST_AGE_HOURS matches, but IDS_LOGLIST_AGE does not and has to be
    // translated.
    if (key == "IDS_DVR_NAME") return true;
    // Table codes left out here, such as SPN, RUS or ARB, must have a text other than the English
    // one.
    if (key == "IDS_OK")
        return std::set<std::string>{"CZH", "DAN", "GEM", "FRA", "HUN", "ITA", "JPN", "NLD", "POL", "PTU"}.count(
                   code) == 1;
    if (key == "IDS_NO") return code == "SPN" || code == "ITA";
    if (key == "IDS_CAM_NAME") return code == "NLD";
    // An alarm's age is written with the units' international symbols in many languages.
    if (key.rfind("IDS_LOGLIST_AGE_", 0) == 0) return true;
    // So are a duration's units and the shelving periods written with them.
    if (key.rfind("IDS_LOGLIST_DURATION_", 0) == 0) return true;
    // These are named one by one because other keys starting with IDS_LOGLIST_SHELVE_, such as
    // IDS_LOGLIST_SHELVE_REASON, are worded texts that do need a translation.
    if (key == "IDS_LOGLIST_SHELVE_15MIN" || key == "IDS_LOGLIST_SHELVE_1H" || key == "IDS_LOGLIST_SHELVE_8H")
        return true;
    if (key == "IDS_LOGLIST_CAT_STATUS") return code == "DAN" || code == "GEM" || code == "NLD";
    if (key == "IDS_LOGLIST_STATE_ACTIVE") return code == "FRA";
    // The log list's category "Alarm" is the same word in these languages.
    if (key == "IDS_LOGLIST_CAT_ALARM" || key == "IDS_LOGLIST_KIND")
        return std::set<std::string>{"DAN", "GEM", "NLD", "POL", "SRL"}.count(code) == 1;
    // The default is strict: a new key that may rightly read as in English needs a line above, or
    // the format test fails for it.
    return false;
}

// The printf conversions of a text, in order ("%%" is none).
std::vector<std::string> Conversions(const std::string& text) {
    std::vector<std::string> out;
    // Stepping two characters past each find keeps the second sign of "%%" from being taken as the
    // start of a conversion. In "50%% of %d" the sign at 2 is skipped, the search goes on at 4,
    // and the result is {"%d"}.
    for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 2)) {
        if (i + 1 < text.size() && text[i + 1] == '%') continue;
        // Just the sign and the one character after it are kept, so "%5d" gives "%5" and a lone
        // sign at the end gives "%". Neither equals an expected "%d" or "%s", so such texts fail
        // the comparison.
        out.push_back(text.substr(i, 2));
    }
    return out;
}

}  // namespace

// Loads the shipped file once for each row of the table and compares each lookup with the text
// stored for exactly that code.
TEST(ShippedLanguageFileTest, EveryRowOfTheTableGetsItsOwnTextForEveryKey) {
    TempDir dir;  // no brand file
    // The file is parsed a second time with pugixml directly, so the expected texts do not come
    // from the class under test.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(ShippedFile().c_str()));
    for (const auto& [langId, code] : kTableRows) {
        SCOPED_TRACE(code);
        CLanguage lang(langId, dir.path());
        ASSERT_TRUE(lang.Load(ShippedFile())) << ShippedFile();
        // Stops at once if the wrong language was picked, since each key below would then fail for
        // that one reason.
        ASSERT_EQ(lang.GetLanguageCode(), code);
        for (const char* key : kProgramKeys) {
            // pugixml returns an empty node for a missing child and "" as its value, so a missing
            // key or code ends up as an empty string here.
            const std::string own = doc.document_element().child(key).child_value(code);
            // Checked apart from the lookup because GetString would cover the gap with the English
            // text, and nobody reading the program's output would learn that a translation is
            // missing.
            EXPECT_FALSE(own.empty()) << key << " has no " << code << " text";
            EXPECT_EQ(lang.GetString(key), own) << key;
        }
    }
}

// Looks at the file itself, without CLanguage, in both directions: each program key must be there
// with proper texts, and the file must hold no key or code that the program does not know.
TEST(ShippedLanguageFileTest, TextsKeepTheirFormatsAndAreTranslated) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(ShippedFile().c_str()));
    const pugi::xml_node root = doc.document_element();
    for (const char* key : kProgramKeys) {
        SCOPED_TRACE(key);
        const pugi::xml_node entry = root.child(key);
        // An ASSERT, so the first missing key ends the test; the checks below would have nothing
        // to read.
        ASSERT_TRUE(entry);
        const std::string en = entry.child_value("EN");
        // Callers pass these texts to printf-style formatting: exactly the values they
        // supply, in the order they supply them, or no conversion at all.
        std::vector<std::string> expected;
        // The list starts empty for each key and at most one of these lines should fill it.
        // IDS_LOGLIST_AGE_HOURS, for example, ends with {"%d", "%d"}, and IDS_OK stays empty.
        if (kNumberKeys.count(key) == 1) expected = {"%d"};
        if (kTextValueKeys.count(key) == 1) expected = {"%s"};
        if (kTwoNumberKeys.count(key) == 1) expected = {"%d", "%d"};
        if (kTwoTextValueKeys.count(key) == 1) expected = {"%s", "%s"};
        if (kThreeTextValueKeys.count(key) == 1) expected = {"%s", "%s", "%s"};
        for (const auto& [langId, code] : kTableRows) {
            const std::string text = entry.child_value(code);
            EXPECT_FALSE(text.empty()) << code;
            // Compares number, kind and order of the conversions, in English as well. A
            // translation that swaps "%s" and "%d" or drops one would make printf read its
            // arguments wrongly.
            EXPECT_EQ(Conversions(text), expected) << code << ": " << text;
            // English is left out because it would be compared with itself.
            if (std::string(code) != "EN" && !MayEqualEnglish(key, code)) {
                EXPECT_NE(text, en) << code << " is left in English";
            }
        }
        // Every child is a code of the table: a misspelt code would never be shown.
        for (pugi::xml_node c = entry.first_child(); c; c = c.next_sibling()) {
            // Comments and loose text between the elements have no language code to check.
            if (c.type() != pugi::node_element) continue;
            bool known = false;
            // One side is turned into a std::string so that the characters are compared and not
            // the two pointers.
            for (const auto& row : kTableRows) known = known || c.name() == std::string(row.second);
            EXPECT_TRUE(known) << c.name();
        }
    }
    // Nothing in the file that the program does not look up, apart from comments.
    std::set<std::string> known(std::begin(kProgramKeys), std::end(kProgramKeys));
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) {
            // A key added to the file must be added to kProgramKeys as well, and a key removed
            // from the program must leave both. This also means that the shipped file may not
            // declare extra languages, as IDS_NEW_LANGUAGE is not in the list.
            EXPECT_EQ(known.count(n.name()), 1u) << n.name();
        }
    }
}
