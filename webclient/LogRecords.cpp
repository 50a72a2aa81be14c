#include "LogRecords.h"

bool ParseAccessLog(const Json::Value&, KYLACCESSLOG&) { return false; }
bool ParseAlarmLog(const Json::Value&, KYLALARMLOG&) { return false; }
bool ParseEventLog(const Json::Value&, KYLEVENTLOG&) { return false; }
bool ParseLprLog(const Json::Value&, KYLLPRLOG&) { return false; }
bool ParseSystemLog(const Json::Value&, KYLSYSTEMLOG&) { return false; }
bool ParseIoBoxLog(const Json::Value&, KYLIOBOXLOG&) { return false; }
bool ParseLogTime(std::string_view, KYLSYSTEMTIME& out) { out = {}; return false; }
bool ParsePlaybackInfo(std::string_view, KYLPLAYBACKINFO& out) { out = {}; return false; }
KYLLOGREPLY ParseLogReply(std::string_view, std::span<int32_t, KYLLOG_CAT_COUNT>, KYLLOGLIST& list,
                          int& errcode) {
    list = {};
    errcode = 1;
    return KYLLOGREPLY::notJson;
}
