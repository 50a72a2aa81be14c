// The exposition text: label values escaped as the format asks and kept valid UTF-8, sample
// values spelled as the format spells them, and a histogram's buckets cumulative.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "metrics/ExpositionWriter.h"
#include "metrics/Histogram.h"

namespace {

// Checks the exposition writer from its parts up to a whole text. Two tables go through the static
// helpers for label values and numbers, then a histogram is filled, its snapshot is written beside
// a counter, and the complete output is compared. That last comparison is exact, so the order of
// families, labels and buckets counts as well as the figures.
struct EscapeCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(ExpositionWriterTest, EscapesLabelValues) {
    // Some literals are split after a hex escape because the next letter, d, is itself a hex digit
    // and would be read into the escape. Invalid input gives one replacement character (EF BF BD)
    // for each bad byte: the cut sequence E6 9D becomes two, the surrogate's three bytes become
    // three.
    const EscapeCase cases[] = {
        {"plain", "Site 0", "Site 0"},
        {"quote", "Gate \"A\"", "Gate \\\"A\\\""},
        {"backslash", "C:\\doors", "C:\\\\doors"},
        {"line feed", "North\nSouth", "North\\nSouth"},
        {"all three", "\\\"\n", "\\\\\\\"\\n"},
        {"already escaped text is escaped again", "\\n", "\\\\n"},
        {"UTF-8 kept",
         "Tor S\xC3\xBC"
         "d \xE6\x9D\xB1",
         "Tor S\xC3\xBC"
         "d \xE6\x9D\xB1"},
        {"four-byte sequence kept", "\xF0\x9F\x9A\xAA", "\xF0\x9F\x9A\xAA"},
        {"stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"Latin-1 byte",
         "S\xFC"
         "d",
         "S\xEF\xBF\xBD"
         "d"},
        {"sequence cut at the end", "x\xE6\x9D", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(CExpositionWriter::EscapeLabelValue(c.in), c.out) << c.name;
}

TEST(ExpositionWriterTest, FormatsValues) {
    // The expected values are texts, which also lets NaN be checked, since it compares unequal to
    // itself.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {42, "42"},
        {-3, "-3"},
        {0.25, "0.25"},
        {1e-3, "0.001"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
        {1e20, "1e+20"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(CExpositionWriter::FormatValue(value), text) << text;
}

TEST(ExpositionWriterTest, WritesFamiliesSamplesAndCumulativeBuckets) {
    // Two bounds make three buckets, as the writer adds +Inf for what lies above 1.
    CHistogram h({0.1, 1});
    // A value equal to a bound belongs to that bucket: 0.05 and 0.1 fall under 0.1, 0.5 under 1,
    // and 3.0 under +Inf alone.
    for (double v : {0.05, 0.1, 0.5, 3.0}) h.Observe(v);
    // Counted as zero it joins the first bucket, so the cumulative counts are 3, 4 and 5 and the
    // sum stays 0.05 + 0.1 + 0.5 + 3.0 = 3.65.
    h.Observe(-1);  // a clock step counts as zero, never as a negative sum

    CExpositionWriter w;
    w.Family("kyl_requests_total", "counter", "Requests.");
    w.Sample("kyl_requests_total", {{"host", "a\"b"}, {"kind", "x"}}, uint64_t{7});
    w.Family("kyl_latency_seconds", "histogram", "Latency.");
    w.Histogram("kyl_latency_seconds", {{"exchange", "poll"}}, h.Snapshot());
    EXPECT_EQ(w.Text(),
              "# HELP kyl_requests_total Requests.\n"
              "# TYPE kyl_requests_total counter\n"
              "kyl_requests_total{host=\"a\\\"b\",kind=\"x\"} 7\n"
              "# HELP kyl_latency_seconds Latency.\n"
              "# TYPE kyl_latency_seconds histogram\n"
              "kyl_latency_seconds_bucket{exchange=\"poll\",le=\"0.1\"} 3\n"
              "kyl_latency_seconds_bucket{exchange=\"poll\",le=\"1\"} 4\n"
              "kyl_latency_seconds_bucket{exchange=\"poll\",le=\"+Inf\"} 5\n"
              "kyl_latency_seconds_sum{exchange=\"poll\"} 3.65\n"
              "kyl_latency_seconds_count{exchange=\"poll\"} 5\n");
}

}  // namespace
