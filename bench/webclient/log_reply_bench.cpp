// Parse and de-duplicate one GET_LOGS reply of about 40 KB: 22 access logs with every field
// filled, as a busy door produces them.

#include <array>
#include <string>

#include <benchmark/benchmark.h>

#include "webclient/LogRecords.h"

namespace {

// Keys whose values MakeReply writes in quotes. A key belongs here or in kAccessIntKeys according
// to the JSON type its value is sent with.
const char* const kAccessTextKeys[] = {
    "access_date",    "log_utc_value", "log_msg",        "log_door",      "log_direction", "log_area",
    "log_time",       "log_utc",       "log_snapshot1",  "log_snapshot2", "log_playback1", "log_playback2",
    "c_no",           "c_code",        "c_type",         "c_status",      "c_vc_status",   "c_activation",
    "c_deactivation", "c_privilege",   "c_access_group", "c_support",     "c_def01",       "c_def02",
    "c_def03",        "c_def04",       "c_def05",        "c_def06",       "ch_name",       "ch_first_name",
    "ch_middle_name", "ch_last_name",  "ch_idcard_no",   "ch_gender",     "ch_birthday",   "ch_photo",
    "h_address",      "h_zip",         "h_phone",        "h_fax",         "h_mobile",      "h_web",
    "h_email",        "h_notes",       "b_company",      "b_hire",        "b_separation",  "b_employee_id",
    "b_job_title",    "b_division",    "b_department",   "b_office",      "b_address",     "b_zip",
    "b_phone",        "b_phone_ext",   "b_fax",          "b_web",         "b_email",       "b_notes",
    "u_def01",        "u_def02",       "u_def03",        "u_def04",       "u_def05",       "u_def06",
    "u_def07",        "u_def08",       "u_def09",        "u_def10"};
// Keys written as bare numbers. Each takes the record's index, so record 0 carries 0 in all of
// them and record 21 carries 21.
const char* const kAccessIntKeys[] = {
    "log_msg_id", "is_alarm_msg", "log_controller_id", "log_door_id",     "c_id",
    "c_as200",    "ch_id",        "code_value",        "c_auto_inactive", "c_disable_lock_card"};

// Builds the reply text by hand. Record i gets log_id 1000 + i, so 22 records run from 1000 to
// 1021 without a repeat, and the first one matches the identifier the benchmark passes in as
// already seen.
std::string MakeReply(int records) {
    std::string s = R"({"success":1,"errcode":0,"has_data":1,"access_log":[)";
    for (int i = 0; i < records; ++i) {
        // The comma goes before every record but the first, which keeps the array valid JSON for
        // any count, including 0.
        if (i) s += ',';
        s += "{\"log_id\":" + std::to_string(1000 + i);
        for (const char* k : kAccessIntKeys) s += std::string(",\"") + k + "\":" + std::to_string(i);
        for (const char* k : kAccessTextKeys) {
            s += std::string(",\"") + k + "\":\"";
            // The conversion to std::string makes this compare text; == on two const char pointers
            // would compare addresses.
            if (std::string(k) == "log_playback1")
                s += "StartTime=20240229103000&EndTime=20240229103100&UTC=20240229023000&DvrID=3&DvrCamID=1";
            else
                s += std::string("Zo\u00eb ") + std::to_string(i);
            s += '"';
        }
        s += '}';
    }
    return s + "]}";
}

void BM_LogReply_22Access(benchmark::State& state) {
    const std::string reply = MakeReply(22);
    KYLLOGLIST list;
    int err = 0;
    for (auto _ : state) {
        // The first record repeats the last identifier sent, so one is dropped each time.
        std::array<int32_t, KYLLOG_CAT_COUNT> ids = {1000, -1, -1, -1, -1, -1};
        // 22 records less the one repeated identifier leave 21. The check keeps a parse that fails
        // or drops the wrong number from being timed as a good one.
        if (ParseLogReply(reply, ids, list, err) != KYLLOGREPLY::logs || list.access.size() != 21)
            state.SkipWithError("unexpected parse result");
        // Marks the result as used, so the optimizer cannot discard the work that produced it.
        benchmark::DoNotOptimize(list.access.data());
    }
    // The total over all iterations, from which the library derives bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

}  // namespace

BENCHMARK(BM_LogReply_22Access)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
