#pragma once
// Reading rules for web-service replies. Nothing here throws: JsonCpp's as*() throw on a value
// of the wrong type, so every read checks the type first, and a reply value that cannot be
// converted reads as 0 or empty instead of ending a worker thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// Nesting deeper than this is refused, so a hostile reply cannot exhaust a worker's stack.
constexpr int kJsonStackLimit = 64;

// Parses one reply; false when the text is not JSON or its top level is not an object.
bool ParseReplyObject(std::string_view text, Json::Value& root);

// The envelope every reply carries. Its keys take JSON integers only (no fraction, no
// exponent, within 32 bits; true is not an integer): success 0, errcode 1 and errmsg empty
// when missing or of another type.
struct KYLREPLYENVELOPE {
    int32_t success = 0;
    int32_t errcode = 1;
    std::string errmsg;
};
KYLREPLYENVELOPE ReadEnvelope(const Json::Value& root);

// Strict integer of the envelope; false (out untouched) when missing or not an integer.
bool ReadEnvelopeInt(const Json::Value& obj, const char* key, int32_t& out);
// A JSON string, else empty (envelope texts: token, client_guid, errmsg).
std::string ReadEnvelopeString(const Json::Value& obj, const char* key);

// Record rules. Integers: a JSON integer in 32-bit range, a real in range (truncated) or a
// boolean (0/1); anything else 0. Strings: a JSON string or a boolean ("true"/"false");
// anything else empty.
int32_t JsonValueInt(const Json::Value& v);
std::string JsonValueString(const Json::Value& v);
int32_t ReadRecordInt(const Json::Value& obj, const char* key);
std::string ReadRecordString(const Json::Value& obj, const char* key);
// The member if obj is an object holding key, else null.
const Json::Value* FindMember(const Json::Value& obj, const char* key);
// The member if it is an array, else null (a list key that is missing or not an array gives
// no elements).
const Json::Value* FindArray(const Json::Value& obj, const char* key);
// Every element of an array key, read as a string.
std::vector<std::string> ReadStringList(const Json::Value& obj, const char* key);
