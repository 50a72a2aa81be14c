/*
 * Turns the log records and status alarms the module receives into rows of one common shape, and
 * tower logs into action rows. A log record goes through RowFromRecord, which takes the category
 * from the command and the fields from whichever log type the record holds. A status alarm has no
 * log id, so StatusAlarmRow has StatusAlarmLogId derive one from the alarm's source. Either way
 * the row ends up with the host, category and log id that RowKey joins into its key. The functions
 * keep no state between calls.
 */
#include "modules/remotelog/LogRow.h"

#include <ctime>
#include <variant>

#include "abi/remotelog/LogDevice.h"

namespace rlmod {

// The category is part of the key so that equal log ids in two categories stay apart. It goes in
// as its number, so renumbering Category changes the keys.
std::string RowKey(const kyl::GUID& host, Category category, int32_t logId) {
    return kyl::GuidToString(host) + "/" + std::to_string(int(category)) + "/" + std::to_string(logId);
}

// An unknown command gives none, which makes RowFromRecord return false.
Category CategoryOfCommand(uint16_t commandId) {
    switch (commandId) {
        case remotelog::REMOTELOGDLL_CMD_KYLMGR_LOG_ACCESS_DATA: return Category::access;
        case remotelog::REMOTELOGDLL_CMD_KYLMGR_LOG_ALARM_DATA: return Category::alarm;
        case remotelog::REMOTELOGDLL_CMD_KYLMGR_LOG_EVENT_DATA: return Category::event;
        case remotelog::REMOTELOGDLL_CMD_KYLMGR_LOG_LPR_DATA: return Category::lpr;
        case remotelog::REMOTELOGDLL_CMD_KYLMGR_LOG_IOBOX_DATA: return Category::iobox;
        default: return Category::none;
    }
}

// 0 means there is no cameras command, as for status rows; a caller must check for it before
// sending.
uint16_t CamerasCommandOf(Category category) {
    switch (category) {
        case Category::access: return remotelog::REMOTELOGDLL_CB_ACCESS_CAMERAS;
        case Category::alarm: return remotelog::REMOTELOGDLL_CB_ALARM_CAMERAS;
        case Category::event: return remotelog::REMOTELOGDLL_CB_EVENT_CAMERAS;
        case Category::lpr: return remotelog::REMOTELOGDLL_CB_LPR_CAMERAS;
        case Category::iobox: return remotelog::REMOTELOGDLL_CB_IOBOX_CAMERAS;
        default: return 0;
    }
}

const char* CategoryName(Category category) {
    switch (category) {
        case Category::access: return "Access";
        case Category::alarm: return "Alarm";
        case Category::event: return "Event";
        case Category::lpr: return "LPR";
        case Category::iobox: return "IO box";
        case Category::status: return "Status";
        default: return "";
    }
}

namespace {

// Name "Visitor" with card "1234" gives "Visitor (1234)"; if one is empty the other stands alone,
// without brackets.
std::string Person(const std::string& name, const std::string& card) {
    if (name.empty()) return card;
    if (card.empty()) return name;
    return name + " (" + card + ")";
}

}  // namespace

// False has two forms: for an update out is left untouched, while for an unknown command it has
// already been overwritten. Callers should use out only on true.
bool RowFromRecord(const remotelog::LOGRECORD& rec, LOGROW& out) {
    if (rec.update) return false;
    // Clears what an earlier record left, since the branches below set different fields and a
    // reused row would mix the two.
    out = LOGROW{};
    out.category = CategoryOfCommand(rec.commandId);
    out.host = rec.host.guid;
    out.server = rec.host.name;
    out.address = rec.host.address;
    if (const auto* a = std::get_if<KYLACCESSLOG>(&rec.log)) {
        out.logId = a->log_id;
        out.code = a->log_msg_id;
        out.time = a->log_time;
        out.utc = a->log_utc;
        out.place = a->log_door;
        out.subject = Person(a->ch_name, a->c_no);
        out.card = a->c_no;
        out.message = a->log_msg;
        out.playback = a->log_playback1;
        out.snapshot = a->log_snapshot1;
        out.photoPath = a->ch_photo;
    } else if (const auto* al = std::get_if<KYLALARMLOG>(&rec.log)) {
        // An alarm log has a start time, which becomes the row's time; subject and card are not
        // filled here.
        out.logId = al->log_id;
        out.code = al->log_msg_id;
        out.time = al->log_time_start;
        out.utc = al->log_utc_start;
        out.place = al->log_door;
        out.message = al->log_msg;
        out.playback = al->log_playback1;
        out.snapshot = al->log_snapshot1;
        // Every row of the alarm category is an alarm the operator works.
        out.alarm = true;
    } else if (const auto* e = std::get_if<KYLEVENTLOG>(&rec.log)) {
        out.logId = e->log_id;
        out.code = e->log_msg_id;
        out.time = e->log_time;
        out.utc = e->log_utc;
        out.place = e->log_door;
        out.subject = Person(e->ch_name, e->c_no);
        out.card = e->c_no;
        out.message = e->log_msg;
        out.playback = e->log_playback1;
        out.snapshot = e->log_snapshot1;
        // Unlike the alarm log, an event is an alarm only if its record says so; the same goes for
        // LPR below.
        out.alarm = e->is_alarm_msg != 0;
    } else if (const auto* io = std::get_if<KYLIOBOXLOG>(&rec.log)) {
        out.logId = io->log_id;
        out.code = io->log_msg_id;
        out.time = io->log_time;
        out.utc = io->log_utc;
        // The IO takes the place of the door, and the triggering gate that of the person.
        out.place = io->log_io;
        out.subject = io->log_tri_gate;
        out.message = io->log_msg;
        out.playback = io->log_playback1;
        out.snapshot = io->log_snapshot1;
    } else if (const auto* l = std::get_if<KYLLPRLOG>(&rec.log)) {
        out.logId = l->log_id;
        out.code = l->log_msg_id;
        out.time = l->log_time;
        out.utc = l->log_utc;
        out.place = l->log_lane;
        out.subject = l->log_plateno_recog;
        out.card = l->log_card_no;
        out.message = l->log_msg;
        out.playback = l->log_playback1;
        out.snapshot = l->log_snapshot1;
        out.alarm = l->is_alarm_msg != 0;
    }
    // Done once for all log types, after the branches, as LogDevice works from the log itself.
    const remotelog::LOGDEVICE device = remotelog::LogDevice(rec.log);
    out.deviceId = device.deviceId;
    out.pointId = device.pointId;
    // Has to come after the branches, which decide alarm.
    out.ack = out.alarm ? AckState::unacknowledged : AckState::none;
    return out.category != Category::none;
}

// How many conditions each kind can report, numbered from 0. The 3 for a host must match the
// length of kHostWords.
int StatusAlarmBits(remotelog::StatusAlarmKind kind) {
    switch (kind) {
        case remotelog::StatusAlarmKind::door: return remotelog::kDoorAlarmFlags;
        case remotelog::StatusAlarmKind::host: return 3;
        case remotelog::StatusAlarmKind::stream: return 1;
    }
    return 0;
}

// The same source and bit give the same id each time, so a condition that comes back gets the same
// row key. The time and texts are left out for that reason, and the host is added by RowKey.
int32_t StatusAlarmLogId(const remotelog::STATUSALARM& a, int bit) {
    std::string source;
    switch (a.kind) {
        // Device 12, point 3 and bit 1 give "door/12/3/1". Changing this format changes the ids.
        case remotelog::StatusAlarmKind::door:
            source = "door/" + std::to_string(a.deviceId) + "/" + std::to_string(a.pointId) + "/" +
                     std::to_string(bit);
            break;
        case remotelog::StatusAlarmKind::host: source = "host/" + std::to_string(bit); break;
        case remotelog::StatusAlarmKind::stream:
            // The bit is left out, as a stream has just one condition.
            source = "stream/" + kyl::GuidToString(a.deviceGuid) + "/" + std::to_string(a.deviceId);
            break;
    }
    // A 32-bit FNV-1a hash; the multiplication is meant to wrap, which unsigned arithmetic allows.
    uint32_t h = 2166136261u;
    for (unsigned char c : source) {
        h ^= c;
        h *= 16777619u;
    }
    // Dropping the top bit keeps the id from being negative: 0x80000005 becomes 5.
    return int32_t(h & 0x7FFFFFFFu);
}

namespace {

// Indexed by bit. If kDoorAlarmFlags grows without a new word here, the added entry is null, and a
// row's message cannot be made from that.
const char* const kDoorWords[remotelog::kDoorAlarmFlags] = {
    "Door Alarm", "Forced Open", "Duress", "Tamper", "Fire Alarm", "Held Open", "Tailgating", "Urgent Code"};
const char* const kHostWords[3] = {"Not answering", "Lost", "Refused"};

std::string Joined(const std::string& a, const std::string& sep, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + sep + b;
}

// The program's reason for a host or stream alarm may already begin with the condition's own
// word ("Lost: the server logged us out"): the row names it once.
std::string WordAndReason(const std::string& word, const std::string& reason) {
    // rfind with position 0 tests only the beginning. For the word "Lost", the reason "timeout"
    // gives "Lost: timeout", and "Lost: timeout" is returned as it is.
    if (!word.empty() && (reason == word || reason.rfind(word + ": ", 0) == 0)) return reason;
    return Joined(word, ": ", reason);
}

}  // namespace

LOGROW StatusAlarmRow(const remotelog::STATUSALARM& a, int bit, int64_t nowMs) {
    LOGROW r;
    r.category = Category::status;
    r.host = a.host;
    r.logId = StatusAlarmLogId(a, bit);
    r.receivedMs = nowMs;
    // Whole seconds are enough for the text; receivedMs keeps the milliseconds. The text is in the
    // workstation's local time.
    const std::time_t t = std::time_t(nowMs / 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    r.time = when;
    r.server = a.server;
    // Guards both bitText and kDoorWords against a bit outside their range; a door alarm with such
    // a bit gets an empty message.
    const bool known = bit >= 0 && bit < remotelog::kDoorAlarmFlags;
    // The program's own text for the bit, when there is one, goes before the built-in words.
    const std::string given = known ? a.bitText[bit] : std::string();
    switch (a.kind) {
        case remotelog::StatusAlarmKind::door:
            r.place = Joined(a.device, " / ", a.point);
            r.message = !given.empty() ? given : known ? kDoorWords[bit] : "";
            r.deviceId = a.deviceId;
            r.pointId = a.pointId;
            break;
        case remotelog::StatusAlarmKind::host: {
            // The host table is shorter than the range known covers: bit 5 is known yet has no
            // word here, and without a given text the message is then the reason alone.
            const char* word = known && bit < 3 ? kHostWords[bit] : "";
            r.message = WordAndReason(!given.empty() ? given : word, a.reason);
            break;
        }
        case remotelog::StatusAlarmKind::stream:
            r.place = Joined(a.device, " / ", a.point);
            r.message = WordAndReason(!given.empty() ? given : "Stream lost", a.reason);
            r.deviceId = a.deviceId;
            r.deviceGuid = a.deviceGuid;
            break;
    }
    r.alarm = true;
    r.ack = AckState::unacknowledged;
    r.alarmKind = int32_t(a.kind);
    r.alarmBit = bit;
    r.active = true;
    return r;
}

// Copies field by field; only the user changes form, from a GUID to its text.
ACTIONROW ActionFromTowerLog(const remotelog::TOWERLOG& log) {
    ACTIONROW a;
    a.user = kyl::GuidToString(log.user);
    a.eventCode = log.eventCode;
    a.seconds = log.seconds;
    a.milliseconds = log.milliseconds;
    a.message = log.message;
    a.target = log.target;
    a.text3 = log.text3;
    a.text4 = log.text4;
    a.text5 = log.text5;
    return a;
}

}  // namespace rlmod
