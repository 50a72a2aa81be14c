#include "language/FontSubstitutes.h"

#include <algorithm>
#include <cctype>

namespace {

// Installed families by what they draw:
//   DejaVu Sans          (fonts-dejavu-core)     Latin, Greek, Cyrillic, Hebrew, Arabic, Persian
//   Loma                 (fonts-tlwg-loma-otf)   Thai, a sans face close to Tahoma
//   WenQuanYi Micro Hei  (fonts-wqy-microhei)    Chinese, simplified and traditional
//   IPAPGothic           (fonts-ipafont-gothic)  Japanese, proportional like MS UI Gothic
// Each list ends with the others, so a door or card-holder name in another script than the
// operator's language (a Chinese name on a German desk) still draws.
const char* const kLatin = "DejaVu Sans";
const char* const kThai = "Loma";
const char* const kChinese = "WenQuanYi Micro Hei";
const char* const kJapanese = "IPAPGothic";

std::vector<KYLFONTSUBSTITUTE> Build() {
    const std::vector<std::string> chinese = {kChinese, kLatin, kJapanese, kThai};
    return {
        {"Arial", {kLatin, kThai, kChinese, kJapanese}},
        {"Tahoma", {kThai, kLatin, kChinese, kJapanese}},
        {"MS UI Gothic", {kJapanese, kLatin, kChinese, kThai}},
        {"SimSun", chinese},
        {"\xE5\xAE\x8B\xE4\xBD\x93", chinese},  // SimSun in Chinese
        {"PMingLiU", chinese},
        {"\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", chinese},  // PMingLiU in Chinese
    };
}

std::string LowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

const std::vector<KYLFONTSUBSTITUTE>& GetFontSubstitutes() {
    static const std::vector<KYLFONTSUBSTITUTE> table = Build();
    return table;
}

std::vector<std::string> FontSubstitutesFor(const std::string& faceName) {
    const std::string key = LowerAscii(faceName);
    for (const KYLFONTSUBSTITUTE& s : GetFontSubstitutes()) {
        if (LowerAscii(s.faceName) == key) return s.substitutes;
    }
    return {};
}
