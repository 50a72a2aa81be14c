#include "alarms/AlarmReport.h"

#include <algorithm>
#include <unordered_map>

#include "alarms/LocalTime.h"

namespace kylalarm {

namespace {

constexpr int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute;
constexpr int64_t kPeriodMs = 10 * kMinute;

// Upper bounds: 1 s steps to 10 s, 5 s to 1 min, 30 s to 5 min, 1 min to 10 min, 5 min to
// 30 min, 10 min to 1 h, then 1.5, 2, 2.5, 3, 4, 6 and 8 h; the last bucket holds the rest.
constexpr std::array<int64_t, kAckBuckets> kAckUpperMs = [] {
    std::array<int64_t, kAckBuckets> a{};
    int i = 0;
    for (int s = 1; s <= 10; ++s) a[i++] = s * kSecond;
    for (int s = 15; s <= 60; s += 5) a[i++] = s * kSecond;
    for (int s = 90; s <= 300; s += 30) a[i++] = s * kSecond;
    for (int m = 6; m <= 10; ++m) a[i++] = m * kMinute;
    for (int m = 15; m <= 30; m += 5) a[i++] = m * kMinute;
    for (int m = 40; m <= 60; m += 10) a[i++] = m * kMinute;
    for (int64_t m : {90, 120, 150, 180, 240, 360, 480}) a[i++] = m * kMinute;
    a[i++] = 24 * kHour;
    return i == kAckBuckets ? a : std::array<int64_t, kAckBuckets>{};
}();
static_assert(kAckUpperMs[kAckBuckets - 1] == 24 * kHour, "the bucket table fills every bucket");

// The bucket where the rank-th acknowledgement (1-based) falls.
int64_t BucketAtRank(const std::array<int64_t, kAckBuckets>& histogram, int64_t rank) {
    int64_t seen = 0;
    for (int b = 0; b < kAckBuckets; ++b) {
        seen += std::max<int64_t>(histogram[b], 0);
        if (seen >= rank) return AckBucketUpperMs(b);
    }
    return AckBucketUpperMs(kAckBuckets - 1);
}

// Nearest rank: the smallest value with at least q of the acknowledgements at or below it.
int64_t Rank(int64_t count, int percent) { return std::max<int64_t>(1, (count * percent + 99) / 100); }

}  // namespace

int AckBucketOf(int64_t delayMs) {
    auto it = std::lower_bound(kAckUpperMs.begin(), kAckUpperMs.end() - 1, delayMs);
    return static_cast<int>(it - kAckUpperMs.begin());
}

int64_t AckBucketUpperMs(int bucket) {
    if (bucket < 0) bucket = 0;
    if (bucket >= kAckBuckets) bucket = kAckBuckets - 1;
    return kAckUpperMs[static_cast<size_t>(bucket)];
}

ALARMREPORT ComputeReport(const ALARMSETTINGS& settings, const REPORTDATA& data) {
    ALARMREPORT r;
    r.fromMs = data.fromMs;
    r.toMs = std::max(data.toMs, data.fromMs);

    // Every local day of the period, empty ones too, so a quiet day shows as 0.
    for (int64_t day = LocalTimeOfDayMs(r.fromMs, 0, 0); day < r.toMs;) {
        r.perDay.emplace_back(day, 0);
        int64_t next = LocalTimeOfDayMs(day, 1, 0);
        // A zone whose midnight does not exist on some day still moves on.
        day = next > day ? next : day + 24 * kHour;
    }
    if (r.perDay.empty()) r.perDay.emplace_back(LocalTimeOfDayMs(r.fromMs, 0, 0), 0);

    for (const auto& [startMs, count] : data.per10Min) {
        if (startMs + kPeriodMs <= r.fromMs || startMs >= r.toMs || count <= 0) continue;
        r.total += count;
        if (count > r.per10MinPeak) {
            r.per10MinPeak = count;
            r.peakAtMs = startMs;
        } else if (count == r.per10MinPeak && startMs < r.peakAtMs) {
            r.peakAtMs = startMs;
        }
        if (count > settings.floodCount) ++r.floodPeriods;
        // The day the bucket starts in (buckets before the first midnight go to the first day).
        auto day =
            std::upper_bound(r.perDay.begin(), r.perDay.end(), startMs,
                             [](int64_t ms, const std::pair<int64_t, int64_t>& d) { return ms < d.first; });
        if (day != r.perDay.begin()) --day;
        day->second += count;
    }
    r.floodMs = r.floodPeriods * kPeriodMs;
    const int64_t periods = (r.toMs - r.fromMs + kPeriodMs - 1) / kPeriodMs;
    r.per10MinMean = periods > 0 ? static_cast<double>(r.total) / static_cast<double>(periods) : 0.0;

    // Sources by key, in case the store hands one source in several rows.
    std::unordered_map<std::string, size_t> byKey;
    std::vector<REPORTDATA::SOURCE> sources;
    byKey.reserve(data.sources.size());
    sources.reserve(data.sources.size());
    for (const REPORTDATA::SOURCE& s : data.sources) {
        if (s.count <= 0) continue;
        auto [it, added] = byKey.emplace(s.sourceKey, sources.size());
        if (added)
            sources.push_back(s);
        else
            sources[it->second].count += s.count;
    }
    const auto noisier = [](const REPORTDATA::SOURCE& a, const REPORTDATA::SOURCE& b) {
        if (a.count != b.count) return a.count > b.count;
        if (a.sourceName != b.sourceName) return a.sourceName < b.sourceName;
        return a.sourceKey < b.sourceKey;
    };
    const size_t top = std::min<size_t>(10, sources.size());
    std::partial_sort(sources.begin(), sources.begin() + static_cast<long>(top), sources.end(), noisier);
    sources.resize(top);
    r.noisiest = std::move(sources);

    for (const REPORTDATA::STANDING& s : data.standing)
        if (s.sinceMs < r.toMs - settings.standingMs) r.standing.push_back(s);
    std::stable_sort(
        r.standing.begin(), r.standing.end(),
        [](const REPORTDATA::STANDING& a, const REPORTDATA::STANDING& b) { return a.sinceMs < b.sinceMs; });

    for (int64_t n : data.ackHistogram) r.ackCount += std::max<int64_t>(n, 0);
    if (r.ackCount > 0) {
        r.ackMedianMs = BucketAtRank(data.ackHistogram, Rank(r.ackCount, 50));
        r.ackP90Ms = BucketAtRank(data.ackHistogram, Rank(r.ackCount, 90));
    }

    for (const REPORTDATA::SHELVING& s : data.shelving) {
        auto it = std::find_if(r.shelving.begin(), r.shelving.end(),
                               [&](const REPORTDATA::SHELVING& x) { return x.user == s.user; });
        if (it == r.shelving.end()) {
            r.shelving.push_back(s);
        } else {
            it->count += s.count;
            it->totalMs += s.totalMs;
        }
    }
    std::stable_sort(r.shelving.begin(), r.shelving.end(),
                     [](const REPORTDATA::SHELVING& a, const REPORTDATA::SHELVING& b) {
                         if (a.count != b.count) return a.count > b.count;
                         return a.user < b.user;
                     });
    return r;
}

}  // namespace kylalarm
