/*
 * Appends text to a buffer as one quoted JSON string in a single pass, copying UTF-8 sequences
 * whole and treating ASCII byte by byte. What the buffer already holds is kept.
 */
#include "alarms/JsonText.h"

#include <cstdint>
#include <cstdio>

#include "platform/TextConv.h"

namespace kylalarm {

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    // The header has no increment because a pass consumes one byte or a whole sequence, so each
    // branch advances i itself.
    for (size_t i = 0; i < text.size();) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the test below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t n = kyl::Utf8SequenceLength(text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                // Only the bad byte is skipped, so a valid sequence right after it is still read.
                ++i;
            } else {
                // U+2028 and U+2029 end a line in JavaScript source; escaped, a consumer may
                // embed the text as it is.
                if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                    (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                     static_cast<unsigned char>(text[i + 2]) == 0xA9))
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                else
                    out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

}  // namespace kylalarm
