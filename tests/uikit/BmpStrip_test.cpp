// Button strips read from 24- and 32-bit bitmap files, top-down and bottom-up, and files that
// are broken in every header field: a clear failure, never a crash.
#include <QTest>
#include <cstring>

#include "tests/uikit/UikitTestStyle.h"
#include "uikit/BmpStrip.h"

using namespace kyl;

namespace {

// Red carries the column and green the row, so swapped rows, columns or channels show up: the
// pixel at x 3, y 2 is 0xFF03025A. Beyond x 255 the extra bit falls into the alpha byte, which is
// already 0xFF, so red just starts again from 0.
std::vector<uint32_t> Gradient(int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<size_t>(y * w + x)] =
                0xFF000000u | (uint32_t(x) << 16) | (uint32_t(y) << 8) | 0x5A;
    return px;
}

bool Parse(const std::string& bytes, BMPSTRIP& out, std::string* why = nullptr) {
    return ParseBmpStrip(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, why);
}

// Writes v with its lowest byte first, as bitmap headers store numbers: 70 becomes 46 00 00 00 in
// hex. The four bytes from at on must already exist in s.
void Set32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

class BmpStripTest : public QObject {
    Q_OBJECT

private slots:
    void readsEveryLayoutPixelForPixel() {
        const struct {
            int bpp;
            bool topDown;
            // Width 13 exercises row padding, as 13 * 3 = 39 bytes are stored as 40. It also does
            // not divide by four: frameWidth is 3 and the last column belongs to no frame.
            int w, h;
        } cases[] = {{24, false, 13, 5},
                     {24, true, 13, 5},
                     {32, false, 12, 3},
                     {32, true, 12, 3},
                     {24, false, 400, 30}};
        for (const auto& c : cases) {
            const auto px = Gradient(c.w, c.h);
            BMPSTRIP s;
            std::string why;
            QVERIFY2(Parse(MakeBmpFile(c.w, c.h, c.bpp, c.topDown, px), s, &why), why.c_str());
            QCOMPARE(s.width, c.w);
            QCOMPARE(s.height, c.h);
            QCOMPARE(s.frameWidth, c.w / 4);
            QVERIFY(s.pixels == px);  // top row first in every layout
            QVERIFY(!s.hasAlpha);
        }
    }

    void thirtyTwoBitAlphaIsKeptWhenUsed() {
        std::vector<uint32_t> px = Gradient(8, 2);
        // A single pixel that is not fully opaque is enough for the whole strip to count as having
        // alpha.
        px[0] = 0x80FF0000;
        BMPSTRIP s;
        QVERIFY(Parse(MakeBmpFile(8, 2, 32, false, px), s));
        QVERIFY(s.hasAlpha);
        QCOMPARE(s.pixels[0], 0x80FF0000u);
        // A classic file whose fourth bytes are all 0 reads as opaque.
        std::vector<uint32_t> zeroAlpha = Gradient(8, 2);
        for (auto& p : zeroAlpha) p &= 0x00FFFFFF;
        QVERIFY(Parse(MakeBmpFile(8, 2, 32, false, zeroAlpha), s));
        QVERIFY(!s.hasAlpha);
        QCOMPARE(s.pixels[1] >> 24, 0xFFu);
    }

    void pixelsComeFromTheFilesPixelOffset() {
        // A file with 16 extra bytes between the headers and the rows.
        const auto px = Gradient(8, 2);
        std::string bytes = MakeBmpFile(8, 2, 24, false, px);
        // The headers take 54 bytes, so the rows now start at 70 and the offset field at byte 10
        // is set to match. A reader that assumed 54 would take the 0x77 filler for pixels.
        bytes.insert(54, std::string(16, '\x77'));
        Set32(bytes, 10, 54 + 16);
        BMPSTRIP s;
        QVERIFY(Parse(bytes, s));
        QVERIFY(s.pixels == px);
    }

    void brokenFilesFailCleanly() {
        // The sound file is 54 header bytes plus two rows of 24, 102 in all. Each helper below
        // changes one field in a fresh copy, so the faults never add up.
        const std::string good = MakeBmpFile(8, 2, 24, false, Gradient(8, 2));
        auto with = [&](size_t at, uint32_t v) {
            std::string b = good;
            Set32(b, at, v);
            return b;
        };
        auto with16 = [&](size_t at, uint16_t v) {
            std::string b = good;
            b[at] = static_cast<char>(v & 0xFF);
            b[at + 1] = static_cast<char>(v >> 8);
            return b;
        };
        // Values are picked to break one rule at a time. Width 0xFFFFFFF0 is -16 when signed,
        // still a multiple of four, so only its sign is wrong; width 3 cannot give four frames a
        // pixel each. Height 0x80000000 has no positive counterpart in 32 bits, so simply negating
        // it for a top-down file would overflow.
        const struct {
            const char* name;
            std::string bytes;
        } cases[] = {
            {"empty", ""},
            {"58 bytes", good.substr(0, 58)},
            {"rows cut short", good.substr(0, good.size() - 1)},
            {"no signature", "XY" + good.substr(2)},
            {"info header too small", with(14, 12)},
            {"info header past the end", with(14, 0x7FFFFFFF)},
            {"width 0", with(18, 0)},
            {"width 3", with(18, 3)},
            {"negative width", with(18, 0xFFFFFFF0)},
            {"huge width", with(18, 0x7FFFFFFF)},
            {"height 0", with(22, 0)},
            {"huge height", with(22, 0x7FFFFFFF)},
            {"most negative height", with(22, 0x80000000)},
            {"8-bit palette", with16(28, 8)},
            {"16-bit", with16(28, 16)},
            {"run-length compressed", with(30, 1)},
            {"bit fields on 24 bits", with(30, 3)},
            {"pixel offset inside the headers", with(10, 20)},
            {"pixel offset past the end", with(10, 0xFFFFFFF0)},
        };
        for (const auto& c : cases) {
            BMPSTRIP s;
            std::string why;
            QVERIFY2(!Parse(c.bytes, s, &why), c.name);
            // A refusal must also give a reason and leave no pixels behind; the case name is the
            // message because all cases fail on the same lines.
            QVERIFY2(!why.empty(), c.name);
            QVERIFY(s.pixels.empty());
        }
        // 59 bytes is long enough to be looked at: a 4 x 1 24-bit strip is 54 + 12 bytes, so a
        // 59-byte file with that header fails only on its rows.
        BMPSTRIP s;
        std::string why;
        QVERIFY(!Parse(MakeBmpFile(4, 1, 24, false, Gradient(4, 1)).substr(0, 59), s, &why));
        // The exact reason matters here: it proves that the length and header checks were passed
        // and only the rows were short.
        QCOMPARE(why, std::string("pixel rows run past the file"));
    }

    void loadsFromFilesAndRefusesMissingOnes() {
        kyltest::TestStyle style;
        style.WriteStrip("strip.bmp", 40, 10, 32, true);
        BMPSTRIP s;
        QVERIFY(LoadBmpStripFile(style.Path("strip.bmp"), s));
        QCOMPARE(s.pixels[0], kyltest::kStripColors[0]);
        // With 40 pixels in four frames of 10, pixel 0 lies in the first frame and pixel 39, the
        // end of the top row, in the last.
        QCOMPARE(s.pixels[39], kyltest::kStripColors[3]);
        std::string why;
        QVERIFY(!LoadBmpStripFile(style.Path("none.bmp"), s, &why));
        // On Linux a folder can be opened for reading and fail only at the read itself, so it is a
        // different case from a missing path.
        QVERIFY(!LoadBmpStripFile(style.Folder(), s, &why));  // a folder
    }
};

QTEST_MAIN(BmpStripTest)
#include "BmpStrip_test.moc"
