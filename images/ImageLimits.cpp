/*
 * Decides from length and header whether a picture may be kept, answering with a reason or an
 * empty string. The byte count is tested first, then the signature selects how width and height
 * are read. JPEG and PNG both end in the same pixel test.
 */
#include "images/ImageLimits.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>

#include "webclient/KylMgrWebClient.h"

namespace {

uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Both sides fit in 32 bits, so the 64-bit product cannot wrap. The limit itself passes: 8000 x
// 5000 is exactly 40000000, while 8001 x 5000 is refused.
std::string SizeRefusal(uint64_t w, uint64_t h) {
    if (w == 0 || h == 0) return "a picture without a size";
    if (w * h <= kMaxImagePixels) return {};
    return "a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels (more than " +
           std::to_string(kMaxImagePixels / 1000000) + " megapixels)";
}

}  // namespace

std::string CheckImageBytes(const char* data, size_t length) {
    if (!data || length == 0) return "no bytes";
    if (length > CKylMgrWebClient::kMaxImageBytes)
        return "more than " + std::to_string(CKylMgrWebClient::kMaxImageBytes) + " bytes";
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (length >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
        tjhandle tj = tjInitDecompress();
        if (!tj) return "no JPEG reader";
        int w = 0, h = 0, subsampling = 0, colourspace = 0;
        // The header only: no pixel memory is taken here.
        const int rc = tjDecompressHeader3(tj, p, static_cast<unsigned long>(length), &w, &h, &subsampling,
                                           &colourspace);
        // Freed before the result is judged, so neither return below leaks the handle.
        tjDestroy(tj);
        if (rc != 0 || w <= 0 || h <= 0) return "a JPEG without a readable header";
        return SizeRefusal(uint64_t(w), uint64_t(h));
    }
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length >= 8 && std::memcmp(p, kPng, 8) == 0) {
        // Signature, then the IHDR chunk: length, type, width, height.
        if (length < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return "a PNG without a header";
        // Width fills bytes 16 to 19 and height 20 to 23, hence the 24-byte minimum above.
        return SizeRefusal(BigEndian32(p + 16), BigEndian32(p + 20));
    }
    return {};
}
