// Any bytes as the body of a recorder's MJPEG reply, split into parts by the stream reader's
// part reader. The first byte picks the boundary (given as the reply's Content-Type would, or
// taken from the stream) and how the bytes arrive: in one piece or in pieces of 1 to 64
// bytes, as the socket might hand them over. Checks: the parts and the reason the stream
// stopped do not depend on how the bytes arrived; no part is larger than the part limit and the
// reader never holds more than its bound; a part passed for decoding declares a size within the
// pixel limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "video/MjpegPartReader.h"

using kylvideo::CMjpegPartReader;

namespace {

struct RESULT {
    std::vector<std::vector<uint8_t>> parts;
    CMjpegPartReader::Next last = CMjpegPartReader::Next::needMore;
    std::string reason;
};

RESULT Run(const uint8_t* data, size_t size, const std::string& boundary, const uint8_t* steps,
           size_t stepCount) {
    CMjpegPartReader reader(boundary);
    RESULT r;
    size_t at = 0, step = 0;
    for (;;) {
        std::vector<uint8_t> jpeg;
        std::string reason;
        const CMjpegPartReader::Next n = reader.Take(jpeg, &reason);
        if (reader.Buffered() > kylvideo::kMaxBufferedBytes ||
            reader.PeakBuffered() > kylvideo::kMaxBufferedBytes)
            std::abort();
        if (n == CMjpegPartReader::Next::part) {
            if (jpeg.size() > kylvideo::kMaxPartBytes) std::abort();
            r.parts.push_back(std::move(jpeg));
            continue;
        }
        if (n != CMjpegPartReader::Next::needMore) {
            if (n == CMjpegPartReader::Next::error && reason.empty()) std::abort();
            if (reader.Room() != 0) std::abort();
            r.last = n;
            r.reason = reason;
            return r;
        }
        if (at == size) return r;
        size_t take = size - at;
        if (stepCount) take = std::min<size_t>(take, 1 + steps[step++ % stepCount] % 64);
        take = std::min(take, reader.Room());
        if (take == 0) std::abort();  // a reader still wanting bytes must take some
        reader.Feed(data + at, take);
        at += take;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const std::string boundary =
        (mode & 1) ? kylvideo::BoundaryOfContentType("multipart/x-mixed-replace; boundary=myboundary") : "";
    const RESULT whole = Run(data, size, boundary, nullptr, 0);
    // The pieces' sizes come from the input itself, so every split is reachable.
    const RESULT pieces = Run(data, size, boundary, data, std::min<size_t>(size, 16));
    if (whole.parts != pieces.parts || whole.last != pieces.last || whole.reason != pieces.reason)
        std::abort();

    size_t good = 0;
    for (const auto& part : whole.parts) {
        int w = 0, h = 0;
        const bool sized = kylvideo::JpegFrameSize(part.data(), part.size(), w, h);
        const std::string why = kylvideo::CheckJpegPart(part.data(), part.size());
        if (why.empty()) {
            if (!sized || w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kylvideo::kMaxFramePixels)
                std::abort();
            ++good;
        }
    }
    size_t counted = 0;
    (void)kylvideo::ParseMjpegBytes(data, size, boundary, &counted);
    if (counted != good) std::abort();
    (void)kylvideo::BoundaryOfContentType(
        std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256)));
    return 0;
}
