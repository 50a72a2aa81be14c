#pragma once
// One JSON object on one line, members in the order they are added (so "event" leads).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CJsonLine {
public:
    explicit CJsonLine(std::string_view event);

    CJsonLine& AddText(std::string_view key, std::string_view value);
    CJsonLine& AddInt(std::string_view key, int64_t value);
    CJsonLine& AddBool(std::string_view key, bool value);
    CJsonLine& AddTextArray(std::string_view key, const std::vector<std::string>& values);
    // value must already be JSON (an object or array built with this class's helpers).
    CJsonLine& AddRaw(std::string_view key, std::string_view json);

    // The finished line, without the line break.
    std::string Finish() const { return m_text + "}"; }

    // text as a JSON string: quotes, backslashes and control characters escaped; other
    // bytes (UTF-8) pass unchanged.
    static void AppendString(std::string& out, std::string_view text);

private:
    void Key(std::string_view key);
    std::string m_text;
};
