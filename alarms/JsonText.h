#pragma once
// A JSON string literal of any bytes: quotes, backslashes and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD, so a server's odd message never breaks the
// document.
#include <string>
#include <string_view>

namespace kylalarm {

void AppendJsonString(std::string& out, std::string_view text);

}  // namespace kylalarm
