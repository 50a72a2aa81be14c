/*
 * Checks text conversions against tables of input and exact expected output. One pair of functions
 * converts whole strings between UTF-8 and UTF-16 and puts U+FFFD where the input is malformed.
 * The field functions copy text into buffers of a fixed size, and the wide one is read back as
 * well; a text that does not fit must end on a whole character. The tests share no state, so each
 * can run alone.
 */
#include "platform/TextConv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kyl;

namespace {

TEST(TextConv, Utf8ToUtf16) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // The number of replacements matters. A sequence that starts well and breaks off gives one
    // U+FFFD for all its bytes, as E4 B8 before z; bytes that can never form a character give one
    // each, as E0 80 AF gives three.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9\xE4\xB8\xAD", u"\u00E9\u4E2D"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                   // surrogate pair
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // NUL kept
        {"\xFF", u"\uFFFD"},
        {"a\x80z", u"a\uFFFDz"},        // stray continuation
        {"\xC3", u"\uFFFD"},            // truncated at the end
        {"\xE4\xB8z", u"\uFFFDz"},      // truncated: next char kept
        {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong "/"
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(TextConv, Utf16ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"a\u00E9\u4E2D", "a\xC3\xA9\xE4\xB8\xAD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},      // lone high
        {std::u16string{char16_t(0xDE00), u'x'}, "\xEF\xBF\xBDx"},  // lone low
        {std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},  // high then BMP
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
    // After x come the first and last code points of each longer encoding: U+0080 and U+07FF,
    // U+0800 and U+FFFF, U+10000 and U+10FFFF.
    const std::string all = "x\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(all)), all);
}

TEST(TextConv, CopyTextFieldNeverCutsASequence) {
    struct Case {
        std::string in;
        size_t size;
        std::string out;
    };
    const std::string zhong = "\xE4\xB8\xAD";      // 3 bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
    // The size counts the terminator. "a" + zhong is 4 bytes, so size 5 holds it; size 4 leaves
    // room for 3, which would split zhong, so only "a" stays.
    const Case cases[] = {
        {"abcdef", 4, "abc"},
        {"abc", 4, "abc"},
        {"abc", 1, ""},
        {"a" + zhong, 5, "a" + zhong},
        {"a" + zhong, 4, "a"},
        {"a" + zhong, 3, "a"},
        {"ab" + zhong, 4, "ab"},
        {zhong + zhong, 6, zhong},
        {"a" + smile, 5, "a"},
        {"a" + smile, 6, "a" + smile},
        {"ab\xC3\xA9", 4, "ab"},
        {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80"},  // garbage is cut, not walked past
    };
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        CopyTextField(buf, c.size, c.in);
        EXPECT_EQ(std::string(buf), c.out) << c.in << " in " << c.size;
        // The filler behind the field must survive; the largest size is 6, so this index stays
        // inside buf.
        EXPECT_EQ(buf[c.size], '#');
    }
    char one = '#';
    // With size 0 not even a terminator may be written.
    CopyTextField(&one, 0, "abc");
    EXPECT_EQ(one, '#');
}

TEST(TextConv, WideTextFields) {
    uint8_t field[8];
    // Filling with a non-zero byte first shows that the copy itself zeroes the tail of the field.
    std::memset(field, 0xEE, sizeof field);
    CopyWideTextField(field, sizeof field, "A\xC3\xA9");
    const uint8_t expected[8] = {'A', 0, 0xE9, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(field, expected, 8), 0);
    EXPECT_EQ(ReadWideTextField(field, sizeof field), "A\xC3\xA9");

    CopyWideTextField(field, sizeof field, "ab\xF0\x9F\x98\x80");  // pair would need units 3-4
    EXPECT_EQ(ReadWideTextField(field, sizeof field), "ab");
    CopyWideTextField(field, 7, "abcdefgh");  // odd size: three units, last one the terminator
    EXPECT_EQ(ReadWideTextField(field, 6), "ab");
    // Byte 6 belongs to no whole unit and must still be zero.
    EXPECT_EQ(field[6], 0);

    const uint8_t unterminated[4] = {'h', 0, 'i', 0};
    EXPECT_EQ(ReadWideTextField(unterminated, 4), "hi");
    // Three bytes hold one whole unit; the odd byte is ignored.
    EXPECT_EQ(ReadWideTextField(unterminated, 3), "h");
    EXPECT_EQ(ReadWideTextField(nullptr, 4), "");
}

}  // namespace
