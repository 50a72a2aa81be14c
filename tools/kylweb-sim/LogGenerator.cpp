#include "tools/kylweb-sim/LogGenerator.h"

#include <cstdio>
#include <ctime>

namespace kylsim {
namespace {

const char* const kFirst[] = {"Anna", "Ben",   "Chen",  "Dora", "Emil",  "Fatima", "Georg", "Hana",
                              "Ivan", "Julia", "Kenji", "Lena", "Marek", "Nora",   "Omar",  "Petra"};
const char* const kLast[] = {"Novak",  "Schmidt", "Li",    "Garcia", "Kowalski", "Tanaka",
                             "Dubois", "Müller",  "Rossi", "Silva",  "Jensen",   "Horvat"};
// The empty last entry gives some holders no department, so that clients also meet a blank value.
const char* const kDepartments[] = {"Engineering", "Logistics", "Security", "Finance", "Facilities", ""};
const char* const kJobs[] = {"Technician", "Manager", "Guard", "Clerk", "Driver"};
// The repeated entry is a weight: three of the six slots are a plain grant.
const char* const kAccessMsgs[] = {"Access Granted",
                                   "Access Granted",
                                   "Access Granted",
                                   "Access Denied - Invalid Time",
                                   "Access Granted - Exit Button",
                                   "Access Denied - Unknown Card"};
// The position here is also the offset in log_msg_id: entry 2, "Duress Code", goes out as 2002.
// The writer computes that offset with a literal 6, so a change in the number of entries must be
// made there too. The event and system lists work the same way.
const char* const kAlarmMsgs[] = {"Door Forced Open", "Door Held Open", "Duress Code",
                                  "Tamper Alarm",     "Fire Alarm",     "Tailgating"};
const char* const kEventMsgs[] = {"Door Unlocked by Operator", "Door Locked",
                                  "Controller Online",         "Card Enrolled",
                                  "Schedule Changed",          "Door Closed"};
const char* const kSystemMsgs[] = {"User Login",   "User Logout",     "Database Backup Completed",
                                   "Device Added", "Service Started", "Settings Changed"};
// Order matters: WriteIobox takes the first two for inputs and the last two for outputs.
const char* const kIoMsgs[] = {"Input Active", "Input Normal", "Output Triggered", "Output Released"};
const char* const kOperators[] = {"admin", "operator1", "guard.night", "system"};
const char* const kBrands[] = {"Toyota", "Volkswagen", "Skoda", "Ford", "BMW", "Renault"};
const char* const kColors[] = {"White", "Black", "Silver", "Red", "Blue"};
// The alphabet without I, O and Q, 23 letters in all. PlateTextOf uses that 23 as a literal, so
// the two must change together.
const char* const kPlateLetters = "ABCDEFGHJKLMNPRSTUVWXYZ";

// The SplitMix64 step, which turns neighbouring inputs such as consecutive log ids into unrelated
// values. Overflow in the unsigned arithmetic is intended. Changing a constant changes the content
// of all generated records.
uint64_t Mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The array length is deduced from the argument, so the index stays in range when a list grows or
// shrinks. A new length does change which entry a given hash selects.
template <size_t N>
const char* Pick(const char* const (&names)[N], uint64_t h) {
    return names[h % N];
}

// "%04d%02d%02d%02d%02d%02d", local or UTC.
std::string Time14(int64_t ms, bool utc) {
    // Fractions of a second are dropped: 1999 ms reads as second 1.
    time_t t = static_cast<time_t>(ms / 1000);
    struct tm tmv;
    // The _r variants fill the caller's own struct, so several threads can format times at once.
    if (utc)
        gmtime_r(&t, &tmv);
    else
        localtime_r(&t, &tmv);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

// The date is in local time, like log_time, so around midnight it can differ from the day shown in
// log_utc.
std::string DateText(int64_t ms) {
    time_t t = static_cast<time_t>(ms / 1000);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
    return buf;
}

// DvrCamID is the link's cam_id as it stands (0-based): the program plays that camera.
std::string Playback(int64_t ms, const SimCamLink& cam) {
    if (cam.dvrId <= 0) return {};
    return "StartTime=" + Time14(ms - 5000, false) + "&EndTime=" + Time14(ms + 10000, false) +
           "&UTC=" + Time14(ms - 5000, true) + "&DvrID=" + std::to_string(cam.dvrId) +
           "&DvrCamID=" + std::to_string(cam.camId);
}

// Writes the given keys in order with empty values, so a record keeps its full set of fields even
// where there is nothing to report.
void Blank(CJsonText& out, std::initializer_list<const char*> keys) {
    for (const char* k : keys) out.KeyStr(k, "");
}

}  // namespace

// Clears the lists first, so a second call replaces the earlier setup instead of adding to it. The
// server index goes into the tag alone: two servers with the same model, seed and holder count
// produce records that differ just in their snapshot names.
void CLogGenerator::Init(const CDeviceModel& model, uint64_t seed, int cardHolders, int serverIndex) {
    m_seed = seed;
    // Prefix of the snapshot names. Server 2 names the picture of access log 17 "s2_acc_17_1.jpg".
    m_tag = "s" + std::to_string(serverIndex);
    m_doors.clear();
    m_lanes.clear();
    m_ios.clear();
    m_devices.clear();
    m_holders.clear();
    for (const auto& c : model.Controllers()) {
        m_devices.push_back(c.name.empty() ? "Controller " + std::to_string(c.id) : c.name);
        // The writers pick a door by hash modulo the list size, so adding, removing or reordering
        // doors in the model moves existing log ids to other doors. The first camera is the one
        // used for playback, and a door without cameras gets a default link.
        for (const auto& d : c.doors)
            m_doors.push_back(
                {c.id, d.id, c.name, d.name, d.cameras.empty() ? SimCamLink{} : d.cameras.front()});
    }
    // A lane keeps two links, the first recognition camera and the first overview camera, which
    // become the first and second playback of its records.
    for (const auto& l : model.LprUnits())
        for (const auto& ln : l.lanes)
            m_lanes.push_back({l.id, ln.id, ln.parking, ln.dir, l.name, ln.name,
                               ln.recog.empty() ? SimCamLink{} : ln.recog.front(),
                               ln.overview.empty() ? SimCamLink{} : ln.overview.front()});
    for (const auto& b : model.Ioboxes())
        for (const auto& p : b.points)
            m_ios.push_back(
                {b.id, p.id, p.ioType, b.name, p.name, p.cameras.empty() ? SimCamLink{} : p.cameras.front()});
    // Recorders follow the controllers in the same list, so a system log can name either kind of
    // device.
    for (const auto& d : model.Dvrs())
        m_devices.push_back(d.name.empty() ? "DVR " + std::to_string(d.id) : d.name);

    // A holder depends on the seed and its index alone, so raising the count adds people at the
    // end and leaves the earlier ones as they were. The writers pick by modulo of the count,
    // though, so existing logs may then name other people.
    for (int i = 0; i < cardHolders; ++i) {
        uint64_t h = Mix(seed ^ (0x1000u + static_cast<uint64_t>(i)));
        SimCardHolder ch;
        // Ids start at 100 and also form the photo name, so holder 0 has "ch_100.jpg". Holder 5,
        // with id 105, is the first without a photo.
        ch.chId = 100 + i;
        ch.cardId = 5000 + i;
        char buf[32];
        // The sum lies between 10000000 and 99999998, so the card number has eight digits without
        // padding.
        std::snprintf(buf, sizeof buf, "%08u", static_cast<unsigned>(10000000 + (h % 89999999)));
        ch.cardNo = buf;
        // Each attribute reads the hash from another bit position, so that first name, last name
        // and the rest vary separately.
        ch.firstName = Pick(kFirst, h >> 8);
        ch.lastName = Pick(kLast, h >> 16);
        ch.gender = (h >> 24) % 2 ? "M" : "F";
        // Years run from 1960 to 1999. Days stop at 28, which makes the date valid in any month.
        // The buffer can be reused because cardNo already holds its own copy.
        std::snprintf(buf, sizeof buf, "19%02d-%02d-%02d", static_cast<int>(60 + (h >> 28) % 40),
                      static_cast<int>(1 + (h >> 34) % 12), static_cast<int>(1 + (h >> 40) % 28));
        ch.birthday = buf;
        ch.company = "Kyl Site Services";
        ch.department = Pick(kDepartments, h >> 44);
        ch.jobTitle = Pick(kJobs, h >> 48);
        // Every sixth holder has no photo on file.
        if (i % 6 != 5) ch.photo = "ch_" + std::to_string(ch.chId) + ".jpg";
        m_holders.push_back(std::move(ch));
    }
}

// The multiplier adds the category to both 32-bit halves. With the low half alone, category value
// 0 with id 8 and category value 1 with id 7 would both give 8 and so the same record choices. The
// high half keeps them apart.
uint64_t CLogGenerator::Hash(LogCategory cat, int id) const {
    return Mix(m_seed * 31 + static_cast<uint64_t>(cat) * 0x100000001ULL + static_cast<uint64_t>(id));
}

// Leaves the seed out on purpose of the result: the log id is enough to find the variant, so code
// that draws the plate needs no generator state.
int CLogGenerator::PlateVariantOf(int lprLogId) {
    return static_cast<int>(Mix(static_cast<uint64_t>(lprLogId)) % kPlateVariants);
}

// Edges are in thousandths of the picture size. Variant 5 gives left 500, right 680, top 620 and
// bottom 690. The right edge is 480 + 40 * variant and reaches 1000 at variant 13, so higher
// variants would leave the picture.
PlateRect CLogGenerator::PlateRectOf(int variant) {
    PlateRect r;
    r.left = 300 + 40 * variant;
    r.right = r.left + 180;
    r.top = 600 + 20 * (variant % 4);
    r.bottom = r.top + 70;
    return r;
}

// Builds three letters, a dash and four digits. Multiplying the id by 7919 gives a hash other than
// the one in PlateVariantOf for any id but 0, so text and position are not tied together. The
// letters read the hash from bits 0, 5 and 10, and the number starts at bit 20, padded with zeros:
// 42 becomes "-0042".
std::string CLogGenerator::PlateTextOf(int lprLogId) {
    uint64_t h = Mix(static_cast<uint64_t>(lprLogId) * 7919);
    std::string s;
    for (int i = 0; i < 3; ++i) s.push_back(kPlateLetters[(h >> (i * 5)) % 23]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "-%04u", static_cast<unsigned>((h >> 20) % 10000));
    return s + buf;
}

// Searches the holders one by one, which costs time in proportion to their number. The test for an
// empty photo keeps an empty name from matching a holder without one. An unknown name gives -1, a
// value CImageStore::Photo answers with null.
int CLogGenerator::PhotoVariantOf(const std::string& photoName) const {
    for (const auto& ch : m_holders)
        if (!ch.photo.empty() && ch.photo == photoName) return ch.chId % kPhotoVariants;
    return -1;
}

// The hash chooses the place for each kind of log. For plate logs that choice is made here,
// because WriteLprFor expects a lane index and is shared with WriteLpr, where the caller names the
// lane.
void CLogGenerator::Write(LogCategory cat, int id, int64_t ms, CJsonText& out) const {
    switch (cat) {
        case LogCategory::access: WriteAccess(id, ms, out); break;
        case LogCategory::alarm: WriteAlarm(id, ms, out); break;
        case LogCategory::event: WriteEvent(id, ms, out); break;
        case LogCategory::lpr: {
            uint64_t h = Hash(cat, id);
            // The empty test comes first because a modulo by zero is undefined. Index -1 selects
            // the placeholder lane.
            int idx = m_lanes.empty() ? -1 : static_cast<int>(h % m_lanes.size());
            WriteLprFor(id, ms, idx, idx, out);
            break;
        }
        case LogCategory::system: WriteSystem(id, ms, out); break;
        case LogCategory::iobox: WriteIobox(id, ms, out); break;
    }
}

bool CLogGenerator::IsAlarmLog(LogCategory cat, int id) const {
    if (cat == LogCategory::alarm) return true;
    // The same rule WriteLprFor writes as is_alarm_msg.
    return cat == LogCategory::lpr && (Hash(LogCategory::lpr, id) >> 24) % 20 == 0;
}

// Writes a plate log for a lane the caller chose. The rest of the record still depends on the id,
// so the same id on another lane keeps its plate, holder and hotlist result. If the ids match no
// lane, the record is written with placeholder ids of -1. Should two lanes share both ids, the
// last one is used.
void CLogGenerator::WriteLpr(int id, int64_t ms, int lprId, int laneId, CJsonText& out) const {
    int idx = -1;
    for (size_t i = 0; i < m_lanes.size(); ++i)
        if (m_lanes[i].lprId == lprId && m_lanes[i].laneId == laneId) idx = static_cast<int>(i);
    WriteLprFor(id, ms, idx, idx, out);
}

// One card swipe at a door. The card, holder and address fields hang on the pointer ch: when it is
// null, ids become -1 and the personal texts are empty, but the keys stay, so the set of fields
// does not change from record to record.
void CLogGenerator::WriteAccess(int id, int64_t ms, CJsonText& out) const {
    uint64_t h = Hash(LogCategory::access, id);
    // Without doors the record gets a placeholder with ids -1, no names and no playback.
    DoorRef door = m_doors.empty() ? DoorRef{-1, -1, "", "", {}} : m_doors[h % m_doors.size()];
    bool known = !m_holders.empty() && (h >> 12) % 10 != 0;  // one swipe in ten is an unknown card
    const SimCardHolder* ch = known ? &m_holders[(h >> 16) % m_holders.size()] : nullptr;
    const char* msg = known ? Pick(kAccessMsgs, h >> 20) : "Access Denied - Unknown Card";
    std::string snap = m_tag + "_acc_" + std::to_string(id) + "_1.jpg";
    // Fields appear in the text in the order of these calls. Many arguments are temporary strings
    // passed as views, which works because CJsonText copies each one before the statement ends. An
    // unknown card still gets an eight-digit c_no, taken from the upper hash bits.
    out.BeginObject()
        .KeyInt("log_id", id)
        .KeyInt("log_msg_id", 1000 + static_cast<int>((h >> 20) % 6))
        .KeyInt("is_alarm_msg", known ? 0 : 1)
        .KeyInt("log_controller_id", door.ctrlId)
        .KeyInt("log_door_id", door.doorId)
        .KeyStr("access_date", DateText(ms))
        .KeyStr("log_utc_value", std::to_string(ms / 1000))
        .KeyInt("c_id", ch ? ch->cardId : -1)
        .KeyInt("c_as200", ch ? ch->cardId % 256 : -1)
        .KeyInt("ch_id", ch ? ch->chId : -1)
        .KeyInt("code_value", static_cast<int>((h >> 24) % 65536))
        .KeyStr("log_msg", msg)
        .KeyStr("log_door", door.doorName.empty() ? "Door " + std::to_string(door.doorId) : door.doorName)
        .KeyStr("log_direction", (h >> 30) % 2 ? "IN" : "OUT")
        .KeyStr("log_area", door.ctrlName)
        .KeyStr("log_time", Time14(ms, false))
        .KeyStr("log_utc", Time14(ms, true))
        .KeyStr("log_snapshot1", snap)
        .KeyStr("log_snapshot2", "")
        .KeyStr("log_playback1", Playback(ms, door.cam))
        .KeyStr("log_playback2", "")
        .KeyStr("c_no", ch ? ch->cardNo : std::to_string(10000000 + (h >> 32) % 89999999))
        .KeyStr("c_code", ch ? std::to_string(ch->cardId) : "")
        .KeyStr("c_type", "MIFARE")
        .KeyStr("c_status", ch ? "ACTIVE" : "UNKNOWN")
        .KeyStr("c_vc_status", "NORMAL")
        .KeyStr("c_activation", "20240101000000")
        .KeyStr("c_deactivation", "20301231235959")
        .KeyInt("c_auto_inactive", 0)
        .KeyStr("c_privilege", "NORMAL")
        .KeyStr("c_access_group", ch ? "Staff" : "")
        .KeyStr("c_support", "")
        .KeyInt("c_disable_lock_card", 0);
    for (int i = 1; i <= 6; ++i) out.KeyStr("c_def0" + std::to_string(i), "");
    // Continues the object opened above, since a loop cannot be part of the call chain. It stays
    // open until EndObject after the next loop.
    out.KeyStr("ch_name", ch ? ch->firstName + " " + ch->lastName : "")
        .KeyStr("ch_first_name", ch ? ch->firstName : "")
        .KeyStr("ch_middle_name", "")
        .KeyStr("ch_last_name", ch ? ch->lastName : "")
        .KeyStr("ch_idcard_no", ch ? "ID" + ch->cardNo : "")
        .KeyStr("ch_gender", ch ? ch->gender : "")
        .KeyStr("ch_birthday", ch ? ch->birthday : "")
        .KeyStr("ch_photo", ch ? ch->photo : "")
        .KeyStr("h_address", ch ? "12 Harbour Street" : "")
        .KeyStr("h_zip", ch ? "10115" : "")
        .KeyStr("h_phone", ch ? "+49 30 5550" + std::to_string(ch->chId) : "")
        .KeyStr("h_fax", "")
        .KeyStr("h_mobile", ch ? "+49 170 555" + std::to_string(ch->chId) : "")
        .KeyStr("h_web", "")
        .KeyStr("h_email", ch ? ch->firstName + "." + std::to_string(ch->chId) + "@example.com" : "")
        .KeyStr("h_notes", "")
        .KeyStr("b_company", ch ? ch->company : "")
        .KeyStr("b_hire", ch ? "20190401" : "")
        .KeyStr("b_separation", "")
        .KeyStr("b_employee_id", ch ? "E" + std::to_string(ch->chId) : "")
        .KeyStr("b_job_title", ch ? ch->jobTitle : "")
        .KeyStr("b_division", ch ? "Operations" : "")
        .KeyStr("b_department", ch ? ch->department : "")
        .KeyStr("b_office", ch ? "HQ" : "")
        .KeyStr("b_address", ch ? "1 Industrial Park" : "")
        .KeyStr("b_zip", ch ? "10117" : "")
        .KeyStr("b_phone", ch ? "+49 30 5551000" : "")
        .KeyStr("b_phone_ext", ch ? std::to_string(200 + ch->chId % 100) : "")
        .KeyStr("b_fax", "")
        .KeyStr("b_web", ch ? "www.example.com" : "")
        .KeyStr("b_email", "")
        .KeyStr("b_notes", "");
    // The tenth name is spelled out because the fixed zero in the prefix would turn it into
    // "u_def010".
    for (int i = 1; i <= 10; ++i) out.KeyStr(i < 10 ? "u_def0" + std::to_string(i) : "u_def10", "");
    out.EndObject();
}

// An alarm spans a period, so it carries a start and an end in each time format. The given time is
// the start, and the end may lie later than the moment the record is written.
void CLogGenerator::WriteAlarm(int id, int64_t ms, CJsonText& out) const {
    uint64_t h = Hash(LogCategory::alarm, id);
    DoorRef door = m_doors.empty() ? DoorRef{-1, -1, "", "", {}} : m_doors[h % m_doors.size()];
    // Lasts from 1 to 120 seconds, so the end is later than the start. A remainder of 74 gives 75
    // seconds, shown as "00:01:15".
    int durationS = static_cast<int>((h >> 10) % 120) + 1;
    int64_t endMs = ms + durationS * 1000LL;
    char dur[16];
    std::snprintf(dur, sizeof dur, "%02d:%02d:%02d", durationS / 3600, (durationS / 60) % 60, durationS % 60);
    out.BeginObject()
        .KeyInt("log_id", id)
        .KeyInt("log_msg_id", 2000 + static_cast<int>((h >> 20) % 6))
        .KeyInt("is_alarm_msg", 1)
        .KeyInt("log_controller_id", door.ctrlId)
        .KeyInt("log_door_id", door.doorId)
        .KeyStr("log_utc_start_value", std::to_string(ms / 1000))
        .KeyStr("log_utc_end_value", std::to_string(endMs / 1000))
        .KeyStr("log_msg", Pick(kAlarmMsgs, h >> 20))
        .KeyStr("log_door", door.doorName.empty() ? "Door " + std::to_string(door.doorId) : door.doorName)
        .KeyStr("log_time_start", Time14(ms, false))
        .KeyStr("log_time_end", Time14(endMs, false))
        .KeyStr("log_utc_start", Time14(ms, true))
        .KeyStr("log_utc_end", Time14(endMs, true))
        .KeyStr("log_duration", dur)
        .KeyStr("log_snapshot1", m_tag + "_alm_" + std::to_string(id) + "_1.jpg")
        .KeyStr("log_snapshot2", "")
        .KeyStr("log_playback1", Playback(ms, door.cam))
        .KeyStr("log_playback2", "")
        .EndObject();
}

void CLogGenerator::WriteEvent(int id, int64_t ms, CJsonText& out) const {
    uint64_t h = Hash(LogCategory::event, id);
    DoorRef door = m_doors.empty() ? DoorRef{-1, -1, "", "", {}} : m_doors[h % m_doors.size()];
    // A holder is attached when the remainder is 0, about one event in three. The condition groups
    // as (empty or remainder) before the question mark, so an empty holder list never reaches the
    // second modulo.
    const SimCardHolder* ch =
        m_holders.empty() || (h >> 8) % 3 ? nullptr : &m_holders[(h >> 16) % m_holders.size()];
    out.BeginObject()
        .KeyInt("log_id", id)
        .KeyInt("log_msg_id", 3000 + static_cast<int>((h >> 20) % 6))
        .KeyInt("log_msg_content", static_cast<int>((h >> 24) % 100))
        .KeyInt("is_alarm_msg", 0)
        .KeyInt("log_controller_id", door.ctrlId)
        .KeyInt("log_door_id", door.doorId)
        .KeyStr("log_utc_value", std::to_string(ms / 1000))
        .KeyInt("ch_id", ch ? ch->chId : -1)
        .KeyInt("code_value", static_cast<int>((h >> 32) % 65536))
        .KeyInt("c_id", ch ? ch->cardId : -1)
        .KeyStr("c_cardcode", ch ? ch->cardNo : "")
        .KeyStr("c_code", ch ? std::to_string(ch->cardId) : "")
        .KeyStr("log_msg", Pick(kEventMsgs, h >> 20))
        .KeyStr("log_door", door.doorName.empty() ? "Door " + std::to_string(door.doorId) : door.doorName)
        .KeyStr("log_operator", Pick(kOperators, h >> 40))
        .KeyStr("ch_name", ch ? ch->firstName + " " + ch->lastName : "")
        .KeyStr("c_no", ch ? ch->cardNo : "")
        .KeyStr("log_time", Time14(ms, false))
        .KeyStr("log_utc", Time14(ms, true))
        .KeyStr("log_snapshot1", m_tag + "_evt_" + std::to_string(id) + "_1.jpg")
        .KeyStr("log_snapshot2", "")
        .KeyStr("log_playback1", Playback(ms, door.cam))
        .KeyStr("log_playback2", "")
        .EndObject();
}

void CLogGenerator::WriteLprFor(int id, int64_t ms, int idx, int, CJsonText& out) const {
    uint64_t h = Hash(LogCategory::lpr, id);
    LaneRef lane = idx < 0 ? LaneRef{-1, -1, -1, 0, "", "", {}, {}} : m_lanes[static_cast<size_t>(idx)];
    bool known = !m_holders.empty() && (h >> 8) % 4 != 0;
    const SimCardHolder* ch = known ? &m_holders[(h >> 16) % m_holders.size()] : nullptr;
    bool hot = (h >> 24) % 20 == 0;  // IsAlarmLog's rule
    PlateRect r = PlateRectOf(PlateVariantOf(id));
    std::string plate = PlateTextOf(id);
    out.BeginObject()
        .KeyInt("log_id", id)
        .KeyInt("log_id_in", lane.dir == 1 ? id - 1 : -1)
        .KeyInt("log_msg_id", 4000 + static_cast<int>((h >> 20) % 4))
        .KeyInt("is_alarm_msg", hot ? 1 : 0)
        .KeyInt("log_lpr_id", lane.lprId)
        .KeyInt("log_lane_id", lane.laneId)
        .KeyInt("log_parking_id", lane.parking)
        .KeyStr("access_date", DateText(ms))
        .KeyStr("log_utc_value", std::to_string(ms / 1000))
        .KeyInt("log_recog_cam", lane.recog.dvrId > 0 ? lane.recog.camId : -1)
        .KeyInt("log_plate_bottom", r.bottom)
        .KeyInt("log_plate_left", r.left)
        .KeyInt("log_plate_right", r.right)
        .KeyInt("log_plate_top", r.top)
        .KeyInt("log_pos_x", (r.left + r.right) / 2)
        .KeyInt("log_pos_y", (r.top + r.bottom) / 2)
        .KeyStr("v_platenointcode", plate)
        .KeyInt("ch_id", ch ? ch->chId : -1)
        .KeyInt("log_hotlist_id", hot ? 1 : -1)
        .KeyStr("log_msg", known ? "Vehicle Access Granted" : "Unregistered Vehicle")
        .KeyStr("log_lane", lane.laneName.empty() ? "Lane " + std::to_string(lane.laneId) : lane.laneName)
        .KeyStr("log_direction", lane.dir == 1 ? "OUT" : "IN")
        .KeyStr("log_area", lane.lprName)
        .KeyStr("log_parking", "Parking " + std::to_string(lane.parking))
        .KeyStr("log_time", Time14(ms, false))
        .KeyStr("log_utc", Time14(ms, true))
        .KeyInt("log_staytime_value", lane.dir == 1 ? static_cast<int>((h >> 30) % 36000) : 0)
        .KeyStr("log_plateno_recog", plate)
        .KeyStr("log_plateno_old", "")
        .KeyStr("log_card_no", ch ? ch->cardNo : "")
        .KeyStr("v_card_no", ch ? ch->cardNo : "")
        .KeyStr("v_plateno", known ? plate : "")
        .KeyStr("v_photo", "")
        .KeyStr("v_brand", known ? Pick(kBrands, h >> 36) : "")
        .KeyStr("v_model", known ? "Sedan" : "")
        .KeyStr("v_color", known ? Pick(kColors, h >> 40) : "")
        .KeyStr("v_type", known ? "CAR" : "")
        .KeyStr("v_status", known ? "ACTIVE" : "")
        .KeyInt("v_auto_inactive", 0)
        .KeyStr("v_ticket", "")
        .KeyStr("v_access_group", known ? "Staff Parking" : "")
        .KeyStr("v_activation", known ? "20240101000000" : "")
        .KeyStr("v_deactivation", known ? "20301231235959" : "");
    for (int i = 1; i <= 6; ++i) out.KeyStr("v_def0" + std::to_string(i), "");
    out.KeyStr("log_operator", "")
        .KeyStr("ch_name", ch ? ch->firstName + " " + ch->lastName : "")
        .KeyStr("ch_first_name", ch ? ch->firstName : "")
        .KeyStr("ch_middle_name", "")
        .KeyStr("ch_last_name", ch ? ch->lastName : "")
        .KeyStr("ch_idcard_id", ch ? "ID" + ch->cardNo : "")
        .KeyStr("ch_birthday", ch ? ch->birthday : "")
        .KeyStr("ch_gender", ch ? ch->gender : "")
        .KeyStr("ch_photo", ch ? ch->photo : "")
        .KeyStr("h_address", ch ? "12 Harbour Street" : "")
        .KeyStr("h_zip", ch ? "10115" : "")
        .KeyStr("h_phone", "")
        .KeyStr("h_fax", "")
        .KeyStr("h_mobile", ch ? "+49 170 555" + std::to_string(ch->chId) : "")
        .KeyStr("h_web", "")
        .KeyStr("h_email", "")
        .KeyStr("h_note", "")
        .KeyStr("b_company", ch ? ch->company : "")
        .KeyStr("b_hire", "")
        .KeyStr("b_separation", "")
        .KeyStr("b_employee_id", ch ? "E" + std::to_string(ch->chId) : "")
        .KeyStr("b_job_title", ch ? ch->jobTitle : "")
        .KeyStr("b_division", "")
        .KeyStr("b_department", ch ? ch->department : "");
    Blank(out, {"b_office", "b_address", "b_zip", "b_phone", "b_phone_ext", "b_fax", "b_web", "b_email",
                "b_notes"});
    for (int i = 1; i <= 10; ++i) out.KeyStr(i < 10 ? "u_def0" + std::to_string(i) : "u_def10", "");
    std::string base = m_tag + "_lpr_" + std::to_string(id) + "_";
    out.KeyStr("log_snapshot1", base + "1.jpg").KeyStr("log_snapshot2", base + "2.jpg");
    for (int i = 3; i <= 7; ++i) out.KeyStr("log_snapshot" + std::to_string(i), "");
    out.KeyStr("log_playback1", Playback(ms, lane.recog))
        .KeyStr("log_playback2", Playback(ms, lane.overview));
    for (int i = 3; i <= 7; ++i) out.KeyStr("log_playback" + std::to_string(i), "");
    out.KeyStr("log_hotlist", hot ? "Stolen Vehicles" : "")
        .KeyStr("log_hotlist_memo", hot ? "Report to security desk" : "")
        .EndObject();
}

// Belongs to no door or holder, so it has neither snapshot nor playback. The device may be a
// controller or a recorder, and "Server" stands in when the model has none.
void CLogGenerator::WriteSystem(int id, int64_t ms, CJsonText& out) const {
    uint64_t h = Hash(LogCategory::system, id);
    out.BeginObject()
        .KeyInt("log_id", id)
        .KeyInt("log_msg_id", 5000 + static_cast<int>((h >> 20) % 6))
        .KeyStr("log_utc_value", std::to_string(ms / 1000))
        .KeyStr("log_msg", Pick(kSystemMsgs, h >> 20))
        .KeyStr("log_device", m_devices.empty() ? "Server" : m_devices[h % m_devices.size()])
        .KeyStr("log_operator", Pick(kOperators, h >> 40))
        .KeyStr("log_time", Time14(ms, false))
        .KeyStr("log_utc", Time14(ms, true))
        .EndObject();
}

// An I/O change together with the door that set it off. The trigger is fixed as a granted access,
// and its message id 1000 is the one WriteAccess uses for the first grant text.
void CLogGenerator::WriteIobox(int id, int64_t ms, CJsonText& out) const {
    uint64_t h = Hash(LogCategory::iobox, id);
    IoRef io = m_ios.empty() ? IoRef{-1, -1, -1, "", "", {}} : m_ios[h % m_ios.size()];
    // Shifted by 8 bits so that the door does not simply follow from the choice of I/O point
    // above.
    DoorRef door = m_doors.empty() ? DoorRef{-1, -1, "", "", {}} : m_doors[(h >> 8) % m_doors.size()];
    // The type picks the half of kIoMsgs and one hash bit picks the entry. An output (type 1) with
    // that bit set gives 3, so "Output Released" with message id 6003.
    int msgIdx = static_cast<int>(io.ioType == 1 ? 2 + (h >> 20) % 2 : (h >> 20) % 2);
    out.BeginObject()
        .KeyInt("log_id", id)
        .KeyInt("log_msg_id", 6000 + msgIdx)
        .KeyInt("log_iobox_id", io.ioboxId)
        .KeyInt("log_io_id", io.ioId)
        .KeyInt("log_io_type", io.ioType)
        .KeyInt("log_tri_src_type_id", 1)
        .KeyInt("log_tri_msg_id", 1000)
        .KeyInt("log_tri_gate_id", door.doorId)
        .KeyInt("log_tri_device_id", door.ctrlId)
        .KeyStr("access_date", DateText(ms))
        .KeyStr("log_utc_value", std::to_string(ms / 1000))
        .KeyStr("log_msg", kIoMsgs[msgIdx])
        .KeyStr("log_io", io.ioName.empty()
                              ? (io.ioType == 1 ? "Output " : "Input ") + std::to_string(io.ioId)
                              : io.ioName)
        .KeyStr("log_tri_src_type", "Door")
        .KeyStr("log_tri_msg", "Access Granted")
        .KeyStr("log_tri_gate", door.doorName)
        .KeyStr("log_tri_data", "")
        .KeyStr("log_time", Time14(ms, false))
        .KeyStr("log_utc", Time14(ms, true))
        .KeyStr("log_snapshot1", m_tag + "_iob_" + std::to_string(id) + "_1.jpg")
        .KeyStr("log_snapshot2", "")
        .KeyStr("log_playback1", Playback(ms, io.cam))
        .KeyStr("log_playback2", "")
        .EndObject();
}

}  // namespace kylsim
