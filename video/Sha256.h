#pragma once
// SHA-256 (FIPS 180-4) of a byte stream, for the digest an evidence export's manifest carries.
// Small and self-contained, so the video core needs no crypto library for one digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kylvideo {

class CSha256 {
public:
    CSha256();
    void Update(const void* data, size_t size);
    // The digest; the object is spent afterwards (Reset to use it again).
    std::array<uint8_t, 32> Final();
    void Reset();

    // Lower-case hex of a digest.
    static std::string Hex(const std::array<uint8_t, 32>& digest);
    // The hex digest of a file's contents; false (and *error) when it cannot be read.
    static bool OfFile(const std::string& path, std::string& hex, std::string* error);

private:
    void Block(const uint8_t* p);

    std::array<uint32_t, 8> m_state{};
    std::array<uint8_t, 64> m_buffer{};
    size_t m_buffered = 0;
    uint64_t m_totalBytes = 0;
};

}  // namespace kylvideo
