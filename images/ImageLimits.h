#pragma once
// What a photo or snapshot from a server may be before it is saved, handed on or decoded: a
// download is capped while it arrives (CKylMgrWebClient::kMaxImageBytes), and a picture whose
// own header asks for more pixels than any camera makes is refused from that header alone.
#include <cstddef>
#include <cstdint>
#include <string>

// The pixel limit of the plate crop, for every picture.
constexpr uint64_t kMaxImagePixels = 40ull * 1000 * 1000;

// Why the bytes are refused; empty when they may be kept. JPEG and PNG headers are read for
// their size; other kinds are only held to the byte limit.
std::string CheckImageBytes(const char* data, size_t length);
