/*
 * Turns a reply's text into a JSON tree and reads typed values out of it without letting a wrong
 * type throw. ParseReplyObject fills the root first; the readers then find a member through
 * FindMember and check its type before converting. Envelope readers are strict, while record
 * readers also take booleans, and reals for integers. Pointers from the finders lead into the
 * tree, so it must outlive them unchanged.
 */
#include "webclient/JsonRead.h"

#include <cstring>
#include <limits>
#include <memory>

#include <json/reader.h>

namespace {

Json::CharReader& ThreadReader() {
    // One reader per thread: a CharReader is not safe to share, and building one per reply
    // costs more than the parse of a short reply.
    thread_local std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = kJsonStackLimit;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return *reader;
}

// JsonCpp keeps signed and unsigned integers as separate types, so both need a range test;
// 4294967295 is refused here instead of wrapping to -1.
bool IsInt32(const Json::Value& v) {
    if (v.type() == Json::intValue) {
        const Json::Int64 i = v.asInt64();
        return i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
    }
    if (v.type() == Json::uintValue) return v.asUInt64() <= uint64_t(std::numeric_limits<int32_t>::max());
    return false;
}

}  // namespace

bool ParseReplyObject(std::string_view text, Json::Value& root) {
    root = Json::Value();
    try {
        // Parsed into a local first, so root stays null on failure and never holds a half-read
        // tree.
        Json::Value parsed;
        std::string errors;
        if (!ThreadReader().parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
        if (!parsed.isObject()) return false;
        root.swap(parsed);
        return true;
    } catch (...) {
        // The reader throws when the nesting limit is hit.
        return false;
    }
}

const Json::Value* FindMember(const Json::Value& obj, const char* key) {
    // JsonCpp's find fails on a value such as an array or a string, so that is ruled out first.
    if (!obj.isObject()) return nullptr;
    return obj.find(key, key + std::strlen(key));
}

const Json::Value* FindArray(const Json::Value& obj, const char* key) {
    const Json::Value* v = FindMember(obj, key);
    return (v && v->isArray()) ? v : nullptr;
}

bool ReadEnvelopeInt(const Json::Value& obj, const char* key, int32_t& out) {
    const Json::Value* v = FindMember(obj, key);
    if (!v || !IsInt32(*v)) return false;
    out = static_cast<int32_t>(v->asInt64());
    return true;
}

std::string ReadEnvelopeString(const Json::Value& obj, const char* key) {
    const Json::Value* v = FindMember(obj, key);
    if (!v || !v->isString()) return {};
    return v->asString();
}

KYLREPLYENVELOPE ReadEnvelope(const Json::Value& root) {
    // A failed integer read leaves its field alone, which is how the struct's defaults survive a
    // missing key.
    KYLREPLYENVELOPE env;
    ReadEnvelopeInt(root, "success", env.success);
    ReadEnvelopeInt(root, "errcode", env.errcode);
    env.errmsg = ReadEnvelopeString(root, "errmsg");
    return env;
}

int32_t JsonValueInt(const Json::Value& v) {
    switch (v.type()) {
        case Json::intValue:
        case Json::uintValue: return IsInt32(v) ? static_cast<int32_t>(v.asInt64()) : 0;
        // 2147483647.9 reads as 2147483647, but 2147483648.0 as 0; casting a double outside the
        // int range is undefined.
        case Json::realValue: {
            const double d = v.asDouble();
            // Truncation toward zero keeps every value strictly between these bounds in range;
            // NaN fails both tests.
            if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
            return 0;
        }
        case Json::booleanValue: return v.asBool() ? 1 : 0;
        default: return 0;
    }
}

std::string JsonValueString(const Json::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isBool()) return v.asBool() ? "true" : "false";
    return {};
}

int32_t ReadRecordInt(const Json::Value& obj, const char* key) {
    const Json::Value* v = FindMember(obj, key);
    return v ? JsonValueInt(*v) : 0;
}

std::string ReadRecordString(const Json::Value& obj, const char* key) {
    const Json::Value* v = FindMember(obj, key);
    return v ? JsonValueString(*v) : std::string();
}

std::vector<std::string> ReadStringList(const Json::Value& obj, const char* key) {
    std::vector<std::string> out;
    if (const Json::Value* arr = FindArray(obj, key)) {
        out.reserve(arr->size());
        // An unusable element still adds an empty string, so positions match the array: ["a", 5,
        // true] gives "a", "" and "true".
        for (const Json::Value& e : *arr) out.push_back(JsonValueString(e));
    }
    return out;
}
