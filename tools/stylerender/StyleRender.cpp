/*
 * Renders a style's images in three steps: RenderCells draws the SVG layers into one transparent
 * strip, FinishImage turns the strip into the pixels the file format can hold, and WriteImage
 * encodes them. RenderStyle takes the manifest entries in order through these steps and stops at
 * the first that fails. A failing step returns false and puts the reason in the caller's error
 * string, to which RenderStyle adds the manifest path, line and file name. Layers are composed in
 * premultiplied alpha, but RenderCells hands over straight alpha, which the blending in
 * FinishImage depends on.
 */
#include "tools/stylerender/StyleRender.h"

#include "tools/stylerender/BmpWriter.h"
#include "tools/stylerender/GifWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <algorithm>

namespace kylstyle {
namespace {

// Cells a source covers: its view box is that many cells wide.
int CellsOf(const QSvgRenderer& svg, const QSize& cell) {
    const QRectF box = svg.viewBoxF();
    // An empty view box has no proportions to measure and would divide by zero, so it counts as
    // one cell.
    if (box.height() <= 0 || box.width() <= 0) return 1;
    // A 64x16 view box with 16x16 cells gives 64 / 16 * 16 / 16 = 4. Adding 0.5 rounds to the
    // nearest count, and the lower limit keeps a narrow source at one cell.
    const double cells = box.width() / box.height() * cell.height() / cell.width();
    return std::max(1, int(cells + 0.5));
}

// Fades a layer to a light grey, for devices that are off or unknown.
void Dim(QImage& layer) {
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0) continue;
            // Premultiplied: lighten towards the alpha, which is white at this coverage.
            const int grey = qGray(p);
            // Moves the grey 40 percent of the way to the alpha: grey 100 at alpha 200 becomes 100
            // + 100 * 40 / 100 = 140. The result cannot exceed the alpha, which premultiplied
            // pixels require.
            const int light = grey + (a - grey) * 40 / 100;
            line[x] = qRgba(light, light, light, a);
        }
    }
}

// Draws one layer into a new image as many cells wide as its source covers and reports that count
// in cells, so that RenderCells can compare the layers of a frame.
bool RenderLayer(const LayerRef& layer, const QString& srcDir, const QSize& cell, QImage& out, int& cells,
                 QString& error) {
    const QString path = QDir(srcDir).filePath(layer.file);
    if (!QFileInfo::exists(path)) {
        error = "missing source " + path;
        return false;
    }
    QSvgRenderer svg(path);
    if (!svg.isValid()) {
        error = "not a valid SVG: " + path;
        return false;
    }
    cells = CellsOf(svg, cell);
    out = QImage(cell.width() * cells, cell.height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    if (layer.elementId.isEmpty()) {
        svg.render(&painter, QRectF(0, 0, out.width(), out.height()));
    } else {
        if (!svg.elementExists(layer.elementId)) {
            error = QString("%1 has no element \"%2\"").arg(path, layer.elementId);
            return false;
        }
        // The element keeps its place in the document's view box.
        const QRectF box = svg.viewBoxF();
        // boundsOnElement leaves out the transforms of the parent elements, so they are applied
        // here to get the position in the document.
        const QRectF bounds =
            svg.transformForElement(layer.elementId).mapRect(svg.boundsOnElement(layer.elementId));
        const double sx = out.width() / box.width();
        const double sy = out.height() / box.height();
        // Scales from view box units to pixels. With a 32x32 view box and one 16x16 cell both
        // factors are 0.5, so an element at x 8 and 16 wide lands at x 4 and 8 wide.
        svg.render(&painter, layer.elementId,
                   QRectF((bounds.x() - box.x()) * sx, (bounds.y() - box.y()) * sy, bounds.width() * sx,
                          bounds.height() * sy));
    }
    // Painting must end before Dim changes the pixels directly.
    painter.end();
    if (layer.dim) Dim(out);
    return true;
}

// Blends a straight-alpha pixel over a colour and returns an opaque one; the alpha of under is
// ignored. Adding 127 rounds the division: 200 at alpha 128 over 255 gives (25600 + 32385 + 127) /
// 255 = 227.
QRgb Over(QRgb top, QColor under) {
    const int a = qAlpha(top);
    auto mix = [a](int t, int u) { return (t * a + u * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(top), under.red()), mix(qGreen(top), under.green()), mix(qBlue(top), under.blue()));
}

}  // namespace

bool RenderCells(const ImageSpec& spec, const QString& srcDir, QImage& strip, QString& error) {
    const QSize& cell = spec.cell;
    strip = QImage(cell.width() * spec.frames, cell.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    int x = 0;
    int filled = 0;
    for (const FrameRef& frame : spec.sources) {
        // A frame without layers keeps this count and a null merged image, so it takes up one
        // transparent cell.
        int frameCells = 1;
        QImage merged;
        for (size_t i = 0; i < frame.layers.size(); ++i) {
            QImage layer;
            int cells = 0;
            if (!RenderLayer(frame.layers[i], srcDir, cell, layer, cells, error)) return false;
            // The bottom layer sets the frame's width. Later layers must cover the same number of
            // cells, as they are drawn at the same origin without scaling.
            if (i == 0) {
                frameCells = cells;
                merged = layer;
                continue;
            }
            if (cells != frameCells) {
                error = QString("%1 covers %2 cells, the layer under it %3")
                            .arg(frame.layers[i].file)
                            .arg(cells)
                            .arg(frameCells);
                return false;
            }
            QPainter over(&merged);
            over.drawImage(0, 0, layer);
        }
        // Checked before drawing, since cells past the strip's end would be clipped without
        // notice: with 4 frames, a source of 3 cells followed by one of 2 stops here.
        if (filled + frameCells > spec.frames) {
            error = QString("sources fill more than %1 cells").arg(spec.frames);
            return false;
        }
        if (!merged.isNull()) painter.drawImage(x, 0, merged);
        x += frameCells * cell.width();
        filled += frameCells;
    }
    // The painter must release the strip before it is replaced by its converted copy.
    painter.end();
    if (filled != spec.frames) {
        error = QString("sources fill %1 cells, expected %2").arg(filled).arg(spec.frames);
        return false;
    }
    // Over multiplies by alpha itself, so the colours must no longer be premultiplied.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    return true;
}

bool FinishImage(const ImageSpec& spec, const QImage& strip, QImage& image, QString& error) {
    image = strip.convertToFormat(QImage::Format_ARGB32);
    // The mask is looked at first, so a spec that has both a mask and a background ignores the
    // background.
    if (spec.mask) {
        // rgb() gives an opaque value, as does Over, so whole pixels can be compared with the key.
        const QRgb key = spec.mask->rgb();
        const QColor matte = spec.matte.value_or(QColor(Qt::white));
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // A mask has no partial transparency: half-covered pixels take the matte.
                if (qAlpha(line[x]) < 128) {
                    line[x] = key;
                    continue;
                }
                line[x] = Over(line[x], matte);
                // Tested after blending, because the matte can turn an edge pixel into the key
                // colour, and readers would then show a hole there.
                if (line[x] == key) {
                    error = QString("pixel (%1,%2) has the mask colour").arg(x).arg(y);
                    return false;
                }
            }
        }
        if (image.pixel(0, 0) != key) {
            error = "the top-left pixel must be transparent: it gives the mask colour";
            return false;
        }
        return true;
    }
    if (spec.background) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) line[x] = Over(line[x], *spec.background);
        }
    }
    return true;
}

bool WriteImage(const ImageSpec& spec, const QImage& image, const QString& path, QString& error) {
    bool ok = false;
    // ok starts out false, so a spec with ImageFormat::None ends in the write error.
    switch (spec.format) {
        case ImageFormat::Bmp24: ok = WriteBmp(path, image, 24); break;
        case ImageFormat::Bmp32: ok = WriteBmp(path, image, 32); break;
        case ImageFormat::Png: {
            QSaveFile file(path);
            // QSaveFile replaces the target only on commit, so a failed encode leaves an earlier
            // file in place.
            ok = file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
            break;
        }
        case ImageFormat::Gif: {
            std::vector<GifFrame> frames;
            // Cuts the strip back into its cells, one GIF frame each, all with the same delay.
            for (int i = 0; i < spec.frames; ++i) {
                frames.push_back({image.copy(i * spec.cell.width(), 0, spec.cell.width(), spec.cell.height()),
                                  spec.delayCs});
            }
            ok = WriteGif(path, frames, spec.loopCount);
            break;
        }
        case ImageFormat::None: break;
    }
    if (!ok) error = "cannot write " + path;
    return ok;
}

bool RenderStyle(const QString& styleDir, const QString& outDir, std::vector<RenderedImage>& rendered,
                 QString& error, QStringList* inputs) {
    rendered.clear();
    const QDir style(styleDir);
    const QString manifestPath = style.filePath("images.txt");
    const QString skinPath = style.filePath("Skin.ini");
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly)) {
        error = "cannot read " + manifestPath;
        return false;
    }
    if (!QFileInfo::exists(skinPath)) {
        error = "missing " + skinPath;
        return false;
    }
    if (inputs) *inputs << manifestPath << skinPath;
    std::vector<ImageSpec> specs;
    QString why;
    if (!ParseManifest(QString::fromUtf8(manifest.readAll()), skinPath, specs, why)) {
        error = manifestPath + ": " + why;
        return false;
    }
    // Created only once the manifest has parsed, so a faulty manifest makes no output folder.
    if (!QDir().mkpath(outDir)) {
        error = "cannot create " + outDir;
        return false;
    }
    const QString srcDir = style.filePath("src");
    for (const ImageSpec& spec : specs) {
        // Sources are listed before they are rendered, so one that is missing or broken is in the
        // list too. A source shared by several layers or entries is added once.
        if (inputs) {
            for (const FrameRef& f : spec.sources) {
                for (const LayerRef& l : f.layers) {
                    const QString p = QDir(srcDir).filePath(l.file);
                    if (!inputs->contains(p)) *inputs << p;
                }
            }
        }
        QImage strip;
        QImage image;
        // The steps run left to right and stop at the first failure, so why holds that step's
        // message.
        if (!RenderCells(spec, srcDir, strip, why) || !FinishImage(spec, strip, image, why) ||
            !WriteImage(spec, image, QDir(outDir).filePath(spec.file), why)) {
            // The file name and reason go in with a single arg call, so a percent sequence in the
            // name is not taken for a placeholder.
            error = QString("%1:%2: [%3] %4").arg(manifestPath).arg(spec.line).arg(spec.file, why);
            return false;
        }
        rendered.push_back({spec, image});
    }
    return true;
}

}  // namespace kylstyle
