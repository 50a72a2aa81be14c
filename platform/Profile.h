#pragma once
// INI profile functions with the semantics of the Windows private-profile calls:
// section and key names match case-insensitively, the first match wins, values are
// trimmed, ";" starts a comment line, a write updates the key in place, keeps the rest
// of the file and replaces the file atomically (temporary file + rename).
#include <string>
#include <vector>

namespace kyl {

// Copies the value into out (at most outSize-1 characters, always terminated) and
// returns the number of characters copied; def when the key or file is missing.
// section == nullptr lists the section names, key == nullptr the key names of the
// section, each name terminated by '\0' and the list by a second '\0'.
unsigned GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                 unsigned outSize, const char* path);
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& path);
// Leading decimal digits of the value, with an optional sign (wrapping modulo 2^32 as
// Windows does); def when the key is missing or its value empty; 0 when the value has
// no leading digits.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* path);
// value == nullptr deletes the key; key == nullptr deletes the section. False when the
// file cannot be written: errno holds the reason, a line on standard error names the file,
// and the file keeps its old text.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);

// Names in file order, duplicates (by case-insensitive name) listed once.
std::vector<std::string> GetProfileSectionNames(const std::string& path);
std::vector<std::string> GetProfileKeyNames(const std::string& section, const std::string& path);

}  // namespace kyl
