/*
 * Checks that GUIDs survive the trip to text and back, that the parser accepts just the plain
 * 36-character form, and that new GUIDs carry the version 4 bits and do not repeat. Comparison,
 * the null test and the text functions are used together, so a fault in one can show up in several
 * tests.
 */
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <set>

using namespace kyl;

namespace {

TEST(Guid, TextRoundTrip) {
    GUID g;
    // Data1 and Data2 start with zeros to show that each group is padded to full width. The first
    // two bytes of Data4 form the fourth group, the other six the last.
    g.Data1 = 0x0012ABCD;
    g.Data2 = 0x00EF;
    g.Data3 = 0x4A0B;
    const uint8_t d4[8] = {0x8C, 0x0D, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    for (int i = 0; i < 8; ++i) g.Data4[i] = d4[i];
    EXPECT_EQ(GuidToString(g), "0012ABCD-00EF-4A0B-8C0D-0123456789AB");
    GUID back;
    ASSERT_TRUE(GuidFromString("0012abcd-00ef-4a0b-8c0d-0123456789ab", back));  // either case
    EXPECT_EQ(back, g);
    EXPECT_EQ(GuidToString(GUID{}), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(IsNullGuid(GUID{}));
    EXPECT_FALSE(IsNullGuid(g));
}

TEST(Guid, RejectsOtherTextAndLeavesTargetAlone) {
    const char* bad[] = {
        "",
        "{0012ABCD-00EF-4A0B-8C0D-0123456789AB}",  // braces
        "0012ABCD-00EF-4A0B-8C0D-0123456789A",     // short
        "0012ABCD-00EF-4A0B-8C0D-0123456789ABC",   // long
        "0012ABCD00EF-4A0B-8C0D-0123456789AB-",    // hyphens moved
        "0012ABCD-00EF-4A0B-8C0D_0123456789AB",
        "0012ABCG-00EF-4A0B-8C0D-0123456789AB",  // not hex
        "+012ABCD-00EF-4A0B-8C0D-0123456789AB",
        " 012ABCD-00EF-4A0B-8C0D-0123456789AB",
        "0012ABCD-00EF-4A0B-8C0D-0123456789AB ",
        "0012ABCD-00EF-4A0B-8C0D-01234567\x00"
        "9AB",
    };
    // Starts from a random value, so that a parser clearing its target on failure would be
    // noticed.
    GUID g = NewGuid();
    const GUID before = g;
    for (const char* text : bad) EXPECT_FALSE(GuidFromString(text, g)) << text;
    // The table entry above ends at its zero byte when read as a C string. Here the length is
    // given, 32 characters, the zero and "9AB", so the text has the right length of 36 and must
    // fail for the zero itself.
    EXPECT_FALSE(GuidFromString(std::string("0012ABCD-00EF-4A0B-8C0D-01234567\0"
                                            "9AB",
                                            36),
                                g));
    EXPECT_EQ(g, before);
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID g = NewGuid();
        // The top four bits of Data3 hold the version.
        EXPECT_EQ(g.Data3 >> 12, 4);
        // The top two bits of this byte hold the variant and must be 10: 0x8C & 0xC0, for example,
        // gives 0x80.
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(GuidToString(g));
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
