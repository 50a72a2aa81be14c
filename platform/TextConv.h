#pragma once
// UTF-8 <-> UTF-16 conversion; invalid input becomes U+FFFD, never a crash.
#include <string>

namespace kyl {

std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
// Copies s into dst[dstSize] so that no UTF-8 sequence is cut, always terminated.
void CopyTextField(char* dst, size_t dstSize, const std::string& s);

}  // namespace kyl
