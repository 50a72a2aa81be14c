#include "tools/monitor/MonitorReceiver.h"

#include <turbojpeg.h>

#include "tools/monitor/JsonLine.h"
#include "images/SnapshotInfo.h"

namespace {

CJsonLine HostEvent(const char* event, const kyl::GUID& guid, const std::string& name,
                    const std::string& address) {
    CJsonLine line(event);
    line.AddInt("recv_ms", RealtimeNowMs())
        .AddText("host_guid", kyl::GuidToString(guid))
        .AddText("host_name", name)
        .AddText("address", address);
    return line;
}

struct DeviceCounts {
    int64_t controllers = 0, doors = 0, lprs = 0, lanes = 0, ioboxes = 0, ios = 0, dvrs = 0, cameras = 0;
};

DeviceCounts Count(const KYLDEVICELIST& list) {
    DeviceCounts c;
    c.controllers = static_cast<int64_t>(list.ctrls.size());
    for (const auto& ctrl : list.ctrls) c.doors += static_cast<int64_t>(ctrl.doors.size());
    c.lprs = static_cast<int64_t>(list.lprs.size());
    for (const auto& lpr : list.lprs) c.lanes += static_cast<int64_t>(lpr.lanes.size());
    c.ioboxes = static_cast<int64_t>(list.ioboxes.size());
    for (const auto& box : list.ioboxes) c.ios += static_cast<int64_t>(box.points.size());
    c.dvrs = static_cast<int64_t>(list.dvrs.size());
    for (const auto& dvr : list.dvrs) c.cameras += static_cast<int64_t>(dvr.camera.size());
    return c;
}

// One changed device as a JSON object.
std::string Change(const char* kind, int64_t id, int64_t subId, int64_t ioType,
                   const std::vector<std::string>& status, const std::string* workMode) {
    std::string out = "{\"kind\":";
    CJsonLine::AppendString(out, kind);
    out += ",\"id\":" + std::to_string(id);
    if (subId >= 0) out += ",\"sub_id\":" + std::to_string(subId);
    if (ioType >= 0) out += ",\"io_type\":" + std::to_string(ioType);
    out += ",\"status\":[";
    for (size_t i = 0; i < status.size(); ++i) {
        if (i) out += ',';
        CJsonLine::AppendString(out, status[i]);
    }
    out += ']';
    if (workMode) {
        out += ",\"work_mode\":";
        CJsonLine::AppendString(out, *workMode);
    }
    out += '}';
    return out;
}

// The devices whose status words or work mode differ from the previous list; a device the
// previous list did not have counts as changed.
std::vector<std::string> Changes(const KYLDEVICELIST& now, const KYLDEVICELIST* before) {
    std::vector<std::string> out;
    for (const auto& ctrl : now.ctrls) {
        const KYLCTRLDATA* old = before ? FindController(*before, ctrl.ctrl_id) : nullptr;
        if (!old || old->ctrl_status != ctrl.ctrl_status)
            out.push_back(Change("ctrl", ctrl.ctrl_id, -1, -1, ctrl.ctrl_status, nullptr));
        for (const auto& door : ctrl.doors) {
            const KYLDOORDATA* od = before ? FindDoor(*before, ctrl.ctrl_id, door.dr_id) : nullptr;
            if (!od || od->dr_status != door.dr_status || od->dr_work_mode != door.dr_work_mode)
                out.push_back(
                    Change("door", ctrl.ctrl_id, door.dr_id, -1, door.dr_status, &door.dr_work_mode));
        }
    }
    for (const auto& lpr : now.lprs) {
        const KYLLPRDATA* old = before ? FindLpr(*before, lpr.lpr_id) : nullptr;
        if (!old || old->lpr_status != lpr.lpr_status)
            out.push_back(Change("lpr", lpr.lpr_id, -1, -1, lpr.lpr_status, nullptr));
        for (const auto& lane : lpr.lanes) {
            const KYLLANEDATA* ol = before ? FindLane(*before, lpr.lpr_id, lane.land_id) : nullptr;
            if (!ol || ol->lane_status != lane.lane_status || ol->lane_work_mode != lane.lane_work_mode)
                out.push_back(
                    Change("lane", lpr.lpr_id, lane.land_id, -1, lane.lane_status, &lane.lane_work_mode));
        }
    }
    for (const auto& box : now.ioboxes) {
        const KYLIOBOXDATA* old = before ? FindIoBox(*before, box.iobox_id) : nullptr;
        if (!old || old->iobox_status != box.iobox_status)
            out.push_back(Change("iobox", box.iobox_id, -1, -1, box.iobox_status, nullptr));
        for (const auto& io : box.points) {
            const KYLIODATA* oi = before ? FindIoPoint(*before, box.iobox_id, io.io_id, io.io_type) : nullptr;
            if (!oi || oi->io_status != io.io_status)
                out.push_back(Change("io", box.iobox_id, io.io_id, io.io_type, io.io_status, nullptr));
        }
    }
    return out;
}

std::string JoinObjects(const std::vector<std::string>& objects) {
    std::string out = "[";
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i) out += ',';
        out += objects[i];
    }
    return out + "]";
}

}  // namespace

int32_t CMonitorReceiver::OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                                       KYLDEVICELIST devList) {
    const std::string key = kyl::GuidToString(hostGuid);
    std::vector<std::string> changes;
    {
        std::lock_guard<std::mutex> lock(m_listsLock);
        auto found = m_lastLists.find(key);
        if (!devList.fullList)
            changes = Changes(devList, found == m_lastLists.end() ? nullptr : &found->second);
        m_lastLists[key] = CopyDeviceList(devList);
    }
    const DeviceCounts c = Count(devList);
    CJsonLine line = HostEvent("devices", hostGuid, hostName, address);
    line.AddBool("full", devList.fullList)
        .AddInt("controllers", c.controllers)
        .AddInt("doors", c.doors)
        .AddInt("lprs", c.lprs)
        .AddInt("lanes", c.lanes)
        .AddInt("ioboxes", c.ioboxes)
        .AddInt("ios", c.ios)
        .AddInt("dvrs", c.dvrs)
        .AddInt("cameras", c.cameras);
    if (!devList.fullList) line.AddRaw("changes", JoinObjects(changes));
    m_output.WriteLine(line.Finish());
    return 0;
}

int32_t CMonitorReceiver::OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address,
                                 KYLLOGLIST logs) {
    auto write = [&](const char* category, int32_t id, const std::string& time, const std::string& device,
                     const std::string& message) {
        CJsonLine line = HostEvent("log", hostGuid, hostName, address);
        line.AddText("category", category)
            .AddInt("log_id", id)
            .AddText("time", time)
            .AddText("device", device)
            .AddText("message", message);
        m_output.WriteLine(line.Finish());
    };
    for (const auto& l : logs.access) write("access", l.log_id, l.log_time, l.log_door, l.log_msg);
    for (const auto& l : logs.alarm) write("alarm", l.log_id, l.log_time_start, l.log_door, l.log_msg);
    for (const auto& l : logs.event) write("event", l.log_id, l.log_time, l.log_door, l.log_msg);
    for (const auto& l : logs.lpr) write("lpr", l.log_id, l.log_time, l.log_lane, l.log_msg);
    for (const auto& l : logs.system) write("system", l.log_id, l.log_time, l.log_device, l.log_msg);
    for (const auto& l : logs.iobox) write("iobox", l.log_id, l.log_time, l.log_io, l.log_msg);
    return 0;
}

int32_t CMonitorReceiver::OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                                     SNAPSHOTINFO* slot) {
    if (!slot) return 0;
    CJsonLine line = HostEvent("photo", hostGuid, hostName, address);
    line.AddInt("log_id", slot->logId).AddText("file", slot->filePath);
    m_output.WriteLine(line.Finish());
    return 0;
}

int32_t CMonitorReceiver::OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address,
                                     SNAPSHOTINFO* slot, const uint8_t* jpeg, uint32_t length) {
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (jpeg && length > 0) {
        if (tjhandle tj = tjInitDecompress()) {
            if (tjDecompressHeader3(tj, jpeg, length, &width, &height, &subsamp, &colorspace) != 0)
                width = height = 0;
            tjDestroy(tj);
        }
    }
    CJsonLine line = HostEvent("plate", hostGuid, hostName, address);
    line.AddInt("log_id", slot ? slot->logId : -1)
        .AddInt("bytes", length)
        .AddInt("width", width)
        .AddInt("height", height);
    m_output.WriteLine(line.Finish());
    return 0;
}

int32_t CMonitorReceiver::OnDevOpFail(kyl::GUID hostGuid, std::string hostName, std::string address,
                                      int32_t value) {
    CJsonLine line = HostEvent("op_fail", hostGuid, hostName, address);
    line.AddInt("action", value);
    m_output.WriteLine(line.Finish());
    return 0;
}

void CMonitorReceiver::HostLine(const char* action, const KYLHOSTINFO& host) {
    CJsonLine line = HostEvent("host", host.guid, host.HostName, host.Address);
    line.AddText("action", action).AddInt("web_port", host.wWebPort);
    m_output.WriteLine(line.Finish());
}

bool CMonitorReceiver::HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) {
    if (!host) return false;
    HostLine("add", *host);
    std::lock_guard<std::mutex> lock(m_hostsLock);
    m_hosts.push_back(std::move(host));
    return true;
}

bool CMonitorReceiver::HostList_UpdateHost(const KYLHOSTINFO& host) {
    {
        std::lock_guard<std::mutex> lock(m_hostsLock);
        KYLHOSTINFO* stored = nullptr;
        for (auto& h : m_hosts)
            if (h->guid == host.guid) {
                stored = h.get();
                break;
            }
        if (!stored) return false;
        stored->wVideoPort = host.wVideoPort;
        stored->wDataPort = host.wDataPort;
        stored->wVLogPort = host.wVLogPort;
        stored->wWebPort = host.wWebPort;
        stored->wExtraPort = host.wExtraPort;
        stored->HostName = host.HostName;
        stored->Address = host.Address;
        stored->SpareText = host.SpareText;
        stored->LoginID = host.LoginID;
        stored->LoginPW = host.LoginPW;
    }
    HostLine("update", host);
    return true;
}

void CMonitorReceiver::HostList_DeleteHost(const kyl::GUID& hostGuid) {
    std::unique_ptr<KYLHOSTINFO> removed;
    {
        std::lock_guard<std::mutex> lock(m_hostsLock);
        for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it)
            if ((*it)->guid == hostGuid) {
                removed = std::move(*it);
                m_hosts.erase(it);
                break;
            }
    }
    if (!removed) return;
    {
        std::lock_guard<std::mutex> lock(m_listsLock);
        m_lastLists.erase(kyl::GuidToString(hostGuid));
    }
    HostLine("remove", *removed);
}

size_t CMonitorReceiver::HostCount() {
    std::lock_guard<std::mutex> lock(m_hostsLock);
    return m_hosts.size();
}
