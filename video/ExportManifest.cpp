/*
 * Builds the text that describes an exported recording, and the file names and UTC times that go
 * with it. ManifestText writes its lines in a fixed order and passes each value through OneLine.
 * ExportFileName cleans its three parts separately with SafeFileNamePart, so the underscores it
 * puts between them stay in place.
 */
#include "video/ExportManifest.h"

#include <time.h>

#include <cstdio>
#include <ctime>

namespace kylvideo {

namespace {

// A manifest line holds one value: a line break in a name cannot start a forged line.
std::string OneLine(const std::string& text) {
    // Each break character becomes one blank, so CR LF leaves two.
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

}  // namespace

std::string ManifestText(const MP4MANIFEST& m) {
    char duration[64];
    // The zero padding matters: 65007 ms must read "65.007 s", not "65.7 s".
    std::snprintf(duration, sizeof duration, "%lld.%03lld s", static_cast<long long>(m.durationMs / 1000),
                  static_cast<long long>(m.durationMs % 1000));
    std::string out;
    auto line = [&out](const char* key, const std::string& value) {
        out += key;
        out += ": ";
        out += OneLine(value);
        out += '\n';
    };
    line("File", m.file);
    line("Server", m.server);
    line("Camera", m.camera);
    line("Log", m.log);
    line("Range", m.range);
    line("Duration", duration);
    line("Frames", std::to_string(m.frames));
    line("Operator", m.operatorGuid);
    line("Exported", m.exportTime);
    line("SHA-256", m.sha256);
    return out;
}

std::string SafeFileNamePart(const std::string& text, size_t maxBytes) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '_' || c == '.';
            std::string piece(1, plain ? char(c) : '_');
            // No run of '_' from a row of blanks or slashes.
            if (piece == "_" && !out.empty() && out.back() == '_') piece.clear();
            // Stops at the first piece that does not fit rather than trying shorter ones after it,
            // so nothing is left out of the middle of a name.
            if (out.size() + piece.size() > maxBytes) break;
            out += piece;
            ++i;
            continue;
        }
        // A whole UTF-8 sequence or nothing: a broken one becomes '_'.
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // The length test comes first, so the loop below cannot read past the end of a sequence
        // that is cut off.
        bool valid = len != 0 && c < 0xF5 && i + len <= text.size();
        for (size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            if (out.empty() || out.back() != '_') {
                if (out.size() + 1 > maxBytes) break;
                out += '_';
            }
            // Only one byte is skipped, so a good character right after a broken lead byte is
            // still found.
            ++i;
            continue;
        }
        if (out.size() + len > maxBytes) break;
        out.append(text, i, len);
        i += len;
    }
    while (!out.empty() && (out.back() == '_' || out.back() == '.')) out.pop_back();
    // No leading dot: a hidden file, or "." and "..".
    while (!out.empty() && (out.front() == '_' || out.front() == '.')) out.erase(out.begin());
    // "..a/ /b__" has become "..a_b_" in the loop and "a_b" after both trims; a text of dots alone
    // ends up empty and gets the fixed name.
    return out.empty() ? std::string("export") : out;
}

std::string ExportFileName(const std::string& server, const std::string& camera,
                           const std::string& timeText) {
    // At most 60 + 1 + 60 + 1 + 32 = 154 bytes, before any extension.
    return SafeFileNamePart(server) + "_" + SafeFileNamePart(camera) + "_" + SafeFileNamePart(timeText, 32);
}

std::string UtcTimeText(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    tm u{};
    // The reentrant call fills the local struct, so threads do not share a result buffer.
    gmtime_r(&t, &u);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &u);
    return buf;
}

}  // namespace kylvideo
