#pragma once
// A small append-only JSON text builder: log replies are built for every poll of every
// client, so they are written straight into one string instead of a value tree.
#include <cstdint>
#include <string>
#include <string_view>

namespace kylsim {

class CJsonText {
public:
    CJsonText& BeginObject();
    CJsonText& EndObject();
    CJsonText& BeginArray();
    CJsonText& EndArray();
    CJsonText& Key(std::string_view key);
    CJsonText& Str(std::string_view value);
    CJsonText& Int(int64_t value);
    CJsonText& Raw(std::string_view jsonText);  // an already valid JSON value
    // Key followed by a value.
    CJsonText& KeyStr(std::string_view key, std::string_view value) { return Key(key).Str(value); }
    CJsonText& KeyInt(std::string_view key, int64_t value) { return Key(key).Int(value); }

    const std::string& Text() const { return m_text; }
    std::string Take() { return std::move(m_text); }
    void Reserve(size_t n) { m_text.reserve(n); }

    static void AppendEscaped(std::string& out, std::string_view s);

private:
    void Separator();
    std::string m_text;
    bool m_needComma = false;
};

}  // namespace kylsim
