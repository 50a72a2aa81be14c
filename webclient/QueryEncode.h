#pragma once
// Query values (user name, password, token, client GUID, file names) are percent-encoded, so
// a value such as "p&ss=w0rd" reaches the server intact and cannot add query keys.

#include <string>
#include <string_view>

// Every byte outside A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
std::string EncodeQueryValue(std::string_view value);
