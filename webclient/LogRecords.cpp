/*
 * Turns the JSON objects of a log reply into typed records, one parser per category. Each parser
 * hands its pair of field tables to ParseRecord, which resets the record, insists on a usable
 * log_id and then fills the listed members through pointers to members. Missing or unusable
 * optional fields never reject a record; they only leave a default. The access parser adds one
 * field that the tables cannot express. Nothing here keeps state between calls.
 */
#include "webclient/LogRecords.h"

#include <climits>
#include <cstring>

#include "platform/TextConv.h"

// Field tables: one entry per JSON key, naming the member it fills. Keys not listed are
// ignored; a key of the wrong JSON type leaves the member's default.

namespace {

// Pairs a key with a pointer to an int32_t member, so one loop can fill any record type. The key
// must outlive the table; the string literals made by KYL_I do.
template <class R>
struct IntField {
    const char* key;
    int32_t R::*member;
};

template <class R>
struct TextField {
    const char* key;
    std::string R::*member;
};

// Returns null for an absent key and, unlike a non-const operator[], inserts nothing. JsonCpp
// accepts this lookup only on an object or null value, which is why ParseRecord checks the type
// first.
const Json::Value* Find(const Json::Value& obj, const char* key) {
    return obj.find(key, key + std::strlen(key));
}

// A JSON integer or boolean within the signed 32-bit range. Reals (even 12.0), strings and
// integers outside the range count as absent.
bool ReadInt(const Json::Value* v, int32_t& out) {
    // Each false return leaves out untouched, and that is how a member keeps its default.
    if (!v) return false;
    switch (v->type()) {
        // The same kind of number can arrive as a signed or an unsigned JSON value, so both types
        // are handled, each with its own range check before narrowing.
        case Json::intValue: {
            Json::Int64 n = v->asInt64();
            if (n < INT32_MIN || n > INT32_MAX) return false;
            out = static_cast<int32_t>(n);
            return true;
        }
        case Json::uintValue: {
            Json::UInt64 n = v->asUInt64();
            // An unsigned value has no lower bound to test. 3000000000 is refused because it
            // exceeds 2147483647.
            if (n > static_cast<Json::UInt64>(INT32_MAX)) return false;
            out = static_cast<int32_t>(n);
            return true;
        }
        case Json::booleanValue: out = v->asBool() ? 1 : 0; return true;
        default: return false;
    }
}

// Strict UTF-8 check (no overlongs, surrogates or code points above U+10FFFF).
bool IsValidUtf8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char b0 = s[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        // These bounds apply to the second byte only; lead bytes with special cases narrow them
        // below. Later bytes may be anything in 80..BF.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII. They fall
        // through to the final else, as do stray continuation bytes and F5..FF.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            // After E0, a second byte under A0 would encode a value below U+0800, which fits in
            // two bytes. After ED, one above 9F would encode a surrogate, D800..DFFF.
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            // After F0, a second byte under 90 would encode a value below U+10000. After F4, one
            // above 8F would pass U+10FFFF.
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // Must come before the reads of s[i + 1] and beyond, so that a sequence cut off at the end
        // is rejected and not read past. i is below n here, so the subtraction cannot wrap.
        if (n - i < len) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        // The bytes C3 A9 give len 2, A9 lies within 80..BF, and i moves on by 2.
        i += len;
    }
    return true;
}

// A JSON string as program text: cut at an embedded NUL (the texts end up in C strings and
// file names, where the rest would be silently lost or, worse, reinterpreted), and malformed
// UTF-8 replaced by U+FFFD the way the UTF-16 round trip does it.
void ReadText(const Json::Value* v, std::string& out) {
    // Cleared first, so a missing key, a wrong type or a failed getString ends with an empty text.
    // Unlike ReadInt, this does not preserve a previous value, so text members in the tables need
    // an empty default.
    out.clear();
    if (!v || v->type() != Json::stringValue) return;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!v->getString(&begin, &end) || !begin) return;
    // The search uses the length JsonCpp reports, since the string may hold a NUL before its end.
    // The five characters a, b, NUL, c, d leave n at 2 and the text "ab".
    const void* nul = std::memchr(begin, '\0', static_cast<size_t>(end - begin));
    if (nul) end = static_cast<const char*>(nul);
    size_t n = static_cast<size_t>(end - begin);
    // Valid text is copied byte for byte; only malformed text pays for the two conversions. The
    // check sees the shortened text, so bad bytes behind a NUL do not matter.
    if (IsValidUtf8(reinterpret_cast<const unsigned char*>(begin), n)) {
        out.assign(begin, n);
    } else {
        out = kyl::Utf16ToUtf8(kyl::Utf8ToUtf16(std::string(begin, n)));
    }
}

// log_id: present, integer or boolean, not negative.
bool ReadLogId(const Json::Value& v, int32_t& out) {
    // Starts at -1 so a failed read can never look like an identifier. Zero is accepted, and so is
    // false, which ReadInt turns into 0; out is written only on success.
    int32_t id = -1;
    if (!ReadInt(Find(v, "log_id"), id) || id < 0) return false;
    out = id;
    return true;
}

// The table sizes are deduced, and both tables must be of the record type R, so pairing a record
// with another category's tables does not compile.
template <class R, size_t NI, size_t NT>
bool ParseRecord(const Json::Value& v, R& out, const IntField<R> (&ints)[NI],
                 const TextField<R> (&texts)[NT]) {
    // Wipes whatever the caller's record held, so a reused one carries nothing over. On a false
    // return the record is left in its default state.
    out = R{};
    if (v.type() != Json::objectValue) return false;
    // Read ahead of the tables because it is the one mandatory field; a record without it is
    // rejected before any other field is read.
    if (!ReadLogId(v, out.log_id)) return false;
    // The result is ignored on purpose: an absent or unusable integer keeps the default set by the
    // reset above, such as -1 for log_door_id or 0 for is_alarm_msg.
    for (const auto& f : ints) ReadInt(Find(v, f.key), out.*(f.member));
    for (const auto& f : texts) ReadText(Find(v, f.key), out.*(f.member));
    return true;
}

// The member's name is also the JSON key: KYL_I(A, c_id) gives the key "c_id" and the pointer to
// c_id. Renaming a struct member therefore changes which key is read.
#define KYL_I(R, name) \
    IntField<R> { #name, &R::name }
#define KYL_T(R, name) \
    TextField<R> { #name, &R::name }

using A = KYLACCESSLOG;
// log_id is not listed because ParseRecord reads it itself. c_disable_lock_card is in neither
// access table, since its key is an integer and its member a text.
const IntField<A> kAccessInts[] = {
    KYL_I(A, log_msg_id),  KYL_I(A, is_alarm_msg), KYL_I(A, log_controller_id),
    KYL_I(A, log_door_id), KYL_I(A, c_id),         KYL_I(A, c_as200),
    KYL_I(A, ch_id),       KYL_I(A, code_value),   KYL_I(A, c_auto_inactive),
};
const TextField<A> kAccessTexts[] = {
    KYL_T(A, access_date),    KYL_T(A, log_utc_value), KYL_T(A, log_msg),        KYL_T(A, log_door),
    KYL_T(A, log_direction),  KYL_T(A, log_area),      KYL_T(A, log_time),       KYL_T(A, log_utc),
    KYL_T(A, log_snapshot1),  KYL_T(A, log_snapshot2), KYL_T(A, log_playback1),  KYL_T(A, log_playback2),
    KYL_T(A, c_no),           KYL_T(A, c_code),        KYL_T(A, c_type),         KYL_T(A, c_status),
    KYL_T(A, c_vc_status),    KYL_T(A, c_activation),  KYL_T(A, c_deactivation), KYL_T(A, c_privilege),
    KYL_T(A, c_access_group), KYL_T(A, c_support),     KYL_T(A, c_def01),        KYL_T(A, c_def02),
    KYL_T(A, c_def03),        KYL_T(A, c_def04),       KYL_T(A, c_def05),        KYL_T(A, c_def06),
    KYL_T(A, ch_name),        KYL_T(A, ch_first_name), KYL_T(A, ch_middle_name), KYL_T(A, ch_last_name),
    KYL_T(A, ch_idcard_no),   KYL_T(A, ch_gender),     KYL_T(A, ch_birthday),    KYL_T(A, ch_photo),
    KYL_T(A, h_address),      KYL_T(A, h_zip),         KYL_T(A, h_phone),        KYL_T(A, h_fax),
    KYL_T(A, h_mobile),       KYL_T(A, h_web),         KYL_T(A, h_email),        KYL_T(A, h_notes),
    KYL_T(A, b_company),      KYL_T(A, b_hire),        KYL_T(A, b_separation),   KYL_T(A, b_employee_id),
    KYL_T(A, b_job_title),    KYL_T(A, b_division),    KYL_T(A, b_department),   KYL_T(A, b_office),
    KYL_T(A, b_address),      KYL_T(A, b_zip),         KYL_T(A, b_phone),        KYL_T(A, b_phone_ext),
    KYL_T(A, b_fax),          KYL_T(A, b_web),         KYL_T(A, b_email),        KYL_T(A, b_notes),
    KYL_T(A, u_def01),        KYL_T(A, u_def02),       KYL_T(A, u_def03),        KYL_T(A, u_def04),
    KYL_T(A, u_def05),        KYL_T(A, u_def06),       KYL_T(A, u_def07),        KYL_T(A, u_def08),
    KYL_T(A, u_def09),        KYL_T(A, u_def10),
};

using AL = KYLALARMLOG;
// As in the other categories, order within a table has no effect on the result, because each key
// is looked up by name.
const IntField<AL> kAlarmInts[] = {
    KYL_I(AL, log_msg_id),
    KYL_I(AL, is_alarm_msg),
    KYL_I(AL, log_controller_id),
    KYL_I(AL, log_door_id),
};
const TextField<AL> kAlarmTexts[] = {
    KYL_T(AL, log_utc_start_value),
    KYL_T(AL, log_utc_end_value),
    KYL_T(AL, log_msg),
    KYL_T(AL, log_door),
    KYL_T(AL, log_time_start),
    KYL_T(AL, log_time_end),
    KYL_T(AL, log_utc_start),
    KYL_T(AL, log_utc_end),
    KYL_T(AL, log_duration),
    KYL_T(AL, log_snapshot1),
    KYL_T(AL, log_snapshot2),
    KYL_T(AL, log_playback1),
    KYL_T(AL, log_playback2),
};

using E = KYLEVENTLOG;
const IntField<E> kEventInts[] = {
    KYL_I(E, log_msg_id),  KYL_I(E, log_msg_content), KYL_I(E, is_alarm_msg), KYL_I(E, log_controller_id),
    KYL_I(E, log_door_id), KYL_I(E, ch_id),           KYL_I(E, code_value),   KYL_I(E, c_id),
};
const TextField<E> kEventTexts[] = {
    KYL_T(E, log_utc_value), KYL_T(E, c_cardcode),    KYL_T(E, c_code),        KYL_T(E, log_msg),
    KYL_T(E, log_door),      KYL_T(E, log_operator),  KYL_T(E, ch_name),       KYL_T(E, c_no),
    KYL_T(E, log_time),      KYL_T(E, log_utc),       KYL_T(E, log_snapshot1), KYL_T(E, log_snapshot2),
    KYL_T(E, log_playback1), KYL_T(E, log_playback2),
};

using L = KYLLPRLOG;
// log_id_in is an ordinary optional field: missing or negative, it does not reject the record the
// way log_id does.
const IntField<L> kLprInts[] = {
    KYL_I(L, log_id_in),       KYL_I(L, log_msg_id),
    KYL_I(L, is_alarm_msg),    KYL_I(L, log_lpr_id),
    KYL_I(L, log_lane_id),     KYL_I(L, log_parking_id),
    KYL_I(L, log_recog_cam),   KYL_I(L, log_plate_bottom),
    KYL_I(L, log_plate_left),  KYL_I(L, log_plate_right),
    KYL_I(L, log_plate_top),   KYL_I(L, log_pos_x),
    KYL_I(L, log_pos_y),       KYL_I(L, ch_id),
    KYL_I(L, log_hotlist_id),  KYL_I(L, log_staytime_value),
    KYL_I(L, v_auto_inactive),
};
// ch_idcard_id and h_note must keep these spellings, as they become the keys; the access table has
// ch_idcard_no and h_notes in their place.
const TextField<L> kLprTexts[] = {
    KYL_T(L, access_date),
    KYL_T(L, log_utc_value),
    KYL_T(L, v_platenointcode),
    KYL_T(L, log_msg),
    KYL_T(L, log_lane),
    KYL_T(L, log_direction),
    KYL_T(L, log_area),
    KYL_T(L, log_parking),
    KYL_T(L, log_time),
    KYL_T(L, log_utc),
    KYL_T(L, log_plateno_recog),
    KYL_T(L, log_plateno_old),
    KYL_T(L, log_card_no),
    KYL_T(L, v_card_no),
    KYL_T(L, v_plateno),
    KYL_T(L, v_photo),
    KYL_T(L, v_brand),
    KYL_T(L, v_model),
    KYL_T(L, v_color),
    KYL_T(L, v_type),
    KYL_T(L, v_status),
    KYL_T(L, v_ticket),
    KYL_T(L, v_access_group),
    KYL_T(L, v_activation),
    KYL_T(L, v_deactivation),
    KYL_T(L, v_def01),
    KYL_T(L, v_def02),
    KYL_T(L, v_def03),
    KYL_T(L, v_def04),
    KYL_T(L, v_def05),
    KYL_T(L, v_def06),
    KYL_T(L, log_operator),
    KYL_T(L, ch_name),
    KYL_T(L, ch_first_name),
    KYL_T(L, ch_middle_name),
    KYL_T(L, ch_last_name),
    KYL_T(L, ch_idcard_id),
    KYL_T(L, ch_birthday),
    KYL_T(L, ch_gender),
    KYL_T(L, ch_photo),
    KYL_T(L, h_address),
    KYL_T(L, h_zip),
    KYL_T(L, h_phone),
    KYL_T(L, h_fax),
    KYL_T(L, h_mobile),
    KYL_T(L, h_web),
    KYL_T(L, h_email),
    KYL_T(L, h_note),
    KYL_T(L, b_company),
    KYL_T(L, b_hire),
    KYL_T(L, b_separation),
    KYL_T(L, b_employee_id),
    KYL_T(L, b_job_title),
    KYL_T(L, b_division),
    KYL_T(L, b_department),
    KYL_T(L, b_office),
    KYL_T(L, b_address),
    KYL_T(L, b_zip),
    KYL_T(L, b_phone),
    KYL_T(L, b_phone_ext),
    KYL_T(L, b_fax),
    KYL_T(L, b_web),
    KYL_T(L, b_email),
    KYL_T(L, b_notes),
    KYL_T(L, u_def01),
    KYL_T(L, u_def02),
    KYL_T(L, u_def03),
    KYL_T(L, u_def04),
    KYL_T(L, u_def05),
    KYL_T(L, u_def06),
    KYL_T(L, u_def07),
    KYL_T(L, u_def08),
    KYL_T(L, u_def09),
    KYL_T(L, u_def10),
    KYL_T(L, log_snapshot1),
    KYL_T(L, log_snapshot2),
    KYL_T(L, log_snapshot3),
    KYL_T(L, log_snapshot4),
    KYL_T(L, log_snapshot5),
    KYL_T(L, log_snapshot6),
    KYL_T(L, log_snapshot7),
    KYL_T(L, log_playback1),
    KYL_T(L, log_playback2),
    KYL_T(L, log_playback3),
    KYL_T(L, log_playback4),
    KYL_T(L, log_playback5),
    KYL_T(L, log_playback6),
    KYL_T(L, log_playback7),
    KYL_T(L, log_hotlist),
    KYL_T(L, log_hotlist_memo),
};

using S = KYLSYSTEMLOG;
// ParseRecord takes its tables as arrays with a deduced size, so even a single integer field needs
// a table of its own.
const IntField<S> kSystemInts[] = {KYL_I(S, log_msg_id)};
const TextField<S> kSystemTexts[] = {
    KYL_T(S, log_utc_value), KYL_T(S, log_msg),  KYL_T(S, log_device),
    KYL_T(S, log_operator),  KYL_T(S, log_time), KYL_T(S, log_utc),
};

using IO = KYLIOBOXLOG;
const IntField<IO> kIoBoxInts[] = {
    KYL_I(IO, log_msg_id),      KYL_I(IO, log_iobox_id),        KYL_I(IO, log_io_id),
    KYL_I(IO, log_io_type),     KYL_I(IO, log_tri_src_type_id), KYL_I(IO, log_tri_msg_id),
    KYL_I(IO, log_tri_gate_id), KYL_I(IO, log_tri_device_id),
};
const TextField<IO> kIoBoxTexts[] = {
    KYL_T(IO, access_date),      KYL_T(IO, log_utc_value), KYL_T(IO, log_msg),       KYL_T(IO, log_io),
    KYL_T(IO, log_tri_src_type), KYL_T(IO, log_tri_msg),   KYL_T(IO, log_tri_gate),  KYL_T(IO, log_tri_data),
    KYL_T(IO, log_time),         KYL_T(IO, log_utc),       KYL_T(IO, log_snapshot1), KYL_T(IO, log_snapshot2),
    KYL_T(IO, log_playback1),    KYL_T(IO, log_playback2),
};

#undef KYL_I
#undef KYL_T

}  // namespace

// The extra field is filled after ParseRecord, whose reset would otherwise wipe it.
bool ParseAccessLog(const Json::Value& v, KYLACCESSLOG& out) {
    if (!ParseRecord(v, out, kAccessInts, kAccessTexts)) return false;
    // The server sends an integer; the record carries its decimal text for the display.
    int32_t lock = -1;
    // Absent, out of range or of another type, the value stays -1 and the text becomes "-1". The
    // integer 5 gives "5" and true gives "1", but the JSON string "1" counts as absent and gives
    // "-1".
    ReadInt(Find(v, "c_disable_lock_card"), lock);
    out.c_disable_lock_card = std::to_string(lock);
    return true;
}

// Like the parsers below, this only selects the tables. A new field needs a member in the record
// and a line in the matching table, and no change here.
bool ParseAlarmLog(const Json::Value& v, KYLALARMLOG& out) {
    return ParseRecord(v, out, kAlarmInts, kAlarmTexts);
}

bool ParseEventLog(const Json::Value& v, KYLEVENTLOG& out) {
    return ParseRecord(v, out, kEventInts, kEventTexts);
}

bool ParseLprLog(const Json::Value& v, KYLLPRLOG& out) { return ParseRecord(v, out, kLprInts, kLprTexts); }

bool ParseSystemLog(const Json::Value& v, KYLSYSTEMLOG& out) {
    return ParseRecord(v, out, kSystemInts, kSystemTexts);
}

bool ParseIoBoxLog(const Json::Value& v, KYLIOBOXLOG& out) {
    return ParseRecord(v, out, kIoBoxInts, kIoBoxTexts);
}
