#pragma once
// What the alarm management widgets say, built from the operator's language patterns:
// durations ("1 h 20 min"), when a shelving ends ("until 14:00 (in 23 min)"), the report's
// figures, and whether an instruction text is Markdown. Plain C++ (local time through the C
// library, so TZ holds), tested without a window.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "alarms/AlarmKind.h"

namespace rlmod {

// Each pattern takes its values at its "%d" and "%s" marks, in order.
struct DURATIONWORDS {
    std::string seconds = "%d s";
    std::string minutes = "%d min";
    std::string hours = "%d h";
    std::string hoursMinutes = "%d h %d min";
    std::string days = "%d d";
    std::string daysHours = "%d d %d h";
};

struct SHELVEWORDS {
    std::string until = "until %s (in %s)";
    // The end has come and the caller has not yet brought the alarm back.
    std::string untilEnding = "until %s (ending)";
};

struct PRIORITYWORDS {
    std::string critical = "Critical";
    std::string high = "High";
    std::string medium = "Medium";
    std::string low = "Low";
};

struct REPORTWORDS {
    std::string period = "%s to %s";
    std::string per10Min = "mean %s, peak %s at %s";
    std::string per10MinNone = "no alarms";
    std::string flood = "%s in flood (%s ten-minute periods)";
    std::string noFlood = "never in flood";
    std::string ack = "median %s, 90th percentile %s (%s acknowledged)";
    std::string noAck = "none acknowledged";
    std::string since = "%s (%s)";
};

// pattern with each "%s" or "%d" replaced by the next value; marks past the values stay.
std::string FillValues(const std::string& pattern, const std::vector<std::string>& values);

// A length of time in the two largest units that matter: "45 s", "23 min", "8 h", "1 h 20 min",
// "2 d 3 h". roundUp counts a started second and a started minute as whole (a time left: the
// operator who shelved for 15 min reads 15, not 14); otherwise they are cut. Below zero: none.
std::string DurationText(int64_t ms, const DURATIONWORDS& words, bool roundUp = false);

// The local time of day "14:00" when atMs falls on nowMs's local day, else "2027-01-04 06:00".
std::string ClockText(int64_t atMs, int64_t nowMs);
// The whole local date and time "2027-01-03 14:05".
std::string DateTimeText(int64_t ms);
// "01-03": a day's label under the report's bars.
std::string DayLabel(int64_t localMidnightMs);

// "until 14:00 (in 23 min)", or its ending form once untilMs has come.
std::string UntilText(int64_t untilMs, int64_t nowMs, const SHELVEWORDS& shelve,
                      const DURATIONWORDS& durations);

std::string PriorityText(kylalarm::AlarmPriority priority, const PRIORITYWORDS& words);

// The report's lines.
std::string Per10MinText(double mean, int64_t peak, int64_t peakAtMs, const REPORTWORDS& words);
std::string FloodText(int64_t floodMs, int64_t floodPeriods, const REPORTWORDS& words,
                      const DURATIONWORDS& durations);
// medianMs < 0: nothing was acknowledged.
std::string AckText(int64_t count, int64_t medianMs, int64_t p90Ms, const REPORTWORDS& words,
                    const DURATIONWORDS& durations);

// Every local day from fromMs's to the one before toMs (at most 400), each with its count from
// perDay (keyed by any time of the day): a chart of 30 days shows its quiet days too.
std::vector<std::pair<int64_t, int64_t>> DaySeries(const std::vector<std::pair<int64_t, int64_t>>& perDay,
                                                   int64_t fromMs, int64_t toMs);

// True when the text uses Markdown's marks (a heading, a list, a quote, a fence, a table, a
// link, emphasis or code); a site that writes plain text gets its lines as it wrote them.
bool LooksLikeMarkdown(const std::string& text);

}  // namespace rlmod
