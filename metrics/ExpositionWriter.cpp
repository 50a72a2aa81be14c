/*
 * Builds the metrics text by appending to one string, m_text. The caller keeps the order: Family
 * for a name first, then its samples. A sample line is the name and labels from Head, a space, the
 * value and a line feed; Histogram puts its lines together from the same parts. Label values are
 * escaped on the way, while names, label keys and help texts go out unchanged.
 */
#include "metrics/ExpositionWriter.h"

#include <cmath>
#include <cstdio>

#include "platform/TextConv.h"

std::string CExpositionWriter::EscapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            // A valid sequence is copied whole and skipped in one step. A length of 0 replaces
            // just the one byte and tries again at the next, so the loop moves on either way.
            const size_t n = kyl::Utf8SequenceLength(value, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
                ++i;
                continue;
            }
            out.append(value.data() + i, n);
            i += n;
            continue;
        }
        ++i;
    }
    return out;
}

std::string CExpositionWriter::FormatValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buf[40];
    // Whole numbers below 1e15 print in full, so 15.0 gives 15. Everything else keeps nine
    // significant digits: 0.0025 stays 0.0025 and 1e15 becomes 1e+15.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", value);
    else
        std::snprintf(buf, sizeof buf, "%.9g", value);
    return buf;
}

void CExpositionWriter::Family(const char* name, const char* type, const char* help) {
    // The help texts are our own constants: no backslash or line feed to escape.
    m_text += "# HELP ";
    m_text += name;
    m_text += ' ';
    m_text += help;
    m_text += "\n# TYPE ";
    m_text += name;
    m_text += ' ';
    m_text += type;
    m_text += '\n';
}

void CExpositionWriter::Head(const char* name, const LABELS& labels, const char* le) {
    m_text += name;
    if (labels.empty() && !le) return;
    m_text += '{';
    bool first = true;
    for (const auto& [key, value] : labels) {
        if (!first) m_text += ',';
        first = false;
        m_text += key;
        m_text += "=\"";
        m_text += EscapeLabelValue(value);
        m_text += '"';
    }
    if (le) {
        if (!first) m_text += ',';
        m_text += "le=\"";
        m_text += le;
        m_text += '"';
    }
    m_text += '}';
}

void CExpositionWriter::Sample(const char* name, const LABELS& labels, double value) {
    Head(name, labels);
    m_text += ' ';
    m_text += FormatValue(value);
    m_text += '\n';
}

// Integers have their own overloads because a double holds whole numbers exactly only up to 2 to
// the power 53.
void CExpositionWriter::Sample(const char* name, const LABELS& labels, uint64_t value) {
    Head(name, labels);
    m_text += ' ';
    m_text += std::to_string(value);
    m_text += '\n';
}

void CExpositionWriter::Sample(const char* name, const LABELS& labels, int64_t value) {
    Head(name, labels);
    m_text += ' ';
    m_text += std::to_string(value);
    m_text += '\n';
}

void CExpositionWriter::Histogram(const char* name, const LABELS& labels, const CHistogram::SNAPSHOT& s) {
    const std::string base = name;
    const std::string bucket = base + "_bucket";
    for (size_t i = 0; i < s.cumulative.size(); ++i) {
        // A snapshot has one more count than it has bounds, and that last one is labelled +Inf.
        // Bounds 1 and 2.5 give three lines, with le 1, 2.5 and +Inf.
        const std::string le = i < s.bounds.size() ? FormatValue(s.bounds[i]) : std::string("+Inf");
        Head(bucket.c_str(), labels, le.c_str());
        m_text += ' ';
        m_text += std::to_string(s.cumulative[i]);
        m_text += '\n';
    }
    Sample((base + "_sum").c_str(), labels, s.sum);
    Sample((base + "_count").c_str(), labels, s.count);
}
