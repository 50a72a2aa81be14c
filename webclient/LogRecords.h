#pragma once
// Log records of the six categories, the list one GET_LOGS reply produces, and the parsers
// of the reply, its records and the two text formats found inside records (14-digit time,
// playback text). Pure functions: no locks, no hooks, nothing thrown.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// The 16-byte calendar time of binary records: every field 16-bit, day of week and
// milliseconds always 0 here.
struct KYLSYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};
static_assert(sizeof(KYLSYSTEMTIME) == 16);

// Texts are UTF-8 (invalid sequences replaced by U+FFFD, cut at an embedded NUL).
struct KYLACCESSLOG {
    int32_t log_id = -1;
    int32_t log_msg_id = -1;
    int32_t is_alarm_msg = 0;
    int32_t log_controller_id = -1, log_door_id = -1;
    std::string access_date, log_utc_value;
    int32_t c_id = -1, c_as200 = -1, ch_id = -1, code_value = -1;
    std::string log_msg, log_door, log_direction, log_area, log_time, log_utc;
    std::string log_snapshot1, log_snapshot2, log_playback1, log_playback2;
    std::string c_no, c_code, c_type, c_status, c_vc_status, c_activation, c_deactivation;
    int32_t c_auto_inactive = 0;
    std::string c_privilege, c_access_group, c_support;
    // Read from an integer key; held as its decimal text ("-1" when absent).
    std::string c_disable_lock_card = "-1";
    std::string c_def01, c_def02, c_def03, c_def04, c_def05, c_def06;
    std::string ch_name, ch_first_name, ch_middle_name, ch_last_name, ch_idcard_no, ch_gender, ch_birthday,
        ch_photo;
    std::string h_address, h_zip, h_phone, h_fax, h_mobile, h_web, h_email, h_notes;
    std::string b_company, b_hire, b_separation, b_employee_id, b_job_title, b_division, b_department,
        b_office, b_address, b_zip, b_phone, b_phone_ext, b_fax, b_web, b_email, b_notes;
    std::string u_def01, u_def02, u_def03, u_def04, u_def05, u_def06, u_def07, u_def08, u_def09, u_def10;
};

struct KYLALARMLOG {
    int32_t log_id = -1;
    int32_t log_msg_id = -1;
    int32_t is_alarm_msg = 0;
    int32_t log_controller_id = -1, log_door_id = -1;
    std::string log_utc_start_value, log_utc_end_value, log_msg, log_door, log_time_start, log_time_end,
        log_utc_start, log_utc_end, log_duration;
    std::string log_snapshot1, log_snapshot2, log_playback1, log_playback2;
};

struct KYLEVENTLOG {
    int32_t log_id = -1;
    int32_t log_msg_id = -1, log_msg_content = -1;
    int32_t is_alarm_msg = 0;
    int32_t log_controller_id = -1, log_door_id = -1;
    std::string log_utc_value;
    int32_t ch_id = -1, code_value = -1, c_id = -1;
    std::string c_cardcode, c_code, log_msg, log_door, log_operator, ch_name, c_no, log_time, log_utc;
    std::string log_snapshot1, log_snapshot2, log_playback1, log_playback2;
};

struct KYLLPRLOG {
    int32_t log_id = -1;
    int32_t log_id_in = -1, log_msg_id = -1;
    int32_t is_alarm_msg = 0;
    int32_t log_lpr_id = -1, log_lane_id = -1, log_parking_id = -1;
    std::string access_date, log_utc_value;
    int32_t log_recog_cam = -1;
    // Plate rectangle in thousandths of the snapshot's width and height.
    int32_t log_plate_bottom = -1, log_plate_left = -1, log_plate_right = -1, log_plate_top = -1,
            log_pos_x = -1, log_pos_y = -1;
    std::string v_platenointcode;
    int32_t ch_id = -1, log_hotlist_id = -1;
    std::string log_msg, log_lane, log_direction, log_area, log_parking, log_time, log_utc;
    int32_t log_staytime_value = 0;
    std::string log_plateno_recog, log_plateno_old, log_card_no, v_card_no, v_plateno, v_photo, v_brand,
        v_model, v_color, v_type, v_status;
    int32_t v_auto_inactive = 0;
    std::string v_ticket, v_access_group, v_activation, v_deactivation, v_def01, v_def02, v_def03, v_def04,
        v_def05, v_def06, log_operator;
    // The server spells ch_idcard_id and h_note differently from the access log.
    std::string ch_name, ch_first_name, ch_middle_name, ch_last_name, ch_idcard_id, ch_birthday, ch_gender,
        ch_photo;
    std::string h_address, h_zip, h_phone, h_fax, h_mobile, h_web, h_email, h_note;
    std::string b_company, b_hire, b_separation, b_employee_id, b_job_title, b_division, b_department,
        b_office, b_address, b_zip, b_phone, b_phone_ext, b_fax, b_web, b_email, b_notes;
    std::string u_def01, u_def02, u_def03, u_def04, u_def05, u_def06, u_def07, u_def08, u_def09, u_def10;
    std::string log_snapshot1, log_snapshot2, log_snapshot3, log_snapshot4, log_snapshot5, log_snapshot6,
        log_snapshot7;
    std::string log_playback1, log_playback2, log_playback3, log_playback4, log_playback5, log_playback6,
        log_playback7;
    std::string log_hotlist, log_hotlist_memo;
};

struct KYLSYSTEMLOG {
    int32_t log_id = -1;
    int32_t log_msg_id = -1;
    std::string log_utc_value, log_msg, log_device, log_operator, log_time, log_utc;
};

struct KYLIOBOXLOG {
    int32_t log_id = -1;
    int32_t log_msg_id = -1;
    int32_t log_iobox_id = -1, log_io_id = -1, log_io_type = -1, log_tri_src_type_id = -1,
            log_tri_msg_id = -1, log_tri_gate_id = -1, log_tri_device_id = -1;
    std::string access_date, log_utc_value, log_msg, log_io, log_tri_src_type, log_tri_msg, log_tri_gate,
        log_tri_data, log_time, log_utc;
    std::string log_snapshot1, log_snapshot2, log_playback1, log_playback2;
};

// The new logs of one reply, each list in reply order.
// Wall-clock microseconds of one log reply's way through the log client, for latency
// measurements: a stamp costs a clock read, so they are always taken.
struct KYLLOGTRACE {
    int64_t receivedUs = 0;   // the reply's body was complete
    int64_t parsedUs = 0;     // the records were parsed and de-duplicated
    int64_t queuedUs = 0;     // the list was queued for delivery
    int64_t deliveredUs = 0;  // the delivery thread handed the list to the receiver
};

struct KYLLOGLIST {
    KYLLOGTRACE trace;
    std::vector<KYLACCESSLOG> access;
    std::vector<KYLALARMLOG> alarm;
    std::vector<KYLEVENTLOG> event;
    std::vector<KYLLPRLOG> lpr;
    std::vector<KYLSYSTEMLOG> system;
    std::vector<KYLIOBOXLOG> iobox;

    bool empty() const {
        return access.empty() && alarm.empty() && event.empty() && lpr.empty() && system.empty() &&
               iobox.empty();
    }
};

// Result of a playback text. Cleared: times zero, both ids -1.
struct KYLPLAYBACKINFO {
    KYLSYSTEMTIME startTime;
    KYLSYSTEMTIME endTime;
    KYLSYSTEMTIME utcTime;
    int32_t dvrId = -1;
    int32_t camId = -1;
};

// Index of each category in the last-identifier array the host session keeps.
enum KYLLOGCATEGORY : int {
    KYLLOG_CAT_ACCESS = 0,
    KYLLOG_CAT_ALARM = 1,
    KYLLOG_CAT_EVENT = 2,
    KYLLOG_CAT_LPR = 3,
    KYLLOG_CAT_SYSTEM = 4,
    KYLLOG_CAT_IOBOX = 5,
    KYLLOG_CAT_COUNT = 6
};

// One record parser per category: true when the element is an object with a valid log_id.
bool ParseAccessLog(const Json::Value& v, KYLACCESSLOG& out);
bool ParseAlarmLog(const Json::Value& v, KYLALARMLOG& out);
bool ParseEventLog(const Json::Value& v, KYLEVENTLOG& out);
bool ParseLprLog(const Json::Value& v, KYLLPRLOG& out);
bool ParseSystemLog(const Json::Value& v, KYLSYSTEMLOG& out);
bool ParseIoBoxLog(const Json::Value& v, KYLIOBOXLOG& out);

// "YYYYMMDDhhmmss" into a calendar time; false for an impossible date or time.
bool ParseLogTime(std::string_view text, KYLSYSTEMTIME& out);
// "StartTime=...&EndTime=...&UTC=...&DvrID=n&DvrCamID=n"; a rejected text leaves out cleared.
bool ParsePlaybackInfo(std::string_view text, KYLPLAYBACKINFO& out);

enum class KYLLOGREPLY {
    none,
    notJson,  // not a JSON object: drop the reply, no hook
    failed,   // success 0: OnError(errcode, null, 10)
    noData,   // has_data 0: OnKylMgrWebClient_Command(10, null); identifiers untouched
    logs      // OnKylMgrWebClient_Command(10, &list) after writing the identifiers back
};

// Parses one GET_LOGS reply against the session's six last identifiers (in/out, indexed by
// KYLLOGCATEGORY; changed only when the result is logs). list is cleared first; errcode
// receives the server's code (1 when absent). The caller copies the identifiers under its
// host-pointer lock before the call and writes them back under that lock afterwards, only
// when the result is logs and it is still attached.
KYLLOGREPLY ParseLogReply(std::string_view text, std::span<int32_t, KYLLOG_CAT_COUNT> lastIds,
                          KYLLOGLIST& list, int& errcode);
