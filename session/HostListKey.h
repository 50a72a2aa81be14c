#pragma once
// Key and initial chain block of the host list file. They come from the settings file so a
// site can replace the shipped pair; the shipped pair stays the default so files written
// by existing callers keep loading.
#include <cstdint>
#include <string>
#include <vector>

// Settings file "KylMgrAssistant.ini" of the data folder: section "HostList", key "Key"
// (16, 24 or 32 bytes) and key "IV" (32 bytes), both as hexadecimal text.
inline constexpr const char* kHostListKeySection = "HostList";
inline constexpr const char* kHostListKeyKey = "Key";
inline constexpr const char* kHostListKeyIv = "IV";
inline constexpr int kHostListBlockSize = 32;

struct KYLHOSTLISTKEY {
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;  // initial chain block, one cipher block long

    bool IsValid() const;
    // Overwrites the bytes before they are released.
    void Clear();
    ~KYLHOSTLISTKEY() { Clear(); }
};

// The shipped pair.
KYLHOSTLISTKEY HostListKey_Default();

// Reads the pair from the settings file; a missing file, key or empty value keeps the
// shipped value for that half. False (and out cleared) when a value is present but is not
// hexadecimal of a usable length: a typo must not silently fall back to the shipped key.
// errorText names the bad setting, never its value.
bool HostListKey_Load(const std::string& settingsPath, KYLHOSTLISTKEY& out, std::string* errorText = nullptr);

// "0a1B..." -> bytes; false on odd length or a non-hex character.
bool HexToBytes(const std::string& hex, std::vector<uint8_t>& out);
std::string BytesToHex(const std::vector<uint8_t>& bytes);
