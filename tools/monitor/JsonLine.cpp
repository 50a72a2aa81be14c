/*
 * Builds a JSON object by appending to one string: the constructor leaves the brace open, each Add
 * method appends a comma, a key and a value, and Finish() closes the object on a copy. Keys and
 * text values go through AppendString().
 */
#include "tools/monitor/JsonLine.h"

#include <cstdio>

CJsonLine::CJsonLine(std::string_view event) {
    m_text.reserve(256);
    m_text = "{\"event\":";
    AppendString(m_text, event);
}

void CJsonLine::Key(std::string_view key) {
    // The comma needs no check for a first member, because the constructor has already written the
    // event.
    m_text += ',';
    AppendString(m_text, key);
    m_text += ':';
}

CJsonLine& CJsonLine::AddText(std::string_view key, std::string_view value) {
    Key(key);
    AppendString(m_text, value);
    return *this;
}

CJsonLine& CJsonLine::AddInt(std::string_view key, int64_t value) {
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

CJsonLine& CJsonLine::AddBool(std::string_view key, bool value) {
    Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

CJsonLine& CJsonLine::AddTextArray(std::string_view key, const std::vector<std::string>& values) {
    Key(key);
    m_text += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) m_text += ',';
        AppendString(m_text, values[i]);
    }
    m_text += ']';
    return *this;
}

CJsonLine& CJsonLine::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    m_text += json;
    return *this;
}

void CJsonLine::AppendString(std::string& out, std::string_view text) {
    out += '"';
    // Unsigned, so UTF-8 bytes from 0x80 up do not turn negative and fall under the c < 0x20 test.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}
