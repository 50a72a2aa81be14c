/*
 * Appends JSON tokens to one string and tracks a single flag, m_needComma, in place of a stack of
 * open containers. Whatever completes a value sets the flag, while an opening bracket or a key
 * clears it, so the next token knows whether a comma must come first. Nesting and key/value
 * pairing are not checked, so the caller must balance the Begin and End calls.
 */
#include "tools/kylweb-sim/JsonText.h"

#include <cstdio>

namespace kylsim {

void CJsonText::Separator() {
    if (m_needComma) m_text.push_back(',');
}

CJsonText& CJsonText::BeginObject() {
    Separator();
    m_text.push_back('{');
    m_needComma = false;
    return *this;
}

CJsonText& CJsonText::EndObject() {
    m_text.push_back('}');
    m_needComma = true;
    return *this;
}

CJsonText& CJsonText::BeginArray() {
    Separator();
    m_text.push_back('[');
    m_needComma = false;
    return *this;
}

CJsonText& CJsonText::EndArray() {
    m_text.push_back(']');
    m_needComma = true;
    return *this;
}

CJsonText& CJsonText::Key(std::string_view key) {
    Separator();
    AppendEscaped(m_text, key);
    m_text.push_back(':');
    m_needComma = false;
    return *this;
}

CJsonText& CJsonText::Str(std::string_view value) {
    Separator();
    AppendEscaped(m_text, value);
    m_needComma = true;
    return *this;
}

CJsonText& CJsonText::Int(int64_t value) {
    Separator();
    // The longest value, -9223372036854775808, takes 20 characters plus the terminator.
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    m_text.append(buf, static_cast<size_t>(n));
    m_needComma = true;
    return *this;
}

CJsonText& CJsonText::Raw(std::string_view jsonText) {
    Separator();
    m_text.append(jsonText);
    m_needComma = true;
    return *this;
}

void CJsonText::AppendEscaped(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char ch : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the control
        // character test below. As unsigned values they are copied through unchanged.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

}  // namespace kylsim
