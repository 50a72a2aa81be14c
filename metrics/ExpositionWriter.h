#pragma once
// Writes the Prometheus text exposition format, version 0.0.4: one HELP and TYPE pair per
// family, then its samples. Label values are escaped (backslash, quote, line feed) and made
// valid UTF-8, so a host name from the host list can never break the scrape.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metrics/Histogram.h"

class CExpositionWriter {
public:
    using LABELS = std::vector<std::pair<const char*, std::string_view>>;

    // type: "counter", "gauge" or "histogram".
    void Family(const char* name, const char* type, const char* help);
    void Sample(const char* name, const LABELS& labels, double value);
    void Sample(const char* name, const LABELS& labels, uint64_t value);
    void Sample(const char* name, const LABELS& labels, int64_t value);
    // The _bucket, _sum and _count samples of one histogram, labels first, then le.
    void Histogram(const char* name, const LABELS& labels, const CHistogram::SNAPSHOT& snapshot);

    const std::string& Text() const { return m_text; }
    std::string Take() { return std::move(m_text); }

    // A label value as it goes between the quotes.
    static std::string EscapeLabelValue(std::string_view value);
    // A sample value: integers without a fraction, +Inf, -Inf and NaN spelled as the format
    // spells them.
    static std::string FormatValue(double value);

private:
    void Head(const char* name, const LABELS& labels, const char* le = nullptr);

    std::string m_text;
};
