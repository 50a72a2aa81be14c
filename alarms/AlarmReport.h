#pragma once
// The alarm figures of a period (the last shift, the last 30 days) from the aggregates the
// store keeps, and their text and JSON forms.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "alarms/AlarmSettings.h"

namespace kylalarm {

// The acknowledgement delay histogram: finer steps for short delays, the last bucket open.
inline constexpr int kAckBuckets = 48;
int AckBucketOf(int64_t delayMs);
int64_t AckBucketUpperMs(int bucket);  // the open last bucket reads as 24 h

struct REPORTDATA {
    int64_t fromMs = 0, toMs = 0;
    // bucket start (UTC ms, multiple of 600000) -> alarms raised; empty buckets left out
    std::vector<std::pair<int64_t, int64_t>> per10Min;
    struct SOURCE {
        std::string sourceKey, sourceName, server;
        int64_t count = 0;
    };
    std::vector<SOURCE> sources;                      // alarms raised per source in the period
    std::array<int64_t, kAckBuckets> ackHistogram{};  // acknowledgements in the period by delay
    struct STANDING {
        std::string server, place, message;
        int64_t sinceMs = 0;
    };
    std::vector<STANDING> standing;  // active now, raised more than StandingHours ago
    struct SHELVING {
        std::string user;
        int64_t count = 0;
        int64_t totalMs = 0;
    };
    std::vector<SHELVING> shelving;  // shelvings in the period by operator
};

struct ALARMREPORT {
    int64_t fromMs = 0, toMs = 0, total = 0;
    std::vector<std::pair<int64_t, int64_t>> perDay;  // local midnight -> alarms, every day of the period
    double per10MinMean = 0;
    int64_t per10MinPeak = 0;
    int64_t peakAtMs = 0;
    int64_t floodMs = 0;
    int64_t floodPeriods = 0;                  // 10-minute periods with more than FloodCount
    std::vector<REPORTDATA::SOURCE> noisiest;  // top ten
    std::vector<REPORTDATA::STANDING> standing;
    int64_t ackCount = 0, ackMedianMs = -1, ackP90Ms = -1;  // -1: none acknowledged
    std::vector<REPORTDATA::SHELVING> shelving;
};

ALARMREPORT ComputeReport(const ALARMSETTINGS& settings, const REPORTDATA& data);
std::string ReportText(const ALARMREPORT& shift, const ALARMREPORT& days30);  // plain text, English
std::string ReportJson(const ALARMREPORT& shift, const ALARMREPORT& days30);

}  // namespace kylalarm
