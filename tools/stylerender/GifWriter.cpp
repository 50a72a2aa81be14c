/*
 * Encodes equal-sized images as one GIF and saves it. EncodeGif derives a palette shared by all
 * frames, writes the header and colour table, then maps the pixels of each frame to palette
 * indices and hands them to LzwEncode, which packs its codes through a BitWriter. The map from
 * colour to index is kept across frames, so each distinct colour is searched for once. The
 * compressor starts afresh for each frame. WriteGif treats an empty result as failure and replaces
 * the target file only on commit.
 */
#include "tools/stylerender/GifWriter.h"

#include <QSaveFile>

#include <algorithm>
#include <unordered_map>

namespace kylstyle {
namespace {

constexpr int kMaxCodeBits = 12;
// The last code is left unused and the table cleared instead, as giflib does: some
// decoders mishandle a table that fills up to 4096 entries.
constexpr int kTableLimit = (1 << kMaxCodeBits) - 1;

// Packs codes of changing width into bytes, lowest bit first. Fewer than 8 bits wait in m_acc
// between calls, so adding a 12-bit code needs at most 19 of its 32 bits.
class BitWriter {
public:
    // The code must fit in the given bits, or its excess would be mixed into the next one. Codes
    // 4, 1 and 5 at 3 bits each give 4 + 8 + 320 = 332: byte 0x4C goes out and one bit stays
    // behind.
    void Put(unsigned code, int bits) {
        m_acc |= quint32(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_out.append(char(m_acc & 0xFF));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    // Pads the last byte with zero bits. The bytes in m_out are kept, so one writer serves one
    // stream.
    QByteArray Finish() {
        if (m_count > 0) m_out.append(char(m_acc & 0xFF));
        m_acc = 0;
        m_count = 0;
        return m_out;
    }

private:
    QByteArray m_out;
    quint32 m_acc = 0;
    int m_count = 0;
};

void PutU16(QByteArray& out, int v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Fixes the top byte, so that pixels of equal colour always form the same map key.
QRgb Opaque(QRgb p) { return p | 0xFF000000u; }

// During the median cut, each distinct colour sits in exactly one box and no box is left empty by
// a split.
struct Box {
    std::vector<std::pair<QRgb, int>> colours;  // colour and its pixel count
};

int Channel(QRgb c, int axis) { return axis == 0 ? qRed(c) : axis == 1 ? qGreen(c) : qBlue(c); }

// Widest channel of the box and its extent.
std::pair<int, int> WidestAxis(const Box& box) {
    int best = 0;
    // Starting below zero lets the first channel win even with range 0. On a tie the earlier
    // channel stays, red before green before blue.
    int bestRange = -1;
    for (int axis = 0; axis < 3; ++axis) {
        int lo = 255;
        int hi = 0;
        for (const auto& [c, n] : box.colours) {
            lo = std::min(lo, Channel(c, axis));
            hi = std::max(hi, Channel(c, axis));
        }
        if (hi - lo > bestRange) {
            bestRange = hi - lo;
            best = axis;
        }
    }
    return {best, bestRange};
}

QRgb Mean(const Box& box) {
    qint64 r = 0, g = 0, b = 0, total = 0;
    for (const auto& [c, n] : box.colours) {
        r += qint64(qRed(c)) * n;
        g += qint64(qGreen(c)) * n;
        b += qint64(qBlue(c)) * n;
        total += n;
    }
    if (total == 0) return qRgb(0, 0, 0);
    // Adding half the total rounds to nearest: three pixels of 10 and one of 20 give (50 + 2) / 4
    // = 13.
    return qRgb(int((r + total / 2) / total), int((g + total / 2) / total), int((b + total / 2) / total));
}

// Starts with all colours in one box and splits until there are maxColours boxes or none can be
// split. Each box then yields one palette entry, the mean weighted by pixel count.
std::vector<QRgb> MedianCut(const std::unordered_map<QRgb, int>& counts, int maxColours) {
    std::vector<Box> boxes(1);
    for (const auto& entry : counts) boxes[0].colours.push_back(entry);
    while (int(boxes.size()) < maxColours) {
        // Split the box with the widest channel range; boxes of one colour cannot split.
        int pick = -1;
        int pickRange = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            if (boxes[i].colours.size() < 2) continue;
            const int range = WidestAxis(boxes[i]).second;
            if (range > pickRange) {
                pickRange = range;
                pick = i;
            }
        }
        if (pick < 0) break;
        // This reference is valid only until the push_back below, which may move the boxes, so it
        // is not used after that.
        Box& box = boxes[pick];
        const int axis = WidestAxis(box).first;
        std::sort(box.colours.begin(), box.colours.end(), [axis](const auto& a, const auto& b) {
            return Channel(a.first, axis) < Channel(b.first, axis);
        });
        qint64 total = 0;
        for (const auto& e : box.colours) total += e.second;
        qint64 running = 0;
        size_t cut = 1;
        // Cuts where half of the pixels, not half of the colours, have been passed: counts 5, 1,
        // 1, 1 are cut after the first. Stopping before the last colour leaves at least one for
        // the upper box.
        for (size_t i = 0; i + 1 < box.colours.size(); ++i) {
            running += box.colours[i].second;
            cut = i + 1;
            if (running * 2 >= total) break;
        }
        Box upper;
        // The upper part must be copied before the resize throws it away.
        upper.colours.assign(box.colours.begin() + qsizetype(cut), box.colours.end());
        box.colours.resize(cut);
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    for (const Box& box : boxes) palette.push_back(Mean(box));
    return palette;
}

// Smallest squared distance in RGB; the largest possible is 3 * 255 * 255 = 195075, well within
// int. On a tie the lower index wins, so black padding at the end of a palette never displaces an
// equal earlier entry.
int Nearest(const std::vector<QRgb>& palette, QRgb c) {
    int best = 0;
    int bestDist = INT32_MAX;
    for (int i = 0; i < int(palette.size()); ++i) {
        const int dr = qRed(palette[i]) - qRed(c);
        const int dg = qGreen(palette[i]) - qGreen(c);
        const int db = qBlue(palette[i]) - qBlue(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

std::vector<QRgb> BuildPalette(const std::vector<QImage>& frames, int maxColours) {
    std::unordered_map<QRgb, int> counts;
    std::vector<QRgb> order;
    for (const QImage& frame : frames) {
        const QImage img = frame.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = Opaque(line[x]);
                // A new key starts at 0, so the test holds only at the first sight of a colour.
                // The separate list is needed because the map keeps no order.
                if (counts[c]++ == 0) order.push_back(c);
            }
        }
    }
    if (int(order.size()) <= maxColours) return order;
    return MedianCut(counts, maxColours);
}

// Holds the longest run already in the table as prefix and writes its code once the next index no
// longer extends it. Indices 1, 1, 1 with minCodeSize 2 give the codes 4 (clear), 1, 6 (the new
// entry for "1, 1") and 5 (end), each in 3 bits.
QByteArray LzwEncode(const std::vector<std::uint8_t>& indices, int minCodeSize) {
    const unsigned clearCode = 1u << minCodeSize;
    const unsigned endCode = clearCode + 1;
    int bits = minCodeSize + 1;
    unsigned next = endCode + 1;
    std::unordered_map<quint32, unsigned> table;
    BitWriter out;

    // The width grows after a code is written once the next free code no longer fits: the
    // decoder adds its table entry one code later than the encoder and grows at that point.
    auto writeCode = [&](unsigned code) {
        out.Put(code, bits);
        // With 3-bit codes, when next has reached 8, the code being written still takes 3 bits and
        // the one after it takes 4.
        if (next >= (1u << bits) && bits < kMaxCodeBits) ++bits;
    };
    auto reset = [&]() {
        table.clear();
        bits = minCodeSize + 1;
        next = endCode + 1;
    };

    writeCode(clearCode);
    if (!indices.empty()) {
        unsigned prefix = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            const unsigned k = indices[i];
            // A prefix stays below 4096 and an index below 256, so each pair has its own key.
            const quint32 key = (quint32(prefix) << 8) | k;
            const auto found = table.find(key);
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            writeCode(prefix);
            if (next >= unsigned(kTableLimit)) {
                // The clear code must go out at the current width, before reset narrows it,
                // because the decoder is still reading at that width. The pair that was just
                // missed is not entered; the new table starts from k.
                writeCode(clearCode);
                reset();
            } else {
                table.emplace(key, next++);
            }
            prefix = k;
        }
        // The last run is still pending when the indices end.
        writeCode(prefix);
    }
    writeCode(endCode);
    return out.Finish();
}

QByteArray EncodeGif(const std::vector<GifFrame>& frames, int loopCount) {
    if (frames.empty() || frames[0].image.isNull()) return {};
    const QSize size = frames[0].image.size();
    // The format stores width and height in 16 bits each.
    if (size.width() > 0xFFFF || size.height() > 0xFFFF) return {};
    std::vector<QImage> images;
    for (const GifFrame& f : frames) {
        if (f.image.size() != size) return {};
        images.push_back(f.image.convertToFormat(QImage::Format_RGB32));
    }
    std::vector<QRgb> palette = BuildPalette(images, 256);
    int tableBits = 1;  // the table holds 2^tableBits entries, at least 2
    while ((1u << tableBits) < palette.size()) ++tableBits;
    // The format asks for a minimum code size of at least 2, even for a two-entry table. Five
    // colours give tableBits 3 and a table padded to 8 entries; two colours give tableBits 1 but
    // code size 2.
    const int minCodeSize = std::max(2, tableBits);
    palette.resize(size_t(1) << tableBits, qRgb(0, 0, 0));

    QByteArray out("GIF89a");
    PutU16(out, size.width());
    PutU16(out, size.height());
    // The low three bits hold the table size as an exponent less one, so 256 entries store 7. The
    // table written below must have exactly that length, hence the resize above.
    out.append(char(0x80 | 0x70 | (tableBits - 1)));  // global table, 8-bit source colours
    out.append('\0');                                 // background colour index
    out.append('\0');                                 // square pixels
    for (QRgb c : palette) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // A single frame has nothing to repeat, so loopCount is ignored for it.
    if (frames.size() > 1) {
        out.append("\x21\xFF\x0B", 3);
        out.append("NETSCAPE2.0");
        out.append("\x03\x01", 2);
        PutU16(out, std::clamp(loopCount, 0, 0xFFFF));
        out.append('\0');
    }

    // Can be shared by the frames because the palette no longer changes. It has at most 256
    // entries, so an index fits in one byte.
    std::unordered_map<QRgb, std::uint8_t> lookup;
    for (size_t f = 0; f < frames.size(); ++f) {
        out.append("\x21\xF9\x04", 3);
        out.append(char(1 << 2));  // disposal: leave the frame in place, no transparency
        PutU16(out, std::clamp(frames[f].delayCs, 0, 0xFFFF));
        // Transparent colour index, without effect while the transparency flag is off; the next
        // zero ends the block.
        out.append('\0');
        out.append('\0');

        out.append('\x2C');
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, size.width());
        PutU16(out, size.height());
        out.append('\0');  // no local table, not interlaced

        std::vector<std::uint8_t> indices;
        indices.reserve(size_t(size.width()) * size_t(size.height()));
        const QImage& img = images[f];
        for (int y = 0; y < img.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = Opaque(line[x]);
                auto it = lookup.find(c);
                if (it == lookup.end()) it = lookup.emplace(c, std::uint8_t(Nearest(palette, c))).first;
                indices.push_back(it->second);
            }
        }
        out.append(char(minCodeSize));
        const QByteArray codes = LzwEncode(indices, minCodeSize);
        // Each sub-block opens with a one-byte length, hence the limit of 255: 600 bytes go out as
        // 255, 255 and 90.
        for (qsizetype pos = 0; pos < codes.size(); pos += 255) {
            const qsizetype n = std::min<qsizetype>(255, codes.size() - pos);
            out.append(char(n));
            out.append(codes.constData() + pos, n);
        }
        // A sub-block of length zero ends the pixel data of the frame.
        out.append('\0');
    }
    out.append('\x3B');
    return out;
}

bool WriteGif(const QString& path, const std::vector<GifFrame>& frames, int loopCount) {
    const QByteArray bytes = EncodeGif(frames, loopCount);
    if (bytes.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

}  // namespace kylstyle
