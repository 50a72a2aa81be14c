#include "abi/remotelog/RemoteLogRecords.h"

#include <cstdio>
#include <cstring>

#include "platform/TextConv.h"

namespace remotelog {

namespace {

template <class T>
struct TEXTFIELD {
    uint32_t off;
    uint32_t chars;
    std::string T::*member;
};
template <class T>
struct NUMFIELD {
    uint32_t off;
    uint32_t width;  // 4, or 8 for a sign-extended int64
    int32_t T::*member;
};
struct FIXEDFIELD {
    uint32_t off;
    int32_t value;
};

// Field tables of the five log records; every byte not named stays zero.
const TEXTFIELD<KYLACCESSLOG> kAccessTexts[] = {
    {1648, 128, &KYLACCESSLOG::log_msg},
    {1904, 128, &KYLACCESSLOG::log_door},
    {2160, 128, &KYLACCESSLOG::log_direction},
    {2416, 128, &KYLACCESSLOG::log_time},
    {2672, 128, &KYLACCESSLOG::log_utc},
    {2928, 128, &KYLACCESSLOG::ch_name},
    {3184, 128, &KYLACCESSLOG::c_no},
    {3440, 128, &KYLACCESSLOG::log_area},
    {3696, 256, &KYLACCESSLOG::log_playback1},
    {4208, 256, &KYLACCESSLOG::log_snapshot1},
    {4720, 256, &KYLACCESSLOG::log_playback2},
    {5232, 256, &KYLACCESSLOG::log_snapshot2},
    {5744, 128, &KYLACCESSLOG::ch_first_name},
    {6000, 128, &KYLACCESSLOG::ch_middle_name},
    {6256, 128, &KYLACCESSLOG::ch_last_name},
    {6512, 128, &KYLACCESSLOG::ch_idcard_no},
    {6768, 128, &KYLACCESSLOG::ch_gender},
    {7024, 128, &KYLACCESSLOG::ch_birthday},
    {7280, 512, &KYLACCESSLOG::ch_photo},
    {8816, 128, &KYLACCESSLOG::h_address},
    {9072, 128, &KYLACCESSLOG::h_zip},
    {9328, 128, &KYLACCESSLOG::h_phone},
    {9584, 128, &KYLACCESSLOG::h_mobile},
    {9840, 128, &KYLACCESSLOG::h_web},
    {10096, 128, &KYLACCESSLOG::h_email},
    {10352, 128, &KYLACCESSLOG::h_notes},
    {10608, 128, &KYLACCESSLOG::b_company},
    {10864, 128, &KYLACCESSLOG::b_hire},
    {11120, 128, &KYLACCESSLOG::b_separation},
    {11376, 128, &KYLACCESSLOG::b_address},
    {11632, 128, &KYLACCESSLOG::b_zip},
    {11888, 128, &KYLACCESSLOG::b_employee_id},
    {12144, 128, &KYLACCESSLOG::b_job_title},
    {12400, 128, &KYLACCESSLOG::b_division},
    {12656, 128, &KYLACCESSLOG::b_department},
    {12912, 128, &KYLACCESSLOG::b_office},
    {13168, 128, &KYLACCESSLOG::b_phone},
    {13424, 128, &KYLACCESSLOG::b_phone_ext},
    {13680, 128, &KYLACCESSLOG::b_fax},
    {13936, 128, &KYLACCESSLOG::b_web},
    {14192, 128, &KYLACCESSLOG::b_email},
    {14448, 128, &KYLACCESSLOG::b_notes},
    {14704, 128, &KYLACCESSLOG::u_def01},
    {14960, 128, &KYLACCESSLOG::u_def02},
    {15216, 128, &KYLACCESSLOG::u_def03},
    {15472, 128, &KYLACCESSLOG::u_def04},
    {15728, 128, &KYLACCESSLOG::u_def05},
    {15984, 128, &KYLACCESSLOG::u_def06},
    {16240, 128, &KYLACCESSLOG::u_def07},
    {16496, 128, &KYLACCESSLOG::u_def08},
    {16752, 128, &KYLACCESSLOG::u_def09},
    {17008, 128, &KYLACCESSLOG::u_def10},
    {17264, 128, &KYLACCESSLOG::c_code},
    {17520, 128, &KYLACCESSLOG::c_type},
    {17776, 128, &KYLACCESSLOG::c_status},
    {18032, 128, &KYLACCESSLOG::c_activation},
    {18288, 128, &KYLACCESSLOG::c_deactivation},
    {18544, 128, &KYLACCESSLOG::c_privilege},
    {18800, 128, &KYLACCESSLOG::c_access_group},
    {19056, 128, &KYLACCESSLOG::c_support},
    {19312, 128, &KYLACCESSLOG::c_disable_lock_card},
    {19568, 128, &KYLACCESSLOG::c_def01},
    {19824, 128, &KYLACCESSLOG::c_def02},
    {20080, 128, &KYLACCESSLOG::c_def03},
    {20336, 128, &KYLACCESSLOG::c_def04},
    {20592, 128, &KYLACCESSLOG::c_def05},
    {20848, 128, &KYLACCESSLOG::c_def06},
    {21104, 128, &KYLACCESSLOG::h_fax},
    {21404, 128, &KYLACCESSLOG::log_utc_value},
    {21660, 128, &KYLACCESSLOG::c_vc_status},
};
const NUMFIELD<KYLACCESSLOG> kAccessNums[] = {
    {88, 8, &KYLACCESSLOG::log_id},
    {21360, 8, &KYLACCESSLOG::c_auto_inactive},
    {21372, 4, &KYLACCESSLOG::log_msg_id},
    {21380, 4, &KYLACCESSLOG::log_controller_id},
    {21384, 4, &KYLACCESSLOG::log_door_id},
    {21388, 8, &KYLACCESSLOG::c_id},
    {21396, 8, &KYLACCESSLOG::ch_id},
};
const FIXEDFIELD kAccessFixed[] = {
    {21368, -1},
};
const TEXTFIELD<KYLALARMLOG> kAlarmTexts[] = {
    {1648, 128, &KYLALARMLOG::log_msg},
    {1904, 128, &KYLALARMLOG::log_door},
    {2160, 128, &KYLALARMLOG::log_time_start},
    {2416, 128, &KYLALARMLOG::log_time_end},
    {2672, 128, &KYLALARMLOG::log_utc_start},
    {2928, 128, &KYLALARMLOG::log_utc_end},
    {3184, 128, &KYLALARMLOG::log_duration},
    {3440, 256, &KYLALARMLOG::log_playback1},
    {3952, 256, &KYLALARMLOG::log_snapshot1},
    {4464, 256, &KYLALARMLOG::log_playback2},
    {4976, 256, &KYLALARMLOG::log_snapshot2},
    {5508, 128, &KYLALARMLOG::log_utc_start_value},
    {5764, 128, &KYLALARMLOG::log_utc_end_value},
};
const NUMFIELD<KYLALARMLOG> kAlarmNums[] = {
    {88, 8, &KYLALARMLOG::log_id},
    {5488, 4, &KYLALARMLOG::log_msg_id},
    {5492, 4, &KYLALARMLOG::is_alarm_msg},
    {5500, 4, &KYLALARMLOG::log_controller_id},
    {5504, 4, &KYLALARMLOG::log_door_id},
};
const FIXEDFIELD kAlarmFixed[] = {
    {5496, -1},
};
const TEXTFIELD<KYLEVENTLOG> kEventTexts[] = {
    {1648, 128, &KYLEVENTLOG::log_msg},
    {1904, 128, &KYLEVENTLOG::log_door},
    {2160, 128, &KYLEVENTLOG::ch_name},
    {2416, 128, &KYLEVENTLOG::c_no},
    {2672, 128, &KYLEVENTLOG::log_operator},
    {2928, 128, &KYLEVENTLOG::log_time},
    {3184, 128, &KYLEVENTLOG::log_utc},
    {3440, 256, &KYLEVENTLOG::log_playback1},
    {3952, 256, &KYLEVENTLOG::log_snapshot1},
    {4464, 256, &KYLEVENTLOG::log_playback2},
    {4976, 256, &KYLEVENTLOG::log_snapshot2},
    {5524, 128, &KYLEVENTLOG::log_utc_value},
};
const NUMFIELD<KYLEVENTLOG> kEventNums[] = {
    {88, 8, &KYLEVENTLOG::log_id},
    {5488, 4, &KYLEVENTLOG::log_msg_id},
    {5492, 4, &KYLEVENTLOG::is_alarm_msg},
    {5500, 4, &KYLEVENTLOG::log_controller_id},
    {5504, 4, &KYLEVENTLOG::log_door_id},
    {5508, 8, &KYLEVENTLOG::c_id},
    {5516, 8, &KYLEVENTLOG::ch_id},
};
const FIXEDFIELD kEventFixed[] = {
    {5496, -1},
};
const TEXTFIELD<KYLIOBOXLOG> kIoBoxTexts[] = {
    {1648, 128, &KYLIOBOXLOG::log_msg},
    {1904, 128, &KYLIOBOXLOG::log_io},
    {2160, 128, &KYLIOBOXLOG::log_tri_src_type},
    {2416, 128, &KYLIOBOXLOG::log_tri_msg},
    {2672, 128, &KYLIOBOXLOG::log_tri_data},
    {2928, 128, &KYLIOBOXLOG::log_tri_gate},
    {3184, 128, &KYLIOBOXLOG::log_time},
    {3440, 128, &KYLIOBOXLOG::log_utc},
    {3696, 256, &KYLIOBOXLOG::log_playback1},
    {4208, 256, &KYLIOBOXLOG::log_snapshot1},
    {4720, 256, &KYLIOBOXLOG::log_playback2},
    {5232, 256, &KYLIOBOXLOG::log_snapshot2},
    {5752, 128, &KYLIOBOXLOG::log_utc_value},
};
const NUMFIELD<KYLIOBOXLOG> kIoBoxNums[] = {
    {88, 8, &KYLIOBOXLOG::log_id},
    {5744, 4, &KYLIOBOXLOG::log_msg_id},
    {6008, 4, &KYLIOBOXLOG::log_iobox_id},
    {6012, 4, &KYLIOBOXLOG::log_io_id},
};
const FIXEDFIELD kIoBoxFixed[] = {
    {5748, 0},
};
const TEXTFIELD<KYLLPRLOG> kLprTexts[] = {
    {1144, 128, &KYLLPRLOG::log_msg},
    {1400, 128, &KYLLPRLOG::access_date},
    {1656, 128, &KYLLPRLOG::log_time},
    {1912, 128, &KYLLPRLOG::log_utc},
    {2168, 128, &KYLLPRLOG::log_utc_value},
    {2432, 256, &KYLLPRLOG::log_plateno_recog},
    {2944, 256, &KYLLPRLOG::log_plateno_old},
    {3456, 256, &KYLLPRLOG::log_card_no},
    {3968, 128, &KYLLPRLOG::log_operator},
    {4228, 128, &KYLLPRLOG::log_hotlist},
    {4484, 128, &KYLLPRLOG::log_hotlist_memo},
    {4740, 128, &KYLLPRLOG::log_lane},
    {5020, 128, &KYLLPRLOG::log_direction},
    {5276, 128, &KYLLPRLOG::log_area},
    {5540, 128, &KYLLPRLOG::log_parking},
    {5820, 256, &KYLLPRLOG::log_snapshot1},
    {6332, 256, &KYLLPRLOG::log_snapshot2},
    {6844, 256, &KYLLPRLOG::log_snapshot3},
    {7356, 256, &KYLLPRLOG::log_snapshot4},
    {7868, 256, &KYLLPRLOG::log_snapshot5},
    {8380, 256, &KYLLPRLOG::log_snapshot6},
    {8892, 256, &KYLLPRLOG::log_snapshot7},
    {9404, 256, &KYLLPRLOG::log_playback1},
    {9916, 256, &KYLLPRLOG::log_playback2},
    {10428, 256, &KYLLPRLOG::log_playback3},
    {10940, 256, &KYLLPRLOG::log_playback4},
    {11452, 256, &KYLLPRLOG::log_playback5},
    {11964, 256, &KYLLPRLOG::log_playback6},
    {12476, 256, &KYLLPRLOG::log_playback7},
    {12988, 128, &KYLLPRLOG::v_access_group},
    {13244, 128, &KYLLPRLOG::v_activation},
    {13500, 128, &KYLLPRLOG::v_deactivation},
    {13756, 128, &KYLLPRLOG::v_brand},
    {14012, 128, &KYLLPRLOG::v_model},
    {14268, 128, &KYLLPRLOG::v_color},
    {14524, 128, &KYLLPRLOG::v_photo},
    {14780, 128, &KYLLPRLOG::v_card_no},
    {15036, 128, &KYLLPRLOG::v_plateno},
    {15292, 128, &KYLLPRLOG::v_platenointcode},
    {15548, 128, &KYLLPRLOG::v_status},
    {15804, 128, &KYLLPRLOG::v_ticket},
    {16060, 128, &KYLLPRLOG::v_type},
    {16316, 128, &KYLLPRLOG::v_def01},
    {16572, 128, &KYLLPRLOG::v_def02},
    {16828, 128, &KYLLPRLOG::v_def03},
    {17084, 128, &KYLLPRLOG::v_def04},
    {17340, 128, &KYLLPRLOG::v_def05},
    {17596, 128, &KYLLPRLOG::v_def06},
    {17856, 128, &KYLLPRLOG::ch_idcard_id},
    {18112, 128, &KYLLPRLOG::ch_name},
    {18368, 128, &KYLLPRLOG::ch_first_name},
    {18624, 128, &KYLLPRLOG::ch_middle_name},
    {18880, 128, &KYLLPRLOG::ch_last_name},
    {19136, 128, &KYLLPRLOG::ch_birthday},
    {19392, 128, &KYLLPRLOG::ch_gender},
    {19648, 256, &KYLLPRLOG::ch_photo},
    {20168, 128, &KYLLPRLOG::u_def01},
    {20424, 128, &KYLLPRLOG::u_def02},
    {20680, 128, &KYLLPRLOG::u_def03},
    {20936, 128, &KYLLPRLOG::u_def04},
    {21192, 128, &KYLLPRLOG::u_def05},
    {21448, 128, &KYLLPRLOG::u_def06},
    {21704, 128, &KYLLPRLOG::u_def07},
    {21960, 128, &KYLLPRLOG::u_def08},
    {22216, 128, &KYLLPRLOG::u_def09},
    {22472, 128, &KYLLPRLOG::u_def10},
    {22728, 128, &KYLLPRLOG::h_address},
    {22984, 128, &KYLLPRLOG::h_email},
    {23240, 128, &KYLLPRLOG::h_fax},
    {23496, 128, &KYLLPRLOG::h_mobile},
    {23752, 128, &KYLLPRLOG::h_note},
    {24008, 128, &KYLLPRLOG::h_phone},
    {24264, 128, &KYLLPRLOG::h_web},
    {24520, 128, &KYLLPRLOG::h_zip},
    {24776, 128, &KYLLPRLOG::b_address},
    {25032, 128, &KYLLPRLOG::b_company},
    {25288, 128, &KYLLPRLOG::b_department},
    {25544, 128, &KYLLPRLOG::b_email},
    {25800, 128, &KYLLPRLOG::b_employee_id},
    {26056, 128, &KYLLPRLOG::b_fax},
    {26312, 128, &KYLLPRLOG::b_hire},
    {26568, 128, &KYLLPRLOG::b_job_title},
    {26824, 128, &KYLLPRLOG::b_notes},
    {27080, 128, &KYLLPRLOG::b_office},
    {27336, 128, &KYLLPRLOG::b_phone},
    {27592, 128, &KYLLPRLOG::b_phone_ext},
    {27848, 128, &KYLLPRLOG::b_web},
    {28104, 128, &KYLLPRLOG::b_separation},
    {28360, 128, &KYLLPRLOG::b_zip},
    {28616, 128, &KYLLPRLOG::b_division},
};
const NUMFIELD<KYLLPRLOG> kLprNums[] = {
    {1128, 8, &KYLLPRLOG::log_id},
    {1136, 4, &KYLLPRLOG::log_msg_id},
    {1140, 4, &KYLLPRLOG::is_alarm_msg},
    {2424, 4, &KYLLPRLOG::log_staytime_value},
    {2428, 4, &KYLLPRLOG::log_recog_cam},
    {4224, 4, &KYLLPRLOG::log_hotlist_id},
    {4996, 8, &KYLLPRLOG::log_lane_id},
    {5004, 8, &KYLLPRLOG::log_lpr_id},
    {5012, 8, &KYLLPRLOG::log_id_in},
    {5532, 8, &KYLLPRLOG::log_parking_id},
    {5796, 4, &KYLLPRLOG::log_plate_bottom},
    {5800, 4, &KYLLPRLOG::log_plate_left},
    {5804, 4, &KYLLPRLOG::log_plate_right},
    {5808, 4, &KYLLPRLOG::log_plate_top},
    {5812, 4, &KYLLPRLOG::log_pos_x},
    {5816, 4, &KYLLPRLOG::log_pos_y},
    {17852, 4, &KYLLPRLOG::ch_id},
};
const FIXEDFIELD kLprFixed[] = {
    {157400, -1},
};

template <class T, size_t NT, size_t NN, size_t NF>
struct LAYOUT {
    uint16_t id;
    size_t size;
    int32_t kind;
    uint32_t hostNameOff;
    uint32_t hostAddrOff;
    const TEXTFIELD<T> (&texts)[NT];
    const NUMFIELD<T> (&nums)[NN];
    const FIXEDFIELD (&fixed)[NF];
};
template <class T, size_t NT, size_t NN, size_t NF>
LAYOUT(uint16_t, size_t, int32_t, uint32_t, uint32_t, const TEXTFIELD<T> (&)[NT], const NUMFIELD<T> (&)[NN],
       const FIXEDFIELD (&)[NF]) -> LAYOUT<T, NT, NN, NF>;

const LAYOUT kAccess{REMOTELOGDLL_CMD_KYLMGR_LOG_ACCESS_DATA, kAccessSize, kKindAccess, 1136, 1392,
                     kAccessTexts, kAccessNums, kAccessFixed};
const LAYOUT kAlarm{REMOTELOGDLL_CMD_KYLMGR_LOG_ALARM_DATA, kAlarmSize, kKindAlarm, 1136, 1392,
                    kAlarmTexts, kAlarmNums, kAlarmFixed};
const LAYOUT kEvent{REMOTELOGDLL_CMD_KYLMGR_LOG_EVENT_DATA, kEventSize, kKindEvent, 1136, 1392,
                    kEventTexts, kEventNums, kEventFixed};
const LAYOUT kIoBox{REMOTELOGDLL_CMD_KYLMGR_LOG_IOBOX_DATA, kIoBoxSize, kKindIoBox, 1136, 1392,
                    kIoBoxTexts, kIoBoxNums, kIoBoxFixed};
const LAYOUT kLpr{REMOTELOGDLL_CMD_KYLMGR_LOG_LPR_DATA, kLprSize, kKindLpr, 616, 872,
                  kLprTexts, kLprNums, kLprFixed};

constexpr size_t kOffSender = 36;
constexpr size_t kOffHostGuid = 52;
constexpr size_t kOffKind = 68;
constexpr size_t kOffUpdateMark = 72;
constexpr size_t kOffPlateImage = 28880;
constexpr size_t kOffPlateSize = 156880;

template <class Layout, class T>
RECORD BuildLog(const Layout& layout, const LOGHOST& host, const T& log) {
    RECORD rec = NewRecord(layout.id, layout.size, kValueNewEntry);
    uint8_t* p = rec.data();
    PutGuid(p, kOffSender, SenderGuid());
    PutGuid(p, kOffHostGuid, host.guid);
    PutI32(p, kOffKind, layout.kind);
    PutWide(p, layout.hostNameOff, 128, host.name);
    PutWide(p, layout.hostAddrOff, 128, host.address);
    for (const auto& f : layout.texts) PutWide(p, f.off, f.chars, log.*f.member);
    for (const auto& f : layout.nums) {
        if (f.width == 8)
            PutI64(p, f.off, int64_t(log.*f.member));
        else
            PutI32(p, f.off, log.*f.member);
    }
    for (const auto& f : layout.fixed) PutI32(p, f.off, f.value);
    return rec;
}

template <class Layout, class T>
void ReadLog(const Layout& layout, const uint8_t* p, LOGRECORD& out, T& log) {
    out.host.name = GetWide(p, layout.hostNameOff, 128);
    out.host.address = GetWide(p, layout.hostAddrOff, 128);
    for (const auto& f : layout.texts) log.*f.member = GetWide(p, f.off, f.chars);
    for (const auto& f : layout.nums) log.*f.member = GetI32(p, f.off);  // low half of an int64
}

void PutU16(uint8_t* rec, size_t off, uint16_t v) {
    rec[off] = uint8_t(v);
    rec[off + 1] = uint8_t(v >> 8);
}

}  // namespace

kyl::GUID SenderGuid() {
    kyl::GUID g;
    kyl::GuidFromString("776D0608-0000-0000-0000-000000000000", g);
    return g;
}

RECORD NewRecord(uint16_t commandId, size_t size, uint32_t commandValue) {
    RECORD rec(size, 0);
    PutU16(rec.data(), kOffCommandId, commandId);
    PutU16(rec.data(), kOffMagic, kMagic);
    PutI32(rec.data(), kOffSize, int32_t(size));
    PutI32(rec.data(), kOffCommandValue, int32_t(commandValue));
    return rec;
}

int CommandIdOf(const uint8_t* cmd, size_t len) {
    if (!cmd || len < kHeaderSize || GetU16(cmd, kOffMagic) != kMagic) return -1;
    if (uint32_t(GetI32(cmd, kOffSize)) != len) return -1;
    return GetU16(cmd, kOffCommandId);
}

uint32_t RecordSizeOf(const uint8_t* cmd) {
    if (!cmd || GetU16(cmd, kOffMagic) != kMagic) return 0;
    return uint32_t(GetI32(cmd, kOffSize));
}

void PutI32(uint8_t* rec, size_t off, int32_t v) {
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) rec[off + i] = uint8_t(u >> (8 * i));
}

void PutI64(uint8_t* rec, size_t off, int64_t v) {
    const uint64_t u = uint64_t(v);
    for (int i = 0; i < 8; ++i) rec[off + i] = uint8_t(u >> (8 * i));
}

void PutGuid(uint8_t* rec, size_t off, const kyl::GUID& g) {
    PutI32(rec, off, int32_t(g.Data1));
    PutU16(rec, off + 4, g.Data2);
    PutU16(rec, off + 6, g.Data3);
    std::memcpy(rec + off + 8, g.Data4, 8);
}

void PutWide(uint8_t* rec, size_t off, size_t chars, const std::string& text) {
    kyl::CopyWideTextField(rec + off, chars * 2, text);
}

int32_t GetI32(const uint8_t* rec, size_t off) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(rec[off + i]) << (8 * i);
    return int32_t(u);
}

int64_t GetI64(const uint8_t* rec, size_t off) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t(rec[off + i]) << (8 * i);
    return int64_t(u);
}

uint16_t GetU16(const uint8_t* rec, size_t off) { return uint16_t(rec[off] | (rec[off + 1] << 8)); }

kyl::GUID GetGuid(const uint8_t* rec, size_t off) {
    kyl::GUID g;
    g.Data1 = uint32_t(GetI32(rec, off));
    g.Data2 = GetU16(rec, off + 4);
    g.Data3 = GetU16(rec, off + 6);
    std::memcpy(g.Data4, rec + off + 8, 8);
    return g;
}

std::string GetWide(const uint8_t* rec, size_t off, size_t chars) {
    return kyl::ReadWideTextField(rec + off, chars * 2);
}

RECORD BuildConnect(const CONNECTDATA& data) {
    RECORD rec = NewRecord(REMOTELOGDLL_CMD_SQLSVR_IOCP_CONNECT_DATA, kConnectSize, 0);
    PutI32(rec.data(), 40, data.clientKind);
    PutI32(rec.data(), 44, data.port);
    PutWide(rec.data(), 48, 32, data.address);
    PutWide(rec.data(), 112, 32, data.account);
    PutWide(rec.data(), 176, 32, data.password);
    return rec;
}

bool ReadConnect(const uint8_t* rec, size_t len, CONNECTDATA& out) {
    if (CommandIdOf(rec, len) != REMOTELOGDLL_CMD_SQLSVR_IOCP_CONNECT_DATA || len != kConnectSize) return false;
    out.clientKind = GetI32(rec, 40);
    out.port = GetI32(rec, 44);
    out.address = GetWide(rec, 48, 32);
    out.account = GetWide(rec, 112, 32);
    out.password = GetWide(rec, 176, 32);
    return true;
}

RECORD BuildPreTransMsg(uint32_t msgKey) {
    RECORD rec = NewRecord(REMOTELOGDLL_CMD_UI_PRETRANSMSG_DATA, kPreTransMsgSize, 0);
    PutI32(rec.data(), 36, int32_t(msgKey));
    return rec;
}

RECORD BuildCreate(uint32_t parentWnd, int32_t value) {
    RECORD rec = NewRecord(REMOTELOGDLL_CMD_KYLMGR_CREATE_DATA, kCreateSize, kValueCreate);
    PutI32(rec.data(), 52, int32_t(parentWnd));
    PutI32(rec.data(), 320, value);
    return rec;
}

bool ReadCreate(const uint8_t* rec, size_t len, CREATEDATA& out) {
    if (CommandIdOf(rec, len) != REMOTELOGDLL_CMD_KYLMGR_CREATE_DATA || len != kCreateSize) return false;
    out.parentWnd = uint32_t(GetI32(rec, 52));
    out.resultWnd = uint32_t(GetI32(rec, 316));
    out.value = GetI32(rec, 320);
    return true;
}

void WriteCreateResult(uint8_t* rec, uint32_t listWnd) { PutI32(rec, 316, int32_t(listWnd)); }

RECORD BuildAccessRecord(const LOGHOST& host, const KYLACCESSLOG& log) { return BuildLog(kAccess, host, log); }
RECORD BuildAlarmRecord(const LOGHOST& host, const KYLALARMLOG& log) { return BuildLog(kAlarm, host, log); }
RECORD BuildEventRecord(const LOGHOST& host, const KYLEVENTLOG& log) { return BuildLog(kEvent, host, log); }
RECORD BuildIoBoxRecord(const LOGHOST& host, const KYLIOBOXLOG& log) { return BuildLog(kIoBox, host, log); }
RECORD BuildLprRecord(const LOGHOST& host, const KYLLPRLOG& log) { return BuildLog(kLpr, host, log); }

RECORD BuildPhotoUpdate(const kyl::GUID& hostGuid, int32_t logId, const std::string& photoPath) {
    RECORD rec = NewRecord(REMOTELOGDLL_CMD_KYLMGR_LOG_ACCESS_DATA, kAccessSize, kValueUpdate);
    uint8_t* p = rec.data();
    PutGuid(p, kOffSender, SenderGuid());
    PutGuid(p, kOffHostGuid, hostGuid);
    PutI32(p, kOffKind, kKindAccess);
    PutI32(p, kOffUpdateMark, 4);
    PutI64(p, 88, logId);
    PutWide(p, 7280, 512, photoPath);
    return rec;
}

RECORD BuildPlateUpdate(const kyl::GUID& hostGuid, int32_t logId, const std::string& logTime,
                        const std::string& snapshotName, const uint8_t* jpeg, size_t size) {
    RECORD rec = NewRecord(REMOTELOGDLL_CMD_KYLMGR_LOG_LPR_DATA, kLprSize, kValueUpdate);
    uint8_t* p = rec.data();
    PutGuid(p, kOffSender, SenderGuid());
    PutGuid(p, kOffHostGuid, hostGuid);
    PutI32(p, kOffKind, kKindLpr);
    PutI32(p, kOffUpdateMark, 4);
    PutI64(p, 1128, logId);
    PutWide(p, 1400, 128, logTime);
    PutWide(p, 5820, 256, snapshotName);
    if (jpeg && size > 0 && size <= kPlateImageMax) {
        std::memcpy(p + kOffPlateImage, jpeg, size);
        PutI64(p, kOffPlateSize, int64_t(size));
    }
    return rec;
}

bool ReadLogRecord(const uint8_t* rec, size_t len, LOGRECORD& out) {
    const int id = CommandIdOf(rec, len);
    out = LOGRECORD{};
    out.commandId = uint16_t(id);
    out.update = uint32_t(GetI32(rec, kOffCommandValue)) == kValueUpdate;
    switch (id) {
        case REMOTELOGDLL_CMD_KYLMGR_LOG_ACCESS_DATA:
            if (len != kAccessSize) return false;
            ReadLog(kAccess, rec, out, out.log.emplace<KYLACCESSLOG>());
            break;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_ALARM_DATA:
            if (len != kAlarmSize) return false;
            ReadLog(kAlarm, rec, out, out.log.emplace<KYLALARMLOG>());
            break;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_EVENT_DATA:
            if (len != kEventSize) return false;
            ReadLog(kEvent, rec, out, out.log.emplace<KYLEVENTLOG>());
            break;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_IOBOX_DATA:
            if (len != kIoBoxSize) return false;
            ReadLog(kIoBox, rec, out, out.log.emplace<KYLIOBOXLOG>());
            break;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_LPR_DATA: {
            if (len != kLprSize) return false;
            KYLLPRLOG& lpr = out.log.emplace<KYLLPRLOG>();
            ReadLog(kLpr, rec, out, lpr);
            if (out.update) {
                // The update names the log time at 1400 (the access_date field of a new entry).
                lpr.log_time = GetWide(rec, 1400, 128);
                const int64_t size = GetI64(rec, kOffPlateSize);
                if (size > 0 && size <= int64_t(kPlateImageMax))
                    out.plateImage.assign(rec + kOffPlateImage, rec + kOffPlateImage + size);
            }
            break;
        }
        default: return false;
    }
    out.sender = GetGuid(rec, kOffSender);
    out.host.guid = GetGuid(rec, kOffHostGuid);
    out.kindCode = GetI32(rec, kOffKind);
    return true;
}

std::string TimeStampText(int64_t seconds, uint32_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof(text), "%lu%03u", static_cast<unsigned long>(uint32_t(seconds)),
                  milliseconds % 1000);
    return text;
}

RECORD BuildTowerLog(const TOWERLOG& log) {
    RECORD rec = NewRecord(REMOTELOGDLL_CMD_TOWER_LOG_DATA, kTowerLogSize, kValueNewEntry);
    uint8_t* p = rec.data();
    PutGuid(p, 36, log.user);
    PutI32(p, 52, log.eventCode);
    // The count is 32 bits wide and sign-extended into both fields.
    const int64_t seconds = int64_t(int32_t(uint32_t(log.seconds)));
    PutI64(p, 72, seconds);
    PutI64(p, 80, seconds);
    PutWide(p, 88, 256, log.message);
    if (!log.text5.empty()) PutWide(p, 600, 256, log.text5);
    PutWide(p, 1112, 256, log.target);
    PutWide(p, 1624, 64, log.text3);
    PutWide(p, 2316, 128, log.text4);
    PutWide(p, 2572, 128, TimeStampText(log.seconds, log.milliseconds));
    return rec;
}

bool ReadTowerLog(const uint8_t* rec, size_t len, TOWERLOG& out) {
    if (CommandIdOf(rec, len) != REMOTELOGDLL_CMD_TOWER_LOG_DATA || len != kTowerLogSize) return false;
    out.user = GetGuid(rec, 36);
    out.eventCode = GetI32(rec, 52);
    out.seconds = GetI64(rec, 72);
    out.message = GetWide(rec, 88, 256);
    out.text5 = GetWide(rec, 600, 256);
    out.target = GetWide(rec, 1112, 256);
    out.text3 = GetWide(rec, 1624, 64);
    out.text4 = GetWide(rec, 2316, 128);
    out.stamp = GetWide(rec, 2572, 128);
    out.milliseconds = out.stamp.size() >= 3 ? uint32_t(std::atoi(out.stamp.c_str() + out.stamp.size() - 3)) : 0;
    return true;
}

RECORD BuildClick(uint16_t commandId, const kyl::GUID& hostGuid, const std::string& logRef) {
    RECORD rec = NewRecord(commandId, kClickSize, 0);
    PutGuid(rec.data(), 36, hostGuid);
    kyl::CopyTextField(reinterpret_cast<char*>(rec.data() + kClickRefOffset), kClickRefBytes, logRef);
    return rec;
}

RECORD BuildCameras(uint16_t commandId, uint32_t rowKey) {
    RECORD rec = NewRecord(commandId, kCamerasSize, 0);
    PutI32(rec.data(), 36, int32_t(rowKey));
    return rec;
}

RECORD BuildStatus(int32_t status) {
    RECORD rec = NewRecord(REMOTELOGDLL_CB_SQLSVR_STATUS, kStatusSize, 0);
    PutI32(rec.data(), 36, status);
    return rec;
}

namespace {

struct ROWLAYOUT {
    size_t size;
    size_t logIdOff;
    size_t deviceOff;
    size_t pointOff;
};

bool RowLayoutOf(uint16_t commandId, ROWLAYOUT& l) {
    switch (commandId) {
        case REMOTELOGDLL_CB_ACCESS_CAMERAS: l = {kAccessRowSize, 68, 21976, 21980}; return true;
        case REMOTELOGDLL_CB_ALARM_CAMERAS:
        case REMOTELOGDLL_CB_EVENT_CAMERAS: l = {kAlarmRowSize, 68, 6096, 6100}; return true;
        case REMOTELOGDLL_CB_LPR_CAMERAS: l = {kLprRowSize, 1492, 5368, 5360}; return true;
        case REMOTELOGDLL_CB_IOBOX_CAMERAS: l = {kIoBoxRowSize, 68, 6604, 6608}; return true;
        default: return false;
    }
}

}  // namespace

std::vector<uint8_t> BuildCameraRow(uint16_t commandId, const CAMERAROW& row) {
    ROWLAYOUT l;
    if (!RowLayoutOf(commandId, l)) return {};
    std::vector<uint8_t> bytes(l.size, 0);
    PutGuid(bytes.data(), 44, row.hostGuid);
    PutI32(bytes.data(), l.logIdOff, row.logId);
    PutI32(bytes.data(), l.deviceOff, row.deviceId);
    PutI32(bytes.data(), l.pointOff, row.pointId);
    return bytes;
}

size_t CameraRowSize(uint16_t commandId) {
    ROWLAYOUT l;
    return RowLayoutOf(commandId, l) ? l.size : 0;
}

bool ReadCameraRow(uint16_t commandId, const uint8_t* row, size_t rowBytes, CAMERAROW& out) {
    ROWLAYOUT l;
    if (!row || !RowLayoutOf(commandId, l) || rowBytes < l.size) return false;
    out.hostGuid = GetGuid(row, 44);
    out.logId = GetI32(row, l.logIdOff);
    out.deviceId = GetI32(row, l.deviceOff);
    out.pointId = GetI32(row, l.pointOff);
    return true;
}

}  // namespace remotelog

namespace remotelog {

namespace {
// Status alarm record (206).
constexpr size_t kSaKind = 36, kSaHost = 40, kSaDevice = 56, kSaPoint = 60, kSaMask = 64, kSaDeviceGuid = 68,
                 kSaServer = 84, kSaDeviceName = 340, kSaPointName = 596, kSaReason = 852, kSaBitText = 1364;
constexpr size_t kSaNameChars = 128, kSaReasonChars = 256, kSaBitChars = 64;
static_assert(kSaBitText + kDoorAlarmFlags * kSaBitChars * 2 == kStatusAlarmSize);
// Select-device record (2010).
constexpr size_t kSdHost = 36, kSdCategory = 52, kSdKind = 56, kSdDevice = 60, kSdPoint = 64,
                 kSdDeviceGuid = 68;
static_assert(kSdDeviceGuid + 16 == kSelectDeviceSize);
}  // namespace

RECORD BuildStatusAlarm(const STATUSALARM& a) {
    RECORD rec = NewRecord(REMOTELOGDLL_CMD_KYLMGR_STATUS_ALARM_DATA, kStatusAlarmSize, kValueNewEntry);
    uint8_t* p = rec.data();
    PutI32(p, kSaKind, int32_t(a.kind));
    PutGuid(p, kSaHost, a.host);
    PutI32(p, kSaDevice, a.deviceId);
    PutI32(p, kSaPoint, a.pointId);
    PutI32(p, kSaMask, int32_t(a.mask));
    PutGuid(p, kSaDeviceGuid, a.deviceGuid);
    PutWide(p, kSaServer, kSaNameChars, a.server);
    PutWide(p, kSaDeviceName, kSaNameChars, a.device);
    PutWide(p, kSaPointName, kSaNameChars, a.point);
    PutWide(p, kSaReason, kSaReasonChars, a.reason);
    for (int i = 0; i < kDoorAlarmFlags; ++i)
        PutWide(p, kSaBitText + size_t(i) * kSaBitChars * 2, kSaBitChars, a.bitText[i]);
    return rec;
}

bool ReadStatusAlarm(const uint8_t* rec, size_t len, STATUSALARM& out) {
    if (CommandIdOf(rec, len) != REMOTELOGDLL_CMD_KYLMGR_STATUS_ALARM_DATA || len != kStatusAlarmSize)
        return false;
    const int32_t kind = GetI32(rec, kSaKind);
    if (kind < int32_t(StatusAlarmKind::door) || kind > int32_t(StatusAlarmKind::stream)) return false;
    out.kind = StatusAlarmKind(kind);
    out.host = GetGuid(rec, kSaHost);
    out.deviceId = GetI32(rec, kSaDevice);
    out.pointId = GetI32(rec, kSaPoint);
    out.mask = uint32_t(GetI32(rec, kSaMask));
    out.deviceGuid = GetGuid(rec, kSaDeviceGuid);
    out.server = GetWide(rec, kSaServer, kSaNameChars);
    out.device = GetWide(rec, kSaDeviceName, kSaNameChars);
    out.point = GetWide(rec, kSaPointName, kSaNameChars);
    out.reason = GetWide(rec, kSaReason, kSaReasonChars);
    for (int i = 0; i < kDoorAlarmFlags; ++i)
        out.bitText[i] = GetWide(rec, kSaBitText + size_t(i) * kSaBitChars * 2, kSaBitChars);
    return true;
}

RECORD BuildSelectDevice(const SELECTDEVICE& s) {
    RECORD rec = NewRecord(REMOTELOGDLL_CB_SELECT_DEVICE, kSelectDeviceSize, 0);
    uint8_t* p = rec.data();
    PutGuid(p, kSdHost, s.host);
    PutI32(p, kSdCategory, s.category);
    PutI32(p, kSdKind, s.statusKind);
    PutI32(p, kSdDevice, s.deviceId);
    PutI32(p, kSdPoint, s.pointId);
    PutGuid(p, kSdDeviceGuid, s.deviceGuid);
    return rec;
}

bool ReadSelectDevice(const uint8_t* rec, size_t len, SELECTDEVICE& out) {
    if (CommandIdOf(rec, len) != REMOTELOGDLL_CB_SELECT_DEVICE || len != kSelectDeviceSize) return false;
    out.host = GetGuid(rec, kSdHost);
    out.category = GetI32(rec, kSdCategory);
    out.statusKind = GetI32(rec, kSdKind);
    out.deviceId = GetI32(rec, kSdDevice);
    out.pointId = GetI32(rec, kSdPoint);
    out.deviceGuid = GetGuid(rec, kSdDeviceGuid);
    return true;
}

}  // namespace remotelog
