// The device list and status reply layouts of the device model.
#include "tools/kylweb-sim/DeviceModel.h"

#include "tools/kylweb-sim/RtspServer.h"

namespace kylsim {
namespace {

// Appends one member to the object currently open in out, so the caller must be between
// BeginObject and EndObject. An empty list still writes the key, with an empty array.
void Words(CJsonText& out, const char* key, const std::vector<std::string>& words) {
    out.Key(key).BeginArray();
    for (const auto& w : words) out.Str(w);
    out.EndArray();
}

// Like Words, but each element becomes a small object: a link with dvrId 3 and camId 1 gives
// dvr_id 3 and cam_id 1. The order of the vector is kept.
void Links(CJsonText& out, const char* key, const std::vector<SimCamLink>& links) {
    out.Key(key).BeginArray();
    for (const auto& l : links)
        out.BeginObject().KeyInt("dvr_id", l.dvrId).KeyInt("cam_id", l.camId).EndObject();
    out.EndArray();
}

}  // namespace

void CDeviceModel::WriteFullList(CJsonText& out) const {
    out.Key("ctrl").BeginArray();
    for (const auto& c : m_ctrls) {
        out.BeginObject()
            .KeyInt("ctrl_id", c.id)
            .KeyStr("name", c.name)
            .KeyStr("ctrl_type", c.type)
            .KeyStr("ctrl_sync_mode", c.syncMode)
            .KeyStr("ctrl_version", c.firmware)
            .KeyInt("ctrl_pri_stop_alarm", c.priStopAlarm)
            .KeyInt("ctrl_pri_clear_events", c.priClearEvents)
            .KeyInt("ctrl_pri_door_op", c.priDoorOp);
        Words(out, "ctrl_status", c.status);
        out.Key("door").BeginArray();
        for (const auto& d : c.doors) {
            out.BeginObject().KeyInt("dr_id", d.id).KeyStr("name", d.name).KeyStr("dr_work_mode", d.workMode);
            Words(out, "dr_status", d.status);
            Links(out, "dvr", d.cameras);
            out.Key("input").BeginArray();
            for (const auto& in : d.inputs)
                out.BeginObject()
                    .KeyInt("input", in.input)
                    .KeyInt("i_id", in.iId)
                    .KeyStr("name", in.name)
                    .EndObject();
            out.EndArray();
            out.EndObject();
        }
        out.EndArray().EndObject();
    }
    out.EndArray();

    out.Key("lpr").BeginArray();
    for (const auto& l : m_lprs) {
        out.BeginObject()
            .KeyInt("lpr_id", l.id)
            .KeyStr("name", l.name)
            .KeyStr("lpr_type", l.type)
            .KeyStr("lpr_sync_mode", l.syncMode)
            .KeyStr("lpr_version", l.firmware)
            .KeyInt("lpr_pri_lane_op", l.priLaneOp);
        Words(out, "lpr_status", l.status);
        out.Key("lane").BeginArray();
        for (const auto& ln : l.lanes) {
            out.BeginObject()
                .KeyInt("land_id", ln.id)
                .KeyStr("name", ln.name)
                .KeyStr("lane_work_mode", ln.workMode)
                .KeyInt("land_dir", ln.dir)
                .KeyInt("land_parking", ln.parking);
            Words(out, "lane_status", ln.status);
            Links(out, "recog_dvr", ln.recog);
            Links(out, "overview_dvr", ln.overview);
            out.EndObject();
        }
        out.EndArray().EndObject();
    }
    out.EndArray();

    out.Key("iobox").BeginArray();
    for (const auto& b : m_ioboxes) {
        out.BeginObject()
            .KeyInt("iobox_id", b.id)
            .KeyStr("name", b.name)
            .KeyStr("iobox_type", b.type)
            .KeyInt("iobox_pri_io_op", b.priIoOp);
        Words(out, "iobox_status", b.status);
        out.Key("io").BeginArray();
        for (const auto& p : b.points) {
            out.BeginObject()
                .KeyInt("io_id", p.id)
                .KeyInt("io_type", p.ioType)
                .KeyStr("name", p.name)
                .KeyInt("io_trigger_mode", p.triggerMode);
            Words(out, "io_status", p.status);
            Links(out, "dvr", p.cameras);
            out.EndObject();
        }
        out.EndArray().EndObject();
    }
    out.EndArray();

    out.Key("dvr").BeginArray();
    for (const auto& d : m_dvrs) {
        out.BeginObject()
            .KeyInt("dvr_id", d.id)
            .KeyStr("name", d.name)
            .KeyStr("dvr_type", d.type)
            .KeyInt("brand", d.brand)
            .KeyStr("username", d.username)
            .KeyStr("password", d.password)
            .KeyStr("address", d.address)
            .KeyInt("port", d.port)
            .KeyInt("viewlog_port", d.viewlogPort)
            .KeyInt("cmd_port", d.cmdPort);
        if (d.rtspPort > 0) out.KeyInt("rtsp_port", d.rtspPort).KeyStr("rtsp_command", kRtspLiveCommand);
        out.Key("camera").BeginArray();
        for (const auto& cam : d.cameras) out.Str(cam);
        out.EndArray().EndObject();
    }
    out.EndArray();
}

// Writes only what changed after since, again into an object the caller has open. Each section's
// key and array are written even when nothing in it changed, so a false result means out has
// gained empty arrays, not that it was left alone. Recorders have no section here; they appear in
// the full list only.
bool CDeviceModel::WriteStatusSince(uint64_t since, CJsonText& out) const {
    bool any = false;
    out.Key("ctrl").BeginArray();
    for (const auto& c : m_ctrls) {
        // The comparison is strict: with since at 7, a controller at version 7 is left out and one
        // at version 8 is written. A caller can therefore pass the highest version it has already
        // seen.
        if (c.version <= since) continue;
        any = true;
        out.BeginObject().KeyInt("ctrl_id", c.id);
        Words(out, "ctrl_status", c.status);
        out.EndObject();
    }
    out.EndArray();
    out.Key("door").BeginArray();
    // Each door is tested by its own version, not its controller's, so a changed door is found
    // under an unchanged controller. The list is flat, which is why ctrl_id goes along with dr_id.
    for (const auto& c : m_ctrls)
        for (const auto& d : c.doors) {
            if (d.version <= since) continue;
            any = true;
            out.BeginObject()
                .KeyInt("ctrl_id", c.id)
                .KeyInt("dr_id", d.id)
                .KeyStr("dr_work_mode", d.workMode);
            Words(out, "dr_status", d.status);
            out.EndObject();
        }
    out.EndArray();
    out.Key("lpr").BeginArray();
    for (const auto& l : m_lprs) {
        if (l.version <= since) continue;
        any = true;
        out.BeginObject().KeyInt("lpr_id", l.id);
        Words(out, "lpr_status", l.status);
        out.EndObject();
    }
    out.EndArray();
    out.Key("lane").BeginArray();
    // Lanes follow the same pattern as doors: own version, flat list, parent id in each entry.
    for (const auto& l : m_lprs)
        for (const auto& ln : l.lanes) {
            if (ln.version <= since) continue;
            any = true;
            out.BeginObject().KeyInt("lpr_id", l.id).KeyInt("land_id", ln.id);
            Words(out, "lane_status", ln.status);
            out.EndObject();
        }
    out.EndArray();
    out.Key("iobox").BeginArray();
    for (const auto& b : m_ioboxes) {
        if (b.version <= since) continue;
        any = true;
        out.BeginObject().KeyInt("iobox_id", b.id);
        Words(out, "iobox_status", b.status);
        out.EndObject();
    }
    out.EndArray();
    out.Key("io").BeginArray();
    // Points are also looked at when their box was skipped above, since the box's version says
    // nothing about them here.
    for (const auto& b : m_ioboxes)
        for (const auto& p : b.points) {
            if (p.version <= since) continue;
            any = true;
            out.BeginObject().KeyInt("iobox_id", b.id).KeyInt("io_id", p.id).KeyInt("io_type", p.ioType);
            Words(out, "io_status", p.status);
            out.EndObject();
        }
    out.EndArray();
    return any;
}

}  // namespace kylsim
