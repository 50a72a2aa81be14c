/*
 * Flattens the different log types of a received record into one row layout and names each row by
 * a key. RowFromRecord takes the category from the record's command id, but the texts and ids from
 * whichever log type its variant holds. The alarm state is set last, because some of those types
 * carry their own alarm flag. The functions keep no state, so the order of calls does not matter.
 */
#include "modules/remotelog/LogRow.h"

#include <variant>

namespace rlmod {

// The category is written as its number, so alarm log 57 ends in "/1/57" and event log 57 of the
// same host in "/2/57". Changing the enum's values or this layout changes the key of every row.
std::string RowKey(const kyl::GUID& host, Category category, int32_t logId) {
    return kyl::GuidToString(host) + "/" + std::to_string(int(category)) + "/" + std::to_string(logId);
}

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

uint16_t CamerasCommandOf(Category category) {
    switch (category) {
        case Category::access: return remotelog::REMOTELOGDLL_CB_ACCESS_CAMERAS;
        case Category::alarm: return remotelog::REMOTELOGDLL_CB_ALARM_CAMERAS;
        case Category::event: return remotelog::REMOTELOGDLL_CB_EVENT_CAMERAS;
        case Category::lpr: return remotelog::REMOTELOGDLL_CB_LPR_CAMERAS;
        case Category::iobox: return remotelog::REMOTELOGDLL_CB_IOBOX_CAMERAS;
        // 0 stands for no command: a row of category none has no camera callback.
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
        default: return "";
    }
}

namespace {

// "Ann" with card "1234" gives "Ann (1234)"; with one part empty the other stands alone without
// brackets, and two empty parts give an empty text.
std::string Person(const std::string& name, const std::string& card) {
    if (name.empty()) return card;
    if (card.empty()) return name;
    return name + " (" + card + ")";
}

}  // namespace

// An update record leaves out untouched. Any other record resets out first, so the caller must set
// rowId and receivedMs after this call, not before.
bool RowFromRecord(const remotelog::LOGRECORD& rec, LOGROW& out) {
    if (rec.update) return false;
    out = LOGROW{};
    out.category = CategoryOfCommand(rec.commandId);
    out.host = rec.host.guid;
    out.server = rec.host.name;
    out.address = rec.host.address;
    // get_if gives null unless the variant holds that very type, so at most one branch runs. When
    // none matches, logId stays -1 and the texts stay empty.
    if (const auto* a = std::get_if<KYLACCESSLOG>(&rec.log)) {
        out.logId = a->log_id;
        out.time = a->log_time;
        out.place = a->log_door;
        out.subject = Person(a->ch_name, a->c_no);
        out.card = a->c_no;
        out.message = a->log_msg;
        out.deviceId = a->log_controller_id;
        out.pointId = a->log_door_id;
        out.playback = a->log_playback1;
        out.snapshot = a->log_snapshot1;
        out.photoPath = a->ch_photo;
    } else if (const auto* al = std::get_if<KYLALARMLOG>(&rec.log)) {
        // An alarm is timed by its start. This branch sets no subject or card, so both stay empty.
        out.logId = al->log_id;
        out.time = al->log_time_start;
        out.place = al->log_door;
        out.message = al->log_msg;
        out.deviceId = al->log_controller_id;
        out.pointId = al->log_door_id;
        out.playback = al->log_playback1;
        out.snapshot = al->log_snapshot1;
        // Every row of the alarm category is an alarm the operator works.
        out.alarm = true;
    } else if (const auto* e = std::get_if<KYLEVENTLOG>(&rec.log)) {
        out.logId = e->log_id;
        out.time = e->log_time;
        out.place = e->log_door;
        out.subject = Person(e->ch_name, e->c_no);
        out.card = e->c_no;
        out.message = e->log_msg;
        out.deviceId = e->log_controller_id;
        out.pointId = e->log_door_id;
        out.playback = e->log_playback1;
        out.snapshot = e->log_snapshot1;
        // An event can be an alarm too, so code that looks for alarms must test the alarm field
        // and not the category.
        out.alarm = e->is_alarm_msg != 0;
    } else if (const auto* io = std::get_if<KYLIOBOXLOG>(&rec.log)) {
        out.logId = io->log_id;
        out.time = io->log_time;
        out.place = io->log_io;
        out.subject = io->log_tri_gate;
        out.message = io->log_msg;
        out.deviceId = io->log_iobox_id;
        out.pointId = io->log_io_id;
        out.playback = io->log_playback1;
        out.snapshot = io->log_snapshot1;
    } else if (const auto* l = std::get_if<KYLLPRLOG>(&rec.log)) {
        out.logId = l->log_id;
        out.time = l->log_time;
        out.place = l->log_lane;
        out.subject = l->log_plateno_recog;
        out.card = l->log_card_no;
        out.message = l->log_msg;
        out.deviceId = l->log_lpr_id;
        out.pointId = l->log_lane_id;
        out.playback = l->log_playback1;
        out.snapshot = l->log_snapshot1;
        out.alarm = l->is_alarm_msg != 0;
    }
    // This must follow the branches, which decide alarm. A new alarm starts unacknowledged; any
    // other row has no alarm state.
    out.ack = out.alarm ? AckState::unacknowledged : AckState::none;
    // An unknown command id gives false here although out has been filled, so the result has to be
    // checked before the row is used.
    return out.category != Category::none;
}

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
