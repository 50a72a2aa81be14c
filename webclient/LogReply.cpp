// One GET_LOGS reply: envelope, six category arrays, de-duplication against the last
// identifiers.
#include "webclient/LogRecords.h"

#include <climits>
#include <memory>

#include <json/reader.h>

namespace {

// Replies are three levels deep; a hostile document nested thousands deep must not exhaust
// the polling thread's stack.
constexpr int kJsonStackLimit = 64;

// Envelope integers: a JSON number without fraction within the signed 32-bit range.
int32_t EnvelopeInt(const Json::Value& root, const char* key, int32_t fallback) {
    const Json::Value* v = root.find(key, key + std::char_traits<char>::length(key));
    if (!v) return fallback;
    if (v->type() == Json::intValue) {
        Json::Int64 n = v->asInt64();
        if (n >= INT32_MIN && n <= INT32_MAX) return static_cast<int32_t>(n);
    } else if (v->type() == Json::uintValue) {
        Json::UInt64 n = v->asUInt64();
        if (n <= static_cast<Json::UInt64>(INT32_MAX)) return static_cast<int32_t>(n);
    }
    return fallback;
}

template <class R>
void ParseCategory(const Json::Value& root, const char* key, bool (*parse)(const Json::Value&, R&),
                   bool dedup, int32_t lastSeen, int32_t& lastId, std::vector<R>& out) {
    const Json::Value* arr = root.find(key, key + std::char_traits<char>::length(key));
    if (!arr || arr->type() != Json::arrayValue) return;
    out.reserve(arr->size());
    R rec;
    for (Json::ArrayIndex i = 0; i < arr->size(); ++i) {
        if (!parse((*arr)[i], rec)) continue;
        // Compared with the identifier sent in the request, not the running one, so a
        // reply in descending order keeps all its records.
        if (dedup && rec.log_id == lastSeen) continue;
        lastId = rec.log_id;
        out.push_back(std::move(rec));
    }
}

bool ParseJson(std::string_view text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = kJsonStackLimit;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
    } catch (const std::exception&) {
        // The reader throws when the stack limit is exceeded.
        return false;
    }
}

}  // namespace

KYLLOGREPLY ParseLogReply(std::string_view text, std::span<int32_t, KYLLOG_CAT_COUNT> lastIds,
                          KYLLOGLIST& list, int& errcode) {
    list = KYLLOGLIST{};
    errcode = 1;
    try {
        Json::Value root;
        if (!ParseJson(text, root)) return KYLLOGREPLY::notJson;
        // A top level that is not an object carries no envelope: treated as a refusal, so
        // the log client reconnects instead of stopping its polling.
        if (root.type() != Json::objectValue) return KYLLOGREPLY::failed;
        errcode = EnvelopeInt(root, "errcode", 1);
        if (EnvelopeInt(root, "success", 0) == 0) return KYLLOGREPLY::failed;
        if (EnvelopeInt(root, "has_data", 0) == 0) return KYLLOGREPLY::noData;

        int32_t ids[KYLLOG_CAT_COUNT];
        for (int c = 0; c < KYLLOG_CAT_COUNT; ++c) ids[c] = lastIds[c];
        ParseCategory(root, "access_log", ParseAccessLog, true, lastIds[KYLLOG_CAT_ACCESS],
                      ids[KYLLOG_CAT_ACCESS], list.access);
        // Alarm logs are never dropped as repeats: an alarm identifier that comes again
        // is delivered again.
        ParseCategory(root, "alarm_log", ParseAlarmLog, false, lastIds[KYLLOG_CAT_ALARM],
                      ids[KYLLOG_CAT_ALARM], list.alarm);
        ParseCategory(root, "event_log", ParseEventLog, true, lastIds[KYLLOG_CAT_EVENT],
                      ids[KYLLOG_CAT_EVENT], list.event);
        ParseCategory(root, "lpr_log", ParseLprLog, true, lastIds[KYLLOG_CAT_LPR], ids[KYLLOG_CAT_LPR],
                      list.lpr);
        ParseCategory(root, "system_log", ParseSystemLog, true, lastIds[KYLLOG_CAT_SYSTEM],
                      ids[KYLLOG_CAT_SYSTEM], list.system);
        ParseCategory(root, "iobox_log", ParseIoBoxLog, true, lastIds[KYLLOG_CAT_IOBOX],
                      ids[KYLLOG_CAT_IOBOX], list.iobox);
        for (int c = 0; c < KYLLOG_CAT_COUNT; ++c) lastIds[c] = ids[c];
        return KYLLOGREPLY::logs;
    } catch (const std::exception&) {
        // Nothing above should throw (types are checked first); an allocation failure
        // still must not leave the polling thread.
        list = KYLLOGLIST{};
        errcode = 1;
        return KYLLOGREPLY::notJson;
    }
}
