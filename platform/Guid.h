#pragma once
// GUID with the program's text form: upper case, no braces,
// "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
#include <cstdint>
#include <string>

namespace kyl {

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    friend bool operator==(const GUID&, const GUID&) = default;
};

// A new random GUID (version 4 layout) from a random source.
GUID NewGuid();
std::string GuidToString(const GUID& g);
// Parses the standard text form (8-4-4-4-12 hex digits, either case, no braces), as
// UuidFromString does; false and g unchanged on any other text.
bool GuidFromString(const std::string& text, GUID& g);
bool IsNullGuid(const GUID& g);

}  // namespace kyl
