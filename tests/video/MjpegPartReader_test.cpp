// The MJPEG part reader from bytes alone: parts with and without a length, the delimiter forms
// recorders use, and every bound (part size, header size, picture size) refusing the stream
// with its reason while what it holds stays under the cap.
#include "video/MjpegPartReader.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

using namespace kylvideo;

namespace {

// A real 64 x 48 picture whose frame header claims w x h.
std::string Jpeg(int w = 64, int h = 48) {
    // The pixels stay a flat 64 x 48 whatever the arguments say, so a test can claim 60000 x 60000
    // without allocating it.
    std::vector<uint8_t> rgb(64 * 48 * 3, 100);
    tjhandle tj = tjInitCompress();
    // Null and zero let tjCompress2 allocate the output itself; the bytes are copied into out
    // before tjFree releases them.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::string out;
    if (tjCompress2(tj, rgb.data(), 64, 64 * 3, 48, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0) == 0)
        out.assign(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);
    // FF C0 opens the baseline frame header: two marker bytes, two of length, one of precision,
    // then height and width in two bytes each. Height therefore starts at offset 5 and width at 7.
    const size_t sof = out.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    // EXPECT_NE does not leave the function, so this return keeps the writes below from using npos
    // as an offset.
    if (sof == std::string::npos) return out;
    // Big-endian, high byte first: 60000 is 0xEA60 and is stored as EA 60.
    out[sof + 5] = char(h >> 8);
    out[sof + 6] = char(h);
    out[sof + 7] = char(w >> 8);
    out[sof + 8] = char(w);
    return out;
}

std::string Parse(const std::string& bytes, size_t* parts, const std::string& boundary = "kylframe") {
    return ParseMjpegBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), boundary, parts);
}

}  // namespace

TEST(MjpegPartReader, SplitsTheStreamFormsRecordersSend) {
    const std::string j = Jpeg();
    // A part with a length is complete without a following delimiter, as in the first case. The
    // parts without one end only at the next delimiter, so those streams close with another
    // boundary line.
    struct CASE {
        const char* name;
        std::string bytes, boundary;
        size_t parts;
        const char* stop;  // "" ran out cleanly, "end" at the closing delimiter
    } cases[] = {
        {"lengths, CRLF",
         "--kylframe\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(j.size()) +
             "\r\n\r\n" + j + "\r\n--kylframe\r\nContent-Length: " + std::to_string(j.size()) + "\r\n\r\n" +
             j + "\r\n",
         "kylframe", 2, ""},
        {"no lengths, closed",
         "\r\n--b\r\nContent-Type: image/jpeg\r\n\r\n" + j + "\r\n--b\r\n\r\n" + j + "\r\n--b--\r\n", "b", 2,
         "end"},
        {"LF only, boundary learnt from the stream",
         "--xyz\nContent-Type: image/jpeg\n\n" + j + "\n--xyz\n\n" + j + "\n--xyz\n", "", 2, ""},
        {"header boundary named with its dashes",
         "--myb\r\n\r\n" + j + "\r\n--myb\r\n\r\n" + j + "\r\n--myb\r\n", "--myb", 2, ""},
        {"a part that is no picture is passed on, not counted",
         "--b\r\n\r\nhello\r\n--b\r\n\r\n" + j + "\r\n--b\r\n", "b", 1, ""},
    };
    for (const CASE& c : cases) {
        size_t parts = 0;
        EXPECT_EQ(Parse(c.bytes, &parts, c.boundary), c.stop) << c.name;
        EXPECT_EQ(parts, c.parts) << c.name;
    }
}

TEST(MjpegPartReader, RefusesWhatWouldGrowOrIsNoStream) {
    // The filler holds no dash or line break, so nothing in it can pass for a delimiter, and it
    // runs 4096 bytes past the part cap.
    const std::string endless =
        "--kylframe\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8" + std::string(kMaxPartBytes + 4096, 'A');
    // 4294967296 is 2^32, which would wrap to 0 in 32 bits. The last case opens with --b although
    // Parse names kylframe; its expected reason concerns what follows the part, so that first
    // delimiter has to be accepted.
    struct CASE {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"endless part", endless, "without a boundary"},
        {"a length past the cap", "--kylframe\r\nContent-Length: 4294967296\r\n\r\n", "more than 8 MiB"},
        {"a length that is no number", "--kylframe\r\nContent-Length: 12x\r\n\r\n", "not a number"},
        {"endless headers", "--kylframe\r\nX-Pad: " + std::string(kMaxHeaderBytes, 'p') + "\r\n\r\n",
         "part headers"},
        {"no boundary at all", "HTTP junk\r\n" + std::string(300, 'z'), "not an MJPEG stream"},
        {"one long line", std::string(5000, 'z'), "not an MJPEG stream"},
        {"something else after a part", "--b\r\nContent-Length: 3\r\n\r\nabc\r\ngarbage\r\n",
         "no boundary after a part"},
    };
    for (const CASE& c : cases) {
        size_t parts = 0;
        const std::string stop = Parse(c.bytes, &parts);
        EXPECT_NE(stop.find(c.reason), std::string::npos) << c.name << ": " << stop;
    }

    // Fed in pieces, the endless part is refused once it passes the cap, and the reader
    // never held more than that.
    CMjpegPartReader r("kylframe");
    std::vector<uint8_t> jpeg;
    std::string reason;
    CMjpegPartReader::Next n = CMjpegPartReader::Next::needMore;
    size_t fed = 0;
    while (n == CMjpegPartReader::Next::needMore && fed < endless.size()) {
        // A piece is limited by what is left to send and by the room the reader reports, so the
        // caller never feeds more than it has announced space for.
        const size_t take = std::min<size_t>(65536, std::min(endless.size() - fed, r.Room()));
        r.Feed(reinterpret_cast<const uint8_t*>(endless.data()) + fed, take);
        fed += take;
        // Checked between Feed and Take, when the newest piece is still in the buffer.
        EXPECT_LE(r.Buffered(), kMaxBufferedBytes);
        n = r.Take(jpeg, &reason);
    }
    EXPECT_EQ(n, CMjpegPartReader::Next::error);
    EXPECT_LE(r.PeakBuffered(), kMaxPartBytes + 65536);  // refused within one piece of the cap
    EXPECT_GE(r.PeakBuffered(), kMaxPartBytes);
    EXPECT_EQ(r.Buffered(), 0u);  // let go at once
    // No room after the refusal tells a feeding loop to send nothing more.
    EXPECT_EQ(r.Room(), 0u);
    EXPECT_TRUE(jpeg.empty());
}

TEST(MjpegPartReader, PictureSizeIsReadFromTheHeaderAlone) {
    int w = 0, h = 0;
    // The coded picture is 64 x 48, so reading 640 x 360 proves the numbers come from the header
    // and not from decoding.
    const std::string small = Jpeg(640, 360);
    ASSERT_TRUE(JpegFrameSize(reinterpret_cast<const uint8_t*>(small.data()), small.size(), w, h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    // 8000 x 5000 is exactly 40,000,000 pixels and passes, so the limit is inclusive. The byte
    // strings give their length of 6 explicitly because a zero byte would otherwise end the
    // literal early.
    struct CASE {
        const char* name;
        std::string bytes;
        const char* refusal;  // "" accepted
    } cases[] = {
        {"a plain picture", small, ""},
        {"40 megapixels exactly", Jpeg(8000, 5000), ""},
        {"60000 x 60000", Jpeg(60000, 60000), "60000 x 60000 pixels"},
        {"no lines in the header", Jpeg(640, 0), "without a size"},
        {"not a JPEG", "GIF89a", "not a JPEG"},
        {"cut before the frame header", small.substr(0, 20), "not a JPEG"},
        {"a segment length past the end", std::string("\xFF\xD8\xFF\xE0\xFF\xFF", 6), "not a JPEG"},
        {"picture data before a frame header", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), "not a JPEG"},
    };
    for (const CASE& c : cases) {
        const std::string got =
            CheckJpegPart(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        // Acceptance needs its own branch: searching for an empty refusal would succeed in any
        // text.
        if (*c.refusal == 0)
            EXPECT_TRUE(got.empty()) << c.name << ": " << got;
        else
            EXPECT_NE(got.find(c.refusal), std::string::npos) << c.name << ": " << got;
    }
    // The parameter name matches in either case, quotes are stripped with the space inside kept,
    // and a type without a boundary gives an empty string.
    EXPECT_EQ(BoundaryOfContentType("multipart/x-mixed-replace; boundary=kylframe"), "kylframe");
    EXPECT_EQ(BoundaryOfContentType("multipart/x-mixed-replace;Boundary=\"a b\"; x=1"), "a b");
    EXPECT_EQ(BoundaryOfContentType("image/jpeg"), "");
}
