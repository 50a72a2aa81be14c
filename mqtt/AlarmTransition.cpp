#include "mqtt/AlarmTransition.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace kylmqtt {

namespace {

void AppendEscaped(std::string& out, const std::string& text) {
    out += '"';
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\u%04x", c);
                        out += buf;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is copied; anything else (a server's text in another code
        // page, a cut sequence) becomes U+FFFD so the payload stays valid JSON for every consumer.
        size_t len = 0;
        uint32_t cp = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) ok = false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        if (ok) {
            // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
            if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
                (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
                ok = false;
        }
        if (!ok) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 end a line in JavaScript source; escaped, a consumer may embed the text.
        if (cp == 0x2028 || cp == 0x2029) {
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    out += '"';
}

void Key(std::string& out, const char* key) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void Str(std::string& out, const char* key, const std::string& value) {
    Key(out, key);
    AppendEscaped(out, value);
}

void Int(std::string& out, const char* key, int64_t value) {
    Key(out, key);
    out += std::to_string(value);
}

void IdOrNull(std::string& out, const char* key, int64_t value) {
    Key(out, key);
    out += value == -1 ? std::string("null") : std::to_string(value);
}

void Bool(std::string& out, const char* key, bool value) {
    Key(out, key);
    out += value ? "true" : "false";
}

}  // namespace

std::string AlarmIdOf(const std::string& hostGuid, int32_t category, int32_t logId) {
    std::string id;
    id.reserve(hostGuid.size() + 24);
    for (char c : hostGuid) {
        if (c == '{' || c == '}') continue;
        const auto u = static_cast<unsigned char>(c);
        // Only letters, digits and '-' reach a topic level: '/', '+', '#' and NUL would change
        // which topics a subscriber's filter matches.
        if (std::isalnum(u) || c == '-')
            id += static_cast<char>(std::tolower(u));
        else
            id += '_';
    }
    id += '-';
    id += std::to_string(category);
    id += '-';
    id += std::to_string(logId);
    return id;
}

const char* TransitionName(TransitionKind kind) {
    switch (kind) {
        case TransitionKind::raised: return "raised";
        case TransitionKind::acknowledged: return "acknowledged";
        case TransitionKind::returnedToNormal: return "returnedToNormal";
        case TransitionKind::shelved: return "shelved";
        case TransitionKind::unshelved: return "unshelved";
        case TransitionKind::escalated: return "escalated";
    }
    return "raised";
}

const char* StateName(const ALARMTRANSITION& t) {
    if (t.shelved) return "shelved";
    if (t.active) return t.acknowledged ? "active-acknowledged" : "active-unacknowledged";
    return t.acknowledged ? "normal" : "returned-unacknowledged";
}

std::string IsoUtcMs(int64_t ms) {
    int64_t secs = ms / 1000;
    int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    const time_t tt = static_cast<time_t>(secs);
    struct tm tmv {};
    gmtime_r(&tt, &tmv);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<int>(rest));
    return buf;
}

std::string TransitionJson(const ALARMTRANSITION& t, int64_t seq) {
    std::string out = "{";
    out.reserve(384 + t.message.size());
    Int(out, "seq", seq);
    Str(out, "transition", TransitionName(t.kind));
    Str(out, "id", t.alarmId);
    Str(out, "host", t.hostGuid);
    Str(out, "server", t.server);
    IdOrNull(out, "category", t.category);
    IdOrNull(out, "log_id", t.logId);
    IdOrNull(out, "controller_id", t.controllerId);
    IdOrNull(out, "door_id", t.doorId);
    Str(out, "place", t.place);
    Str(out, "kind", t.kindName);
    Str(out, "priority", kylalarm::PriorityName(t.priority));
    Str(out, "state", StateName(t));
    Bool(out, "active", t.active);
    Bool(out, "acknowledged", t.acknowledged);
    Bool(out, "shelved", t.shelved);
    Str(out, "time", IsoUtcMs(t.timeMs));
    Int(out, "time_ms", t.timeMs);
    Str(out, "message", t.message);
    Str(out, "user", t.user);
    Str(out, "reason", t.reason);
    Key(out, "until");
    if (t.shelvedUntilMs > 0)
        AppendEscaped(out, IsoUtcMs(t.shelvedUntilMs));
    else
        out += "null";
    Int(out, "step", t.escalationStep);
    out += '}';
    return out;
}

}  // namespace kylmqtt
