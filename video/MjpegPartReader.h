#pragma once
// Splits an HTTP MJPEG stream (multipart/x-mixed-replace, as recorders serve it) into its
// JPEG parts, from bytes alone: no socket, so the stream reader and the fuzzers share it.
// Everything it holds is bounded: a part larger than kMaxPartBytes, part headers longer than
// kMaxHeaderBytes or a stream that is not multipart end the stream with a reason, so a
// recorder that sends one endless part cannot make the viewer grow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kylvideo {

// A recorder's picture is well under a MiB; a few MiB leave room for any real camera.
constexpr size_t kMaxPartBytes = 8u * 1024 * 1024;
constexpr size_t kMaxHeaderBytes = 16u * 1024;
// What the reader ever holds: one part, its headers and the delimiter that ends it.
constexpr size_t kMaxBufferedBytes = kMaxPartBytes + kMaxHeaderBytes + 256;

// The pixels a picture may have before it is decoded (a 60000 x 60000 header would ask the
// decoder for 14 GB); 40 megapixels is more than any recorder's camera.
constexpr uint64_t kMaxFramePixels = 40ull * 1000 * 1000;

// The size a JPEG's frame header (SOF marker) declares; false when the bytes are no JPEG or
// end before one. Only the headers are read.
bool JpegFrameSize(const uint8_t* data, size_t size, int& width, int& height);

// Why a part is refused before decoding; empty when it may be decoded.
std::string CheckJpegPart(const uint8_t* data, size_t size);

// The boundary of a Content-Type header ("multipart/x-mixed-replace; boundary=xyz"); empty
// when it names none.
std::string BoundaryOfContentType(const std::string& contentType);

class CMjpegPartReader {
public:
    enum class Next { needMore, part, end, error };

    // boundary: from the reply's Content-Type, without the leading "--"; empty to take it
    // from the stream's first delimiter line.
    explicit CMjpegPartReader(std::string boundary = {});

    // How many bytes Feed takes now; 0 only after the stream ended or failed.
    size_t Room() const;
    // Appends at most Room() bytes (the rest is dropped).
    void Feed(const uint8_t* data, size_t size);
    // The next whole part into jpeg (its bytes only), or needMore, or the closing delimiter
    // (end), or error with the reason.
    Next Take(std::vector<uint8_t>& jpeg, std::string* reason);

    size_t Buffered() const { return m_buffer.size() - m_pos; }
    // The most ever held at once, for tests and benchmarks.
    size_t PeakBuffered() const { return m_peak; }
    uint64_t PartsTaken() const { return m_parts; }

private:
    enum class State { preamble, headers, body, afterBody, done };
    Next Fail(std::string* reason, std::string why);
    // A whole line at m_pos ("\n" or "\r\n" ending it); false when it has not all arrived.
    bool Line(std::string& line, size_t limit, bool& tooLong);
    bool IsDelimiter(const std::string& line, bool& closing);
    void Compact();

    std::string m_boundary;   // without "--"
    std::string m_delimiter;  // "--" + boundary, once known
    std::vector<uint8_t> m_buffer;
    size_t m_pos = 0;          // first byte not yet taken
    size_t m_scanFrom = 0;     // body without a length: where the delimiter search goes on
    size_t m_headerBytes = 0;  // of the current part's headers so far
    int64_t m_length = -1;     // the current part's Content-Length; -1 none
    State m_state = State::preamble;
    size_t m_peak = 0;
    uint64_t m_parts = 0;
};

// Every part of a whole byte string, for fuzzers and tests: the parts found (each checked by
// CheckJpegPart and counted in parts when it passes) and the reason the stream stopped
// (empty when the bytes ran out at a clean point, "end" at the closing delimiter).
std::string ParseMjpegBytes(const uint8_t* data, size_t size, const std::string& boundary,
                            size_t* parts = nullptr);

}  // namespace kylvideo
