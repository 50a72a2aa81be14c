// The registry's text: what each host's figures say, hosts with hostile names still giving
// a text promtool accepts, hosts that ended leaving it, and the window thread's slices.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "metrics/MetricsRegistry.h"
#include "metrics/SliceRecorder.h"
#include "tests/support/MetricsScrape.h"

namespace {

using namespace metricstest;

// Checks the registry's rendered text and the recorder behind the window thread's figure. A test
// takes a host handle from the registry, labels it, records exchanges and logs on it, then looks
// for whole sample lines in what Render returns. The handles are shared pointers, and dropping one
// takes the host out of the next text. Figures for the whole process, such as alarms and slices,
// appear once they have been set or ticked.
const char* const kGuidA = "6FA459EA-EE8A-3CA4-894E-DB77E1603550";
const char* const kGuidB = "6FA459EA-EE8A-3CA4-894E-DB77E1603551";

// The line feed is part of the search, so "kylmgr_hosts 2" does not match "kylmgr_hosts 20".
bool Has(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

TEST(MetricsRegistryTest, RendersEachHostsFigures) {
    CMetricsRegistry registry;
    std::shared_ptr<CHostMetrics> a = registry.AddHost();
    a->SetLabels("Gate \"North\"\\1\nx", kGuidA);
    a->SetConnState(HOSTCONNSTATE::loggedIn);
    a->RecordExchange(EXCHANGECLASS::request, EXCHANGEFAILURE::none, 0.004);
    // 15.2 s lies between the bounds 15 and 30, hence the 0 and the 1 expected of those two
    // buckets below.
    a->RecordExchange(EXCHANGECLASS::poll, EXCHANGEFAILURE::timeout, 15.2);
    a->RecordExchange(EXCHANGECLASS::image, EXCHANGEFAILURE::httpStatus, 0.02);
    // The counts go by category: the first, 3, is expected as access and the fourth, 2, as lpr.
    a->RecordLogs({3, 1, 0, 2, 0, 0}, 0.003);
    a->PhotoBacklog() += 2;
    std::shared_ptr<CHostMetrics> b = registry.AddHost();
    b->SetLabels("Yard", kGuidB);                                  // never answered
    std::shared_ptr<CHostMetrics> unstarted = registry.AddHost();  // no labels: not shown

    const std::string text = registry.Render();
    // The labels as they must appear in the text: quote, backslash and line feed of the name are
    // each escaped.
    const std::string la = "host=\"Gate \\\"North\\\"\\\\1\\nx\",host_guid=\"" + std::string(kGuidA) + "\"";
    const std::string lb = "host=\"Yard\",host_guid=\"" + std::string(kGuidB) + "\"";
    EXPECT_TRUE(Has(text, "kylmgr_hosts 2")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_host_connection_state{" + la + ",state=\"logged_in\"} 1")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_host_connection_state{" + la + ",state=\"connecting\"} 0")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_host_connection_state{" + lb + ",state=\"logged_in\"} 0")) << text;
    // Failed exchanges count too: one good, one timed out, one with a bad HTTP status.
    EXPECT_TRUE(Has(text, "kylmgr_exchanges_total{" + la + "} 3")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_exchange_failures_total{" + la + ",kind=\"timeout\"} 1")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_exchange_failures_total{" + la + ",kind=\"http_status\"} 1")) << text;
    // A kind that has not occurred is still served, as zero.
    EXPECT_TRUE(Has(text, "kylmgr_exchange_failures_total{" + la + ",kind=\"parse\"} 0")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_logs_delivered_total{" + la + ",category=\"access\"} 3")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_logs_delivered_total{" + la + ",category=\"lpr\"} 2")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_photo_backlog{" + la + "} 2")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_plate_backlog{" + la + "} 0")) << text;
    // This host has had no good exchange, so its age is infinite and not zero, which would read as
    // just answered.
    EXPECT_TRUE(Has(text, "kylmgr_host_last_good_exchange_age_seconds{" + lb + "} +Inf")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_exchange_duration_seconds_bucket{exchange=\"poll\",le=\"15\"} 0")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_exchange_duration_seconds_bucket{exchange=\"poll\",le=\"30\"} 1")) << text;
    // The duration histograms carry no host label; they are kept by kind of exchange.
    EXPECT_TRUE(Has(text, "kylmgr_exchange_duration_seconds_count{exchange=\"request\"} 1")) << text;
    EXPECT_TRUE(Has(text, "kylmgr_log_delivery_seconds_count 1")) << text;
    EXPECT_NE(text.find("process_resident_memory_bytes "), std::string::npos);
    // Not known in this process: not served rather than served as zero.
    EXPECT_EQ(text.find("kylmgr_unacknowledged_alarms"), std::string::npos);
    EXPECT_EQ(text.find("kylmgr_window_thread_longest_slice_seconds"), std::string::npos);

    const double age = SumSamples(text, "kylmgr_host_last_good_exchange_age_seconds{" + la + "}");
    EXPECT_GE(age, 0);
    // The bound is wide because the age runs on real time between the recording and the rendering.
    EXPECT_LT(age, 60);

    registry.SetUnacknowledgedAlarms(4);
    registry.AddUnacknowledgedAlarms(1);
    registry.WindowSlices().Tick(1000);
    // The second tick closes a first gap of 1000 microseconds.
    registry.WindowSlices().Tick(2000);
    const std::string more = registry.Render();
    EXPECT_TRUE(Has(more, "kylmgr_unacknowledged_alarms{priority=\"all\"} 5")) << more;
    EXPECT_NE(more.find("kylmgr_window_thread_longest_slice_seconds "), std::string::npos);

    // A session that ends takes its figures with it.
    b.reset();
    EXPECT_EQ(registry.Render().find("Yard"), std::string::npos);
    // The two left are a and the unlabelled host, which is counted here although the text does not
    // show it.
    EXPECT_EQ(registry.HostCount(), 2u);
}

TEST(MetricsRegistryTest, PromtoolAcceptsHostileHostNames) {
    if (!HavePromtool()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    CMetricsRegistry registry;
    const char* const names[] = {
        "Site \"0\"", "back\\slash", "two\nlines", "bad \xFF\xFE bytes", "", "\xE5\x8C\x97\xE9\x97\xA8",
        "tab\there",  "{brace}=,"};
    std::vector<std::shared_ptr<CHostMetrics>> hosts;
    for (size_t i = 0; i < std::size(names); ++i) {
        hosts.push_back(registry.AddHost());
        // The number keeps the label sets distinct, even for the empty name.
        hosts.back()->SetLabels(names[i], "GUID-" + std::to_string(i));
        hosts.back()->RecordExchange(EXCHANGECLASS::poll, EXCHANGEFAILURE::none,
                                     0.5 * static_cast<double>(i));
    }
    // The alarms and the slices are left out of the text until they are set, so both are set here
    // to put them before promtool as well.
    registry.SetUnacknowledgedAlarms(0);
    registry.WindowSlices().Tick(0);
    const std::string text = registry.Render();
    std::string report;
    EXPECT_EQ(PromtoolCheck(text, report), 0) << report << "\n" << text;
}

TEST(SliceRecorderTest, LongestGapOfThisAndTheLastMinuteAndTheOpenOne) {
    // Times are in microseconds and passed in by the test, so minutes go by without waiting.
    constexpr int64_t kMinute = 60000000;
    CSliceRecorder r;
    EXPECT_FALSE(r.Active());
    // Without a first tick there is no gap to measure, so the answer is 0 and not the 5 passed in.
    EXPECT_EQ(r.LongestUs(5), 0);
    r.Tick(0);
    r.Tick(10000);
    r.Tick(260000);  // 250 ms busy
    r.Tick(270000);
    EXPECT_EQ(r.LongestUs(270000), 250000);
    // Next minute: last minute's longest still counts.
    r.Tick(kMinute + 10000);  // the gap across the boundary ends in minute 1
    r.Tick(kMinute + 20000);
    // The gap runs from 270000 to 60010000, which is 59740000, and counts for the minute in which
    // it ended.
    EXPECT_EQ(r.LongestUs(kMinute + 20000), kMinute + 10000 - 270000);
    // Still there through minute 2 (it is the last minute's), gone in minute 3.
    for (int64_t t = kMinute + 30000; t <= 2 * kMinute + 10000; t += 10000) r.Tick(t);
    EXPECT_EQ(r.LongestUs(2 * kMinute + 10000), kMinute + 10000 - 270000);
    for (int64_t t = 2 * kMinute + 20000; t <= 3 * kMinute + 20000; t += 10000) r.Tick(t);
    // By now both the current and the last minute hold nothing but ticks 10000 apart. The query
    // below comes 2000000 after the last tick, and that open gap then outweighs them.
    EXPECT_EQ(r.LongestUs(3 * kMinute + 20000), 10000);
    // A thread that stopped ticking shows its open gap while it lasts.
    EXPECT_EQ(r.LongestUs(3 * kMinute + 2020000), 2000000);
}

}  // namespace
