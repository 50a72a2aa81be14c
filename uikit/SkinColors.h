#pragma once
// Colours and sizes of the style folder's "Skin.ini", without any window code: colour values
// are Windows colour values 0x00BBGGRR written as hexadecimal text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kyl {

using COLORREF32 = uint32_t;  // 0x00BBGGRR

// "keep nothing" value of colour sets and title colours: no brush for that part.
constexpr COLORREF32 kNoColor = 0xFFFFFFFF;

constexpr std::array<COLORREF32, 3> kToolTipColorDefaults = {0xFFFFFF, 0x1E1E1E, 0x515151};
constexpr std::array<COLORREF32, 5> kMenuColorDefaults = {0xFFFFFF, 0xB7943E, 0x1E1E1E, 0x515151, 0xB4B4B4};

// One colour value: empty text gives systemColor, text that does not parse as hexadecimal
// gives 0, as the file's readers have always done.
COLORREF32 ParseSkinColor(const std::string& text, COLORREF32 systemColor);

// Comma-separated values read in order into values; reading stops at the first value that
// does not parse, so the values after it keep what values held (the defaults). Returns how
// many values were read.
size_t ParseSkinColorGroup(const std::string& text, COLORREF32* values, size_t count);

template <size_t N>
std::array<COLORREF32, N> ParseSkinColorGroup(const std::string& text,
                                              const std::array<COLORREF32, N>& defaults) {
    std::array<COLORREF32, N> values = defaults;
    ParseSkinColorGroup(text, values.data(), N);
    return values;
}

// Section "Color" of skinFile, value cut to 63 characters; absent or empty gives systemColor.
COLORREF32 ReadSkinColor(const std::string& skinFile, const std::string& key, COLORREF32 systemColor);

// A colour group of section "Color"; missing values keep their defaults.
template <size_t N>
std::array<COLORREF32, N> ReadSkinColorGroup(const std::string& skinFile, const std::string& key,
                                             const std::array<COLORREF32, N>& defaults);

// An integer of section "Size" (default 0).
int ReadSkinSize(const std::string& skinFile, const std::string& key);

// The raw text ReadSkinColor and ReadSkinColorGroup start from.
std::string ReadSkinColorText(const std::string& skinFile, const std::string& key);

template <size_t N>
std::array<COLORREF32, N> ReadSkinColorGroup(const std::string& skinFile, const std::string& key,
                                             const std::array<COLORREF32, N>& defaults) {
    return ParseSkinColorGroup(ReadSkinColorText(skinFile, key), defaults);
}

// Weight of the title font: the font's weight with 700 OR-ed in (so 400 becomes 956, not 700),
// then held inside the valid weight range 1..1000 (500 | 700 = 1020 becomes 1000).
int TitleFontWeight(int weight);

}  // namespace kyl
