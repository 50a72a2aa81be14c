/*
 * Tests the way from raw command-line tokens to typed settings, and the number and name helpers
 * used for them. A table drives most of it: each row is parsed by a fresh CCommandLineHelper,
 * turned into values and compared field by field. The remaining tests look at the recorded tokens,
 * the limits of number conversion and the cutting of names to 259 bytes.
 */
#include "app/CommandLineHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts a program name in front, because parsing skips argv[0]. The pointers borrow from tokens,
// which outlives the call.
KYLCOMMANDLINEVALUES Read(const std::vector<std::string>& tokens) {
    std::vector<const char*> argv{"KylMgrAssistant"};
    for (const std::string& t : tokens) argv.push_back(t.c_str());
    CCommandLineHelper cmd;
    cmd.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    return ReadCommandLineValues(cmd);
}

// One row: the tokens, then the expected values. name becomes part of the test's name, so it must
// be unique and hold only letters, digits or underscores.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> tokens;
    std::string instanceName;
    std::string dataFolder;
    int styleNumber;
    uint32_t callerWnd;
    bool foldersOnly;
};

class CommandLineValues : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineValues, SwitchRules) {
    const CommandLineCase& c = GetParam();
    KYLCOMMANDLINEVALUES v = Read(c.tokens);
    EXPECT_EQ(v.instanceName, c.instanceName);
    EXPECT_EQ(v.dataFolder, c.dataFolder);
    EXPECT_EQ(v.styleNumber, c.styleNumber);
    EXPECT_EQ(v.callerWnd, c.callerWnd);
    EXPECT_EQ(v.foldersOnly, c.foldersOnly);
    EXPECT_FALSE(v.help);
}

// Without its switch the style is 1, but a value that is no number gives 0. A switch that takes a
// value is ignored in last position, while /G needs none and works there. The value of /T in "-3"
// reads as 3 because the leading sign is stripped from the token's text.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineValues,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, "", "", 1, 0, false},
        CommandLineCase{"HandleAndName", {"/H", "1A2B", "/D", "Desk1"}, "Desk1", "", 1, 0x1A2B, false},
        CommandLineCase{"NameInLastPosition", {"/H", "1", "/D"}, "", "", 1, 1, false},
        CommandLineCase{"FlagTokenAsStyleValue", {"/T", "-3"}, "", "", 3, 0, false},
        CommandLineCase{"NonNumericStyle", {"/T", "x"}, "", "", 0, 0, false},
        CommandLineCase{"StyleStopsAtNonDigit", {"/T", "12ab"}, "", "", 12, 0, false},
        CommandLineCase{"HexPrefix", {"/H", "0x10"}, "", "", 1, 0x10, false},
        CommandLineCase{"NonHexHandle", {"/H", "zz"}, "", "", 1, 0, false},
        CommandLineCase{"HandleStopsAtNonHex", {"-H", "ffq1"}, "", "", 1, 0xFF, false},
        CommandLineCase{"FirstOccurrenceWins", {"/D", "A", "/D", "B"}, "A", "", 1, 0, false},
        CommandLineCase{"LastPositionOccurrenceIgnored", {"/D", "A", "/D"}, "A", "", 1, 0, false},
        CommandLineCase{"FoldersOnly", {"/G", "/H", "10"}, "", "", 1, 0x10, true},
        CommandLineCase{"FoldersOnlyInLastPosition", {"/H", "10", "-G"}, "", "", 1, 0x10, true},
        CommandLineCase{"SwitchesAreCaseSensitive", {"/h", "10", "/d", "x", "/g"}, "", "", 1, 0, false},
        // A value is always the next token, even one that looks like a switch; that token
        // still counts as a switch itself ("H" takes "/H" here, which reads as 0).
        CommandLineCase{"ValueThatLooksLikeASwitch", {"/D", "/H", "/H", "5"}, "H", "", 1, 0, false},
        // The data folder is the token exactly as given: absolute paths start with "/".
        CommandLineCase{"AbsoluteDataFolder", {"/F", "/srv/kyl/"}, "", "/srv/kyl/", 1, 0, false},
        CommandLineCase{"DataFolderWithoutSlash", {"-F", "/srv/Data"}, "", "/srv/Data", 1, 0, false},
        CommandLineCase{"OtherTokensIgnored", {"file.txt", "/Q", "/H", "2"}, "", "", 1, 2, false}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// Five arguments give four entries, as the program name is not recorded. text loses the leading
// sign and raw keeps it; a lone "/" is a flag with empty text.
TEST(CommandLineHelper, RecordsEveryTokenInOrder) {
    const char* argv[] = {"prog", "/D", "-x", "plain", "/"};
    CCommandLineHelper cmd;
    cmd.ParseCommandLine(5, argv);
    const std::vector<CMDARG>& args = cmd.GetArgs();
    ASSERT_EQ(args.size(), 4u);
    EXPECT_TRUE(args[0].flag);
    EXPECT_EQ(args[0].text, "D");
    EXPECT_TRUE(args[1].flag);
    EXPECT_EQ(args[1].text, "x");
    EXPECT_EQ(args[1].raw, "-x");
    EXPECT_FALSE(args[2].flag);
    EXPECT_EQ(args[2].text, "plain");
    EXPECT_TRUE(args[3].flag);
    EXPECT_EQ(args[3].text, "");
}

// Found in any position, but only with two dashes.
TEST(CommandLineHelper, HelpSwitch) {
    EXPECT_TRUE(Read({"--help"}).help);
    EXPECT_TRUE(Read({"/H", "10", "--help"}).help);
    EXPECT_FALSE(Read({"-help"}).help);
}

// Reading stops at the first character that is no digit of the base, so "0x1A2B" is 0 in decimal.
// Values out of range are clamped: "100000000" in hex is 2^32, one too many, and gives 0xFFFFFFFF.
// A small negative wraps instead, so "-3" in hex becomes 2^32 - 3 = 0xFFFFFFFD.
TEST(CommandLineNumbers, Conversions) {
    struct Case {
        const char* text;
        int decimal;
        uint32_t hex;
    } cases[] = {
        {"", 0, 0},
        {"x", 0, 0},
        {"7", 7, 7},
        {"0x1A2B", 0, 0x1A2B},
        {"0X1a2b", 0, 0x1A2B},
        {"0x", 0, 0},
        {"  42", 42, 0x42},
        {"+9", 9, 9},
        {"-3", -3, 0xFFFFFFFD},
        {"99999999999", 2147483647, 0xFFFFFFFF},
        {"-99999999999", -2147483647 - 1, 0xFFFFFFFF},
        {"FFFFFFFF", 0, 0xFFFFFFFF},
        {"100000000", 100000000, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimalArg(c.text), c.decimal) << c.text;
        EXPECT_EQ(ParseHexArg(c.text), c.hex) << c.text;
    }
}

TEST(InstanceName, CutTo259BytesWhereverCopied) {
    const std::string longName(300, 'n');
    EXPECT_EQ(Read({"/D", longName}).instanceName, std::string(259, 'n'));
    EXPECT_EQ(CutInstanceName("Desk1"), "Desk1");
    EXPECT_EQ(CutInstanceName(std::string(259, 'a')).size(), 259u);

    char field[260];
    // Filled with 'x' so that the terminator has to come from CopyInstanceName and not from zeros
    // already there.
    std::memset(field, 'x', sizeof field);
    CopyInstanceName(field, sizeof field, longName);
    EXPECT_EQ(std::string(field), std::string(259, 'n'));

    // A field smaller than the name's limit still ends in a terminator.
    char small[4];
    CopyInstanceName(small, sizeof small, "Desk1");
    EXPECT_STREQ(small, "Des");
}

// A cut falls before a character that would cross the limit: 258 + 3 = 261 bytes is too long, so
// 258 remain. In the second case 257 + 2 = 259 fits exactly and only "zz" is lost. The "b" stands
// in a literal of its own because it would otherwise be read as part of the hex escape.
TEST(InstanceName, CutKeepsUtf8CharactersWhole) {
    // 258 ASCII bytes and then a 3-byte character: the character does not fit in 259 bytes.
    const std::string name = std::string(258, 'a') + "\xE9\x96\x80" + "b";
    EXPECT_EQ(CutInstanceName(name), std::string(258, 'a'));
    char field[260];
    CopyInstanceName(field, sizeof field, std::string(257, 'a') + "\xC3\xA9" + "zz");
    EXPECT_EQ(std::string(field), std::string(257, 'a') + "\xC3\xA9");
}

}  // namespace
