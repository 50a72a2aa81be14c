/*
 * Reads a manifest into a list of ImageSpec and stops at the first fault. In ParseManifest a block
 * header appends a new spec, and the key lines after it fill that last entry. Single values are
 * checked on their own line; what a block needs as a whole is checked once it is complete, at the
 * next header or at the end of the text. Colours are looked up in the skin file during parsing
 * through ResolveColour. The helpers only describe a fault; ParseManifest adds the line number.
 */
#include "tools/stylerender/StyleManifest.h"

#include "platform/Profile.h"

#include <QRegularExpression>
#include <QStringList>

namespace kylstyle {
namespace {

// The comparison is case-sensitive. None stands both for an unknown word and, in a spec, for a
// format not yet given.
ImageFormat FormatFromText(const QString& text) {
    if (text == "bmp24") return ImageFormat::Bmp24;
    if (text == "bmp32") return ImageFormat::Bmp32;
    if (text == "png") return ImageFormat::Png;
    if (text == "gif") return ImageFormat::Gif;
    return ImageFormat::None;
}

// Layers keep the order of the text. After a fault the frame may hold the layers read before it,
// so the caller must discard it.
bool ParseFrame(const QString& text, FrameRef& frame, QString& error) {
    frame.layers.clear();
    if (text == "-") return true;
    for (const QString& part : text.split('+')) {
        QString source = part.trimmed();
        LayerRef layer;
        // The suffix comes off first because it follows the element id: "a.svg#lamp:dim" becomes
        // dim, then id "lamp", then file "a.svg".
        if (source.endsWith(":dim")) {
            layer.dim = true;
            source.chop(4);
        }
        // The position is kept for the check below: "a.svg" is accepted without an id, but
        // "a.svg#" is refused because a '#' promises one.
        const qsizetype hash = source.indexOf('#');
        if (hash >= 0) {
            layer.elementId = source.mid(hash + 1);
            source.truncate(hash);
        }
        // Sources stay inside the style's own folder.
        if (!source.endsWith(".svg") || source.contains('/') || source.startsWith('.') ||
            (hash >= 0 && layer.elementId.isEmpty())) {
            error = QString("bad source \"%1\"").arg(part.trimmed());
            return false;
        }
        layer.file = source;
        frame.layers.push_back(layer);
    }
    return true;
}

bool ParsePositive(const QString& text, int& value) {
    bool ok = false;
    // Overwrites value even when the text is no number, so the result counts only when true is
    // returned.
    value = text.toInt(&ok);
    return ok && value > 0;
}

}  // namespace

// Red is in the lowest byte: "00FF8040" gives red 0x40, green 0x80 and blue 0xFF. The top byte is
// ignored.
std::optional<QColor> ColourFromSkinValue(const QString& text) {
    // At most 8 digits, so the conversion to 32 bits cannot overflow.
    static const QRegularExpression hex("^[0-9A-Fa-f]{1,8}$");
    const QString t = text.trimmed();
    if (!hex.match(t).hasMatch()) return std::nullopt;
    const quint32 v = t.toUInt(nullptr, 16);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

std::optional<QColor> ResolveColour(const QString& text, const QString& skinPath, QString& error) {
    static const QRegularExpression rgb("^#[0-9A-Fa-f]{6}$");
    if (rgb.match(text).hasMatch()) return QColor(text);
    static const QRegularExpression ref("^@([A-Za-z0-9_]+)(?:\\.([1-9][0-9]*))?$");
    const auto m = ref.match(text);
    if (!m.hasMatch()) {
        error = QString("bad colour \"%1\"").arg(text);
        return std::nullopt;
    }
    const std::string value =
        kyl::GetProfileString("Color", m.captured(1).toStdString(), "", skinPath.toStdString());
    // An empty value is reported like a key that is not there.
    if (value.empty()) {
        error = QString("colour %1 not in %2").arg(m.captured(1), skinPath);
        return std::nullopt;
    }
    QStringList values = QString::fromStdString(value).split(',');
    // Values count from 1: "@GroupTree.2" reads values[1], and "@GroupTree" alone means the first.
    const int index = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    if (index > values.size()) {
        error = QString("colour %1 has no value %2").arg(m.captured(1)).arg(index);
        return std::nullopt;
    }
    auto colour = ColourFromSkinValue(values[index - 1]);
    if (!colour) error = QString("colour %1 does not parse: \"%2\"").arg(m.captured(1), values[index - 1]);
    return colour;
}

// Keys may come in any order within a block. A repeated key replaces the earlier value, except
// frame, where each line adds a source. On failure images still holds what was read so far, so use
// it only when true is returned.
bool ParseManifest(const QString& text, const QString& skinPath, std::vector<ImageSpec>& images,
                   QString& error) {
    images.clear();
    const QStringList lines = text.split('\n');
    // Returns false so that a caller can set the message and leave in one statement.
    auto fail = [&](int line, const QString& what) {
        error = QString("line %1: %2").arg(line).arg(what);
        return false;
    };
    // Faults found here are reported at the block's header, since no single line is to blame. With
    // no block yet there is nothing to check, so a manifest without blocks parses successfully.
    auto finishBlock = [&]() -> bool {
        if (images.empty()) return true;
        const ImageSpec& s = images.back();
        if (s.format == ImageFormat::None) return fail(s.line, "no format");
        if (!s.cell.isValid() || s.cell.isEmpty()) return fail(s.line, "no cell size");
        if (s.frames <= 0) return fail(s.line, "no frame count");
        if (s.sources.empty()) return fail(s.line, "no frame sources");
        if (s.format == ImageFormat::Gif && !s.background) return fail(s.line, "a gif needs a background");
        if (s.mask && s.format != ImageFormat::Bmp24) return fail(s.line, "a mask is for bmp24 only");
        // Together with the test after it, this leaves a bmp24 with exactly one of the two, mask
        // or background.
        if (s.mask && s.background) return fail(s.line, "mask and background exclude each other");
        if (s.format == ImageFormat::Bmp24 && !s.mask && !s.background)
            return fail(s.line, "a bmp24 needs a mask or a background");
        return true;
    };

    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString line = lines[i].trimmed();
        // A '#' starts a comment only at the beginning of a line, because colour values such as
        // "#FF00FF" contain one too.
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']')) return fail(lineNo, "unclosed block header");
            // Must run before the new spec is added, because it examines the last entry of images.
            if (!finishBlock()) return false;
            const QString name = line.mid(1, line.size() - 2).trimmed();
            static const QRegularExpression fileName("^[A-Za-z0-9_-]+\\.(bmp|png|gif)$");
            if (!fileName.match(name).hasMatch())
                return fail(lineNo, QString("bad file name \"%1\"").arg(name));
            // Case is ignored because names that differ only in case are the same file on Windows.
            for (const ImageSpec& s : images) {
                if (s.file.compare(name, Qt::CaseInsensitive) == 0)
                    return fail(lineNo, "file listed twice: " + name);
            }
            ImageSpec spec;
            spec.file = name;
            spec.line = lineNo;
            images.push_back(spec);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) return fail(lineNo, "expected key = value");
        if (images.empty()) return fail(lineNo, "key before the first [file] block");
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // A trailing "; comment" explains a value.
        const qsizetype comment = value.indexOf(" ;");
        // The blank before the semicolon is required: "24x24 ; note" becomes "24x24", while a
        // semicolon directly after a character stays in the value.
        if (comment >= 0) value = value.left(comment).trimmed();
        // The reference stays valid through the key handling, since images grows only at a header
        // line.
        ImageSpec& spec = images.back();
        QString why;
        if (key == "format") {
            spec.format = FormatFromText(value);
            if (spec.format == ImageFormat::None) return fail(lineNo, "unknown format " + value);
        } else if (key == "cell") {
            // Allows 1 to 9999 without leading zeros, so both numbers convert and the cell is
            // never empty.
            static const QRegularExpression size("^([1-9][0-9]{0,3})x([1-9][0-9]{0,3})$");
            const auto m = size.match(value);
            if (!m.hasMatch()) return fail(lineNo, "bad cell size " + value);
            spec.cell = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        } else if (key == "frames") {
            // Not compared with the number of frame lines here, since one source may fill several
            // cells.
            if (!ParsePositive(value, spec.frames)) return fail(lineNo, "bad frame count " + value);
        } else if (key == "frame") {
            FrameRef frame;
            if (!ParseFrame(value, frame, why)) return fail(lineNo, why);
            spec.sources.push_back(frame);
        } else if (key == "background" || key == "mask" || key == "matte") {
            // The three colour keys share this path; only the field that takes the result differs.
            auto colour = ResolveColour(value, skinPath, why);
            if (!colour) return fail(lineNo, why);
            (key == "background" ? spec.background : key == "mask" ? spec.mask : spec.matte) = colour;
        } else if (key == "delay") {
            if (!ParsePositive(value, spec.delayCs)) return fail(lineNo, "bad delay " + value);
        } else if (key == "loop") {
            bool ok = false;
            // Zero is allowed here, unlike for delay and frames.
            spec.loopCount = value.toInt(&ok);
            if (!ok || spec.loopCount < 0) return fail(lineNo, "bad loop count " + value);
        } else {
            return fail(lineNo, "unknown key " + key);
        }
    }
    // No header follows the last block, so it is checked here.
    return finishBlock();
}

}  // namespace kylstyle
