#pragma once
// Hostile recorders: a recorder switched to one of these modes answers its live video and its
// recordings with a stream meant to hurt the viewer, so tests and benchmarks can show that a
// viewer holds its memory and recovers:
//   endless-part  one part with no length whose bytes never reach a boundary
//   huge-jpeg     parts of the right length, each a JPEG whose frame header says 60000 x 60000
//   random-bytes  random bytes from the first byte on (no boundary, no part)
// The reply still says multipart/x-mixed-replace, as a broken recorder would.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace httplib {
struct Response;
}

namespace kylsim {

enum class HostileMode { none, endlessPart, hugeJpeg, randomBytes };

// "none", "endless-part", "huge-jpeg", "random-bytes"; false for any other name.
bool ParseHostileMode(const std::string& name, HostileMode& mode);
const char* HostileModeName(HostileMode mode);

// A small real JPEG whose frame header was rewritten to width x height.
std::vector<uint8_t> JpegWithHeaderSize(int width, int height);

// Makes res the mode's stream (nothing for none); it ends when stopping is set or the viewer
// goes away.
void ServeHostile(HostileMode mode, httplib::Response& res, const std::atomic<bool>& stopping);

}  // namespace kylsim
