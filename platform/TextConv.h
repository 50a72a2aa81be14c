#pragma once
// UTF-8 <-> UTF-16 conversion; invalid input becomes U+FFFD, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kyl {

std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
// Length of the well-formed UTF-8 sequence at s[i] (1 for ASCII), or 0 when the bytes there
// are not one (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8SequenceLength(std::string_view s, size_t i);
// Appends the UTF-8 bytes of one code point.
void AppendUtf8(std::string& out, char32_t c);
// Copies s into dst[dstSize] so that no UTF-8 sequence is cut, always terminated.
void CopyTextField(char* dst, size_t dstSize, const std::string& s);

// Wide text fields of binary records: UTF-16LE in dstBytes bytes (an odd last byte stays
// unused), always terminated by a 0 unit, never splitting a surrogate pair; the rest of
// the field is zeroed.
void CopyWideTextField(uint8_t* dst, size_t dstBytes, const std::string& s);
// UTF-8 text of a UTF-16LE field, up to its first 0 unit or the end of the field.
std::string ReadWideTextField(const uint8_t* src, size_t srcBytes);

}  // namespace kyl
