/*
 * Draws the rendered images of a style on one sheet for judging by eye. BuildPreview gives each
 * image a row with several versions of it, after AsShown has replaced the mask colour. TreeMock
 * adds an imitation of the device tree, put together from cells that Cell cuts out of three image
 * lists and from colours of the skin file. Rows are first collected, then measured to size the
 * sheet, then drawn; measuring and drawing use the same spacing, so a change to one must be made
 * in the other.
 */
#include "tools/stylerender/StylePreview.h"

#include <QPainter>

#include <algorithm>

namespace kylstyle {
namespace {

// Shows whether pictures can be told apart without hue. qGray weights green most and blue least,
// so pure red comes out as 87. Alpha is kept, so transparent areas stay transparent.
QImage Grey(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return out;
}

// How the program shows the image: mask pixels become the matte behind them.
QImage AsShown(const RenderedImage& r) {
    // Works on its own copy: scanLine detaches the pixel data, so the rendered image is not
    // changed.
    QImage out = r.image.convertToFormat(QImage::Format_ARGB32);
    if (!r.spec.mask) return out;
    const QRgb key = r.spec.mask->rgb();
    // White stands in when a mask is given without a matte.
    const QRgb matte = r.spec.matte.value_or(QColor(Qt::white)).rgb();
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Alpha is forced to opaque because rgb() returns the key that way. Only exact matches
            // are replaced, so a pixel even slightly off the mask colour stays visible.
            if ((line[x] | 0xFF000000u) == key) line[x] = matte;
        }
    }
    return out;
}

// The pointer leads into the given vector and holds only while that is unchanged. The name must
// match exactly, including case.
const RenderedImage* Find(const std::vector<RenderedImage>& rendered, const char* file) {
    for (const RenderedImage& r : rendered) {
        if (r.spec.file == file) return &r;
    }
    return nullptr;
}

// One cell of an image list with its mask made transparent, as the tree draws it.
QImage Cell(const RenderedImage& list, int index) {
    // Cells lie side by side in one row: with 24-pixel cells, index 2 starts at x = 48. Parts
    // beyond the image are filled with zero pixels, so an index past the end still gives a
    // full-sized cell.
    QImage cell =
        list.image.copy(index * list.spec.cell.width(), 0, list.spec.cell.width(), list.spec.cell.height())
            .convertToFormat(QImage::Format_ARGB32);
    if (list.spec.mask) {
        const QRgb key = list.spec.mask->rgb();
        for (int y = 0; y < cell.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
            for (int x = 0; x < cell.width(); ++x) {
                // Zero is fully transparent, so the row's fill, selected or not, shows through.
                if ((line[x] | 0xFF000000u) == key) line[x] = 0;
            }
        }
    }
    return cell;
}

// One line of the imitation tree. The field image counts cells in TreeImgList.bmp and badges
// counts cells in AlarmList.bmp, so reordering either list changes what the rows show.
struct TreeRow {
    int depth;
    bool hasChildren;
    int image;
    const char* text;
    std::vector<int> badges;  // alarm badges of a door in alarm
    bool open = false;        // door open overlay
};

// Rows laid out as the device tree lays them out (37-pixel rows, glyph, image, text, badges).
QImage TreeMock(const std::vector<RenderedImage>& rendered, const QString& skinPath) {
    const RenderedImage* images = Find(rendered, "TreeImgList.bmp");
    const RenderedImage* glyphs = Find(rendered, "TreeOpenClose.bmp");
    const RenderedImage* badges = Find(rendered, "AlarmList.bmp");
    if (!images || !glyphs || !badges || skinPath.isEmpty()) return {};
    QString error;
    // A colour that does not resolve falls back to a fixed one; the message in error is dropped.
    const QColor background = ResolveColour("@GroupTree.1", skinPath, error).value_or(Qt::white);
    const QColor text = ResolveColour("@GroupTree.2", skinPath, error).value_or(Qt::black);
    const QColor selected = ResolveColour("@GroupTree.4", skinPath, error).value_or(Qt::lightGray);
    const std::vector<TreeRow> rows = {
        {0, true, 1, "Head office", {}},
        {1, true, 6, "Controllers", {}},
        {2, true, 17, "Controller 1  [Low battery]", {}},
        {3, false, 19, "Main entrance  [Card only]", {}},
        {3, false, 20, "Loading bay  [Card only]", {1, 3, 9}, true},
        {3, true, 19, "Server room  [Card and PIN]", {}, true},
        {4, false, 4, "DVR 1-Camera 2", {}},
        {2, false, 18, "Controller 2  [Login failed]", {}},
        {1, true, 5, "LPR units", {}},
        {2, true, 23, "Gate LPR", {}},
        {3, false, 25, "Lane in", {}},
        {2, false, 24, "LPR 2", {}},
        {1, true, 5, "IO boxes", {}},
        {2, true, 8, "IO box 1", {}},
        {3, false, 13, "Input 1", {}},
        {3, false, 15, "Input 2", {}},
        {3, false, 14, "Output 1", {}},
        {3, false, 3, "DVR 1-Camera 1", {}},
        {0, false, 0, "Host, down", {}},
        {0, false, 7, "Host, connecting", {}},
        {0, false, 16, "Host, up", {}},
    };
    constexpr int kRowHeight = 37;
    constexpr int kWidth = 260;
    // The height follows from the table above: 21 rows of 37 pixels make 777.
    QImage tree(kWidth, kRowHeight * int(rows.size()), QImage::Format_ARGB32);
    tree.fill(background);
    QPainter p(&tree);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const int glyphW = glyphs->spec.cell.width();
    const int glyphH = glyphs->spec.cell.height();
    const int imgW = images->spec.cell.width();
    const int imgH = images->spec.cell.height();
    const int badgeW = badges->spec.cell.width();
    const int badgeH = badges->spec.cell.height();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TreeRow& row = rows[i];
        const QRect r(0, int(i) * kRowHeight, kWidth, kRowHeight);
        // The fourth row is painted as selected, to show an icon and text on that colour too.
        if (i == 3) p.fillRect(r, selected);
        // Centres an item of height h in the row: a 24-pixel icon starts (37 - 24) / 2 = 6 pixels
        // below its top.
        auto centred = [&r](int h) { return r.top() + (r.height() - h) / 2; };
        // The indent grows unevenly with depth: with glyphs 9 pixels wide, depths 0 to 3 start at
        // 4, 18, 33 and 44.
        int x = r.left();
        if (row.depth == 0)
            x += 4;
        else if (row.depth == 1)
            x += 2 * glyphW;
        else
            x += (row.depth + 1) * (glyphW + 2);
        // Cell 0 is used at depth 3 and cell 1 elsewhere, so both glyphs appear in the picture.
        if (row.hasChildren) p.drawImage(x, centred(glyphH), Cell(*glyphs, row.depth == 3 ? 0 : 1));
        // Also applied to rows without a glyph, so that icons of the same depth line up.
        x += glyphW / 2 + 10;
        p.drawImage(x, centred(imgH), Cell(*images, row.image));
        // Laid over the icon just drawn at the same place, which works because Cell has made the
        // mask pixels transparent.
        if (row.open) p.drawImage(x, centred(imgH), Cell(*images, 21));
        p.setPen(text);
        // The rectangle runs past the right edge of the picture, so long text is cut off there
        // instead of wrapping early.
        const QRect textRect(x + imgW + 6, r.top() + 4, kWidth, r.height() - 8);
        if (row.badges.empty()) {
            p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, row.text);
            continue;
        }
        // Text moves to the top of the row to leave room for the badges below it.
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, row.text);
        int bx = textRect.left();
        for (int b : row.badges) {
            // bottom() is the last pixel row inside r, hence the + 1. The badges end 4 pixels
            // above the row's lower edge: one 12 pixels high starts 21 below its top.
            p.drawImage(bx, r.bottom() + 1 - badgeH - 4, Cell(*badges, b));
            bx += badgeW + 3;
        }
    }
    p.end();
    return tree;
}

}  // namespace

QImage BuildPreview(const std::vector<RenderedImage>& rendered, const QString& skinPath) {
    constexpr int kScale = 4;
    constexpr int kGap = 16;
    constexpr int kLabel = 18;
    struct Row {
        QString label;
        std::vector<QImage> parts;
    };
    std::vector<Row> rows;
    for (const RenderedImage& r : rendered) {
        const QImage shown = AsShown(r);
        const QSize big = shown.size() * kScale;
        Row row;
        row.label = QString("%1   %2x%3   %4 x %5x%6")
                        .arg(r.spec.file)
                        .arg(shown.width())
                        .arg(shown.height())
                        .arg(r.spec.frames)
                        .arg(r.spec.cell.width())
                        .arg(r.spec.cell.height());
        row.parts.push_back(shown);
        // Only masked images with cells taller than 16 get this extra part. The width shrinks in
        // the same ratio: 26 cells of 24 pixels are 624 wide and become 416, or 26 times 16.
        if (r.spec.mask && r.spec.cell.height() > 16) {
            // The same list at 16-pixel cells: icons must still read there.
            row.parts.push_back(shown.scaled(shown.width() * 16 / r.spec.cell.height(), 16,
                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        // Enlarged without smoothing, so each source pixel becomes a sharp 4 by 4 block.
        row.parts.push_back(shown.scaled(big, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        row.parts.push_back(Grey(shown).scaled(big, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        rows.push_back(row);
    }
    const QImage tree = TreeMock(rendered, skinPath);
    if (!tree.isNull()) rows.push_back({"Device tree as drawn (colour, grey-scale)", {tree, Grey(tree)}});
    int width = 0;
    // Begins with the top margin. Each row then adds its label, its tallest part and a gap: a
    // 24-pixel image, enlarged to 96, adds 18 + 96 + 16 = 130.
    int height = kGap;
    for (const Row& row : rows) {
        int w = kGap;
        int h = 0;
        for (const QImage& p : row.parts) {
            w += p.width() + kGap;
            h = std::max(h, p.height());
        }
        width = std::max(width, w);
        height += kLabel + h + kGap;
    }
    // The minimum width keeps the sheet valid without any rows: it is then 200 by 16 pixels.
    QImage sheet(std::max(width, 200), height, QImage::Format_ARGB32);
    sheet.fill(QColor(0xB0, 0xB0, 0xB0));
    QPainter painter(&sheet);
    int y = kGap;
    for (const Row& row : rows) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(kGap, y, sheet.width(), kLabel), Qt::AlignLeft | Qt::AlignVCenter, row.label);
        y += kLabel;
        int x = kGap;
        int h = 0;
        for (const QImage& p : row.parts) {
            painter.drawImage(x, y, p);
            x += p.width() + kGap;
            h = std::max(h, p.height());
        }
        // Moves on by the tallest part, as in the measuring loop, so the last row ends one gap
        // above the sheet's lower edge.
        y += h + kGap;
    }
    painter.end();
    return sheet;
}

}  // namespace kylstyle
