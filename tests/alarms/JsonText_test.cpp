/*
 * Passes well-formed and broken byte strings to AppendJsonString and compares the whole quoted
 * JSON text that it appends to an empty string.
 */
#include "alarms/JsonText.h"

#include <gtest/gtest.h>

using kylalarm::AppendJsonString;

TEST(JsonTextTest, EscapesAndRepairsBytes) {
    // Each byte that cannot belong to a valid sequence becomes its own U+FFFD (EF BF BD), so ED A0
    // 80 gives three of them and not one.
    struct CASE {
        // std::string and not a char pointer, because an input may hold a zero byte: the row
        // starting with \x00 passes its length, 3.
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"l1\nl2\r\t", "\"l1\\nl2\\r\\t\""},
        {"\b\f", "\"\\b\\f\""},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "\"a\\u2028b\\u2029\""},  // line ends of JavaScript
        {std::string("\x00\x1b\x7f", 3), "\"\\u0000\\u001b\\u007f\""},
        {"Tür 3 – 東口 😀", "\"Tür 3 – 東口 😀\""},  // UTF-8 kept as it is
        {"\xff"
         "a",
         "\"\xEF\xBF\xBD"
         "a\""},                                                                       // not a lead byte
        {"\xC3", "\"\xEF\xBF\xBD\""},                                                  // cut short at the end
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // a surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
    };
    for (const CASE& c : cases) {
        std::string out;
        AppendJsonString(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}
