/*
 * Cuts a multipart MJPEG byte stream into its JPEG pictures, with limits on what it buffers. The
 * caller alternates Feed, which appends bytes, and Take, which runs a state machine over them:
 * preamble, headers, body, after the body, then headers again. Take hands out one part at a time,
 * asks for more bytes, or ends for good with a closing delimiter or an error. The pictures are not
 * decoded: CheckJpegPart is a separate step that reads only the size in the JPEG header.
 * ParseMjpegBytes shows the whole cycle on a block of memory.
 */
#include "video/MjpegPartReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kylvideo {

namespace {

// RFC 2046 allows 70 characters; a delimiter line longer than this is no boundary.
constexpr size_t kMaxDelimiterLine = 200;
// Compacting moves the unread bytes to the front; not worth it for a few bytes read.
constexpr size_t kCompactAfter = 64 * 1024;

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F can be.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A carriage return is removed only at the end, where a CR LF line break leaves it.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// 0xC4, 0xC8 and 0xCC lie in the same range but are not frame headers, so they carry no picture
// size.
bool IsSofMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

}  // namespace

// Walks the segments from the start marker to the first frame header without decoding anything. On
// failure it returns false with both sizes 0.
bool JpegFrameSize(const uint8_t* d, size_t size, int& width, int& height) {
    width = height = 0;
    if (!d || size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t i = 2;
    while (i < size) {
        if (d[i] != 0xFF) return false;
        while (i < size && d[i] == 0xFF) ++i;  // fill bytes
        if (i >= size) return false;
        const uint8_t m = d[i++];
        if (m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
        if (m == 0xD9 || m == 0xDA) return false;  // picture data before a frame header
        if (size - i < 2) return false;
        const size_t len = size_t(d[i]) << 8 | d[i + 1];
        // The length counts its own two bytes, so a smaller value is malformed.
        if (len < 2) return false;
        if (IsSofMarker(m)) {
            // length, precision, lines, samples per line
            if (len < 7 || size - i < 7) return false;
            // Big-endian, height before width: the bytes 02 D0 05 00 mean 720 lines of 1280
            // samples.
            height = int(d[i + 3]) << 8 | d[i + 4];
            width = int(d[i + 5]) << 8 | d[i + 6];
            return true;
        }
        // Comparing with the bytes left, rather than adding len to i, keeps the test free of
        // overflow; i never exceeds size here.
        if (size - i < len) return false;
        i += len;
    }
    return false;
}

// An empty result means the part is accepted; otherwise the text is the reason. A height of 0 is
// refused too, although JPEG allows the line count to follow later.
std::string CheckJpegPart(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    if (!JpegFrameSize(data, size, w, h)) return "a part that is not a JPEG picture";
    if (w <= 0 || h <= 0) return "a picture without a size in its header";
    // Multiplied in 64 bits, since 65535 x 65535 does not fit an int.
    if (uint64_t(w) * uint64_t(h) > kMaxFramePixels)
        return "a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels (more than " +
               std::to_string(kMaxFramePixels / 1000000) + " megapixels)";
    return {};
}

std::string BoundaryOfContentType(const std::string& contentType) {
    // The lower-case copy is only for finding the parameter name. The value is cut from the
    // original at the same offset, because boundaries are case-sensitive.
    const std::string lower = Lower(contentType);
    size_t at = lower.find("boundary=");
    if (at == std::string::npos) return {};
    at += 9;
    std::string b;
    if (at < contentType.size() && contentType[at] == '"') {
        const size_t end = contentType.find('"', at + 1);
        b = contentType.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    } else {
        const size_t end = contentType.find_first_of("; \t\r\n", at);
        b = contentType.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    // The 2 stands for the dashes in front of the boundary on a delimiter line. An empty result is
    // usable: the reader then learns the delimiter from the stream.
    return b.size() + 2 <= kMaxDelimiterLine ? b : std::string();
}

CMjpegPartReader::CMjpegPartReader(std::string boundary) : m_boundary(std::move(boundary)) {}

// The inner min keeps the unsigned subtraction from wrapping below zero.
size_t CMjpegPartReader::Room() const {
    if (m_state == State::done) return 0;
    return kMaxBufferedBytes - std::min(kMaxBufferedBytes, Buffered());
}

// Drops the bytes already read once they make up at least half of the buffer, so a move never
// copies more bytes than it frees. With m_pos at 100000 of 150000, the last 50000 move to the
// front.
void CMjpegPartReader::Compact() {
    if (m_pos == 0) return;
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
    } else if (m_pos >= kCompactAfter && m_pos * 2 >= m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos));
    } else {
        return;
    }
    // m_scanFrom is an offset into the same buffer and must shift along with m_pos.
    m_scanFrom = m_scanFrom > m_pos ? m_scanFrom - m_pos : 0;
    m_pos = 0;
}

void CMjpegPartReader::Feed(const uint8_t* data, size_t size) {
    Compact();
    // Bytes beyond Room() are dropped without notice, so callers must ask for Room() first. After
    // the end it is 0 and nothing more is stored.
    size = std::min(size, Room());
    if (size == 0 || !data) return;
    // Room for the largest part at once: growing by doubling would copy it on the way and
    // leave twice the cap allocated; pages never written are never resident.
    if (m_buffer.capacity() < kMaxBufferedBytes) m_buffer.reserve(kMaxBufferedBytes);
    m_buffer.insert(m_buffer.end(), data, data + size);
    m_peak = std::max(m_peak, Buffered());
}

// Errors are final: the state becomes done, the buffered bytes are discarded, and each later Take
// fails as well.
CMjpegPartReader::Next CMjpegPartReader::Fail(std::string* reason, std::string why) {
    m_state = State::done;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_pos = m_scanFrom = 0;
    if (reason) *reason = std::move(why);
    return Next::error;
}

// Takes one line without its line break. When no whole line is there it returns false and consumes
// nothing, so the same call can be repeated after the next Feed.
bool CMjpegPartReader::Line(std::string& line, size_t limit, bool& tooLong) {
    tooLong = false;
    const uint8_t* begin = m_buffer.data() + m_pos;
    const size_t avail = Buffered();
    // An empty buffer may have no storage at all: memchr must not see its null pointer.
    const void* nl = avail ? std::memchr(begin, '\n', std::min(avail, limit + 1)) : nullptr;
    if (!nl) {
        // With a limit of 200, 200 bytes without a line feed may still become a line; 201 cannot.
        tooLong = avail > limit;
        return false;
    }
    const size_t n = static_cast<const uint8_t*>(nl) - begin;
    line.assign(reinterpret_cast<const char*>(begin), n);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    m_pos += n + 1;
    return true;
}

// The first line that starts with two dashes also sets m_delimiter, which all later lines are
// compared with; m_boundary is used only in that step.
bool CMjpegPartReader::IsDelimiter(const std::string& raw, bool& closing) {
    const std::string line = Trim(raw);
    closing = false;
    if (line.rfind("--", 0) != 0) return false;
    if (m_delimiter.empty()) {
        // The stream's own first delimiter wins over the header's: some recorders name the
        // boundary with its leading dashes, others without.
        std::string d = line;
        // A first line "--abc--" is cut to "--abc" and then recognised below as closing. If the
        // header named the boundary "abc--", the dashes belong to it and stay.
        if (d.size() > 4 && d.compare(d.size() - 2, 2, "--") == 0 &&
            (m_boundary.empty() || d != "--" + m_boundary))
            d.resize(d.size() - 2);
        m_delimiter = d;
    }
    if (line == m_delimiter) return true;
    if (line == m_delimiter + "--") {
        closing = true;
        return true;
    }
    return false;
}

CMjpegPartReader::Next CMjpegPartReader::Take(std::vector<uint8_t>& jpeg, std::string* reason) {
    std::string line;
    bool tooLong = false;
    // Inside the switch, continue goes on at once in the current state, while break means that
    // bytes are missing and leads to the check after the switch.
    for (;;) {
        switch (m_state) {
            case State::done: return Fail(reason, "the stream has ended");

            case State::preamble:
                if (!Line(line, kMaxDelimiterLine, tooLong)) {
                    if (tooLong) return Fail(reason, "not an MJPEG stream (no part boundary)");
                    break;
                }
                if (Trim(line).empty()) continue;
                {
                    bool closing = false;
                    // A closing delimiter before any part is an error here, not a normal end.
                    if (!IsDelimiter(line, closing) || closing)
                        return Fail(reason, "not an MJPEG stream (no part boundary)");
                }
                m_state = State::headers;
                m_headerBytes = 0;
                m_length = -1;
                continue;

            case State::headers: {
                const size_t before = m_pos;
                if (!Line(line, kMaxHeaderBytes - m_headerBytes, tooLong)) {
                    if (tooLong)
                        return Fail(reason,
                                    "part headers longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
                    break;
                }
                m_headerBytes += m_pos - before;
                line = Trim(line);
                if (line.empty()) {
                    m_state = State::body;
                    // The search for the next delimiter must not start inside these headers.
                    m_scanFrom = m_pos;
                    continue;
                }
                const size_t colon = line.find(':');
                if (colon == std::string::npos) return Fail(reason, "a part header without a name");
                // Other headers are skipped. If the length is repeated, the last one counts.
                if (Lower(Trim(line.substr(0, colon))) == "content-length") {
                    const std::string value = Trim(line.substr(colon + 1));
                    // Eighteen digits always fit in 64 bits, so stoll below cannot throw.
                    if (value.empty() || value.size() > 18 ||
                        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                        return Fail(reason, "a part length that is not a number");
                    const int64_t n = std::stoll(value);
                    // Refused from the header alone: nothing of that size is ever held.
                    if (static_cast<uint64_t>(n) > kMaxPartBytes)
                        return Fail(reason, "a part of " + value + " bytes (more than " +
                                                std::to_string(kMaxPartBytes >> 20) + " MiB)");
                    m_length = n;
                }
                continue;
            }

            case State::body:
                if (m_length >= 0) {
                    // With a stated length the body is not searched, so delimiter-like bytes
                    // inside a picture do no harm.
                    if (Buffered() < static_cast<size_t>(m_length)) break;
                    jpeg.assign(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos),
                                m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos + size_t(m_length)));
                    m_pos += size_t(m_length);
                    m_state = State::afterBody;
                    ++m_parts;
                    return Next::part;
                } else {
                    if (m_delimiter.empty()) return Fail(reason, "not an MJPEG stream (no part boundary)");
                    // The part ends at the line that starts with the delimiter.
                    const std::string needle = "\n" + m_delimiter;
                    const auto from =
                        m_buffer.begin() + static_cast<std::ptrdiff_t>(std::max(m_pos, m_scanFrom));
                    const auto it = std::search(from, m_buffer.end(), needle.begin(), needle.end());
                    if (it == m_buffer.end()) {
                        const size_t size = m_buffer.size();
                        // The next search steps back by the needle's length, in case the delimiter
                        // has only partly arrived: with 5000 bytes and a needle of 10 it resumes
                        // at 4990.
                        m_scanFrom = std::max(m_pos, size > needle.size() ? size - needle.size() : size_t(0));
                        // The allowance covers a largest part followed by a carriage return and a
                        // delimiter that is not complete yet.
                        if (Buffered() > kMaxPartBytes + needle.size() + 1)
                            return Fail(reason, "a part of more than " + std::to_string(kMaxPartBytes >> 20) +
                                                    " MiB without a boundary");
                        break;
                    }
                    size_t end = static_cast<size_t>(it - m_buffer.begin());
                    // Computed before end may step back over a carriage return, so it still points
                    // at the first dash.
                    const size_t next = end + 1;  // the delimiter line
                    if (end > m_pos && m_buffer[end - 1] == '\r') --end;
                    if (end - m_pos > kMaxPartBytes)
                        return Fail(reason,
                                    "a part of more than " + std::to_string(kMaxPartBytes >> 20) + " MiB");
                    jpeg.assign(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos),
                                m_buffer.begin() + static_cast<std::ptrdiff_t>(end));
                    m_pos = next;
                    // Only the start of the delimiter line has been matched. The next Take checks
                    // the whole line, so an error there can follow a part already delivered.
                    m_state = State::afterBody;
                    ++m_parts;
                    return Next::part;
                }

            case State::afterBody: {
                // A part with a stated length leaves its trailing line break unread; blank lines
                // before the delimiter are tolerated as well.
                while (m_pos < m_buffer.size() && (m_buffer[m_pos] == '\r' || m_buffer[m_pos] == '\n'))
                    ++m_pos;
                if (m_pos == m_buffer.size()) break;
                if (!Line(line, kMaxDelimiterLine, tooLong)) {
                    if (tooLong) return Fail(reason, "no boundary after a part");
                    break;
                }
                bool closing = false;
                if (!IsDelimiter(line, closing)) return Fail(reason, "no boundary after a part");
                if (closing) {
                    m_state = State::done;
                    // Bytes after the closing delimiter are ignored, and a further Take reports an
                    // error.
                    m_buffer.clear();
                    m_pos = m_scanFrom = 0;
                    return Next::end;
                }
                m_state = State::headers;
                m_headerBytes = 0;
                m_length = -1;
                continue;
            }
        }
        // Waiting for bytes; a full buffer that still holds no whole element cannot grow.
        if (Room() == 0) return Fail(reason, "the stream buffer is full");
        // The state and the read position are kept, so the next Take resumes here with the new
        // bytes.
        return Next::needMore;
    }
}

// Returns "end" after a closing delimiter, an empty text when the data runs out first, and
// otherwise the error. The count covers only parts that pass CheckJpegPart; a bad picture does not
// stop the loop.
std::string ParseMjpegBytes(const uint8_t* data, size_t size, const std::string& boundary, size_t* parts) {
    CMjpegPartReader reader(boundary);
    std::vector<uint8_t> jpeg;
    std::string reason;
    size_t good = 0;
    size_t at = 0;
    for (;;) {
        const CMjpegPartReader::Next n = reader.Take(jpeg, &reason);
        if (n == CMjpegPartReader::Next::part) {
            if (CheckJpegPart(jpeg.data(), jpeg.size()).empty()) ++good;
            continue;
        }
        if (n == CMjpegPartReader::Next::end) {
            reason = "end";
            break;
        }
        if (n == CMjpegPartReader::Next::error) break;
        if (at == size) {
            reason.clear();
            break;
        }
        // Take returns needMore only while there is room, so at least one byte is fed each time
        // and the loop must finish.
        const size_t take = std::min(size - at, reader.Room());
        reader.Feed(data + at, take);
        at += take;
    }
    if (parts) *parts = good;
    return reason;
}

}  // namespace kylvideo
