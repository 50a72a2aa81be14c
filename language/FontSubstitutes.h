#pragma once
// The installed faces that stand in for the face names of the language font table. Those
// names (SimSun, PMingLiU, MS UI Gothic, Tahoma, Arial) are Windows faces that a Debian
// machine does not have; the UI font rule still decides size and weight, these lists decide
// which installed face draws the glyphs. scripts/install-deps.sh installs every face named.
#include <string>
#include <vector>

struct KYLFONTSUBSTITUTE {
    std::string faceName;                  // as the language table writes it (UTF-8)
    std::vector<std::string> substitutes;  // installed families, first choice first
};

// Every face name of the table (the Chinese ones under both their Chinese and their Latin
// names) with its substitutes.
const std::vector<KYLFONTSUBSTITUTE>& GetFontSubstitutes();

// Substitutes of one face name (compared without regard to ASCII case); empty when the face
// is not one of the table's.
std::vector<std::string> FontSubstitutesFor(const std::string& faceName);
