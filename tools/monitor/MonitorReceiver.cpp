/*
 * Writes one JSON line to m_output for what a session or the host list reports, and passes device
 * lists, connection states, logs and host removals on to m_alarms when there is one. A handler
 * starts its line with HostEvent, adds its own members and writes it before it calls m_alarms, so
 * a report comes out ahead of the alarm transitions it causes. The host list is kept under
 * m_hostsLock, which is not held while a line is written or m_alarms is called.
 */
#include "tools/monitor/MonitorReceiver.h"

#include <turbojpeg.h>

#include "images/SnapshotInfo.h"
#include "metrics/MetricsRegistry.h"
#include "platform/SysInfo.h"
#include "tools/monitor/JsonLine.h"

namespace {

// Starts the line with the members shared by the events here and returns it still open: callers
// add theirs, and Finish supplies the closing brace. recv_ms is this machine's clock when the line
// is built, not a time from the server.
CJsonLine HostEvent(const char* event, const kyl::GUID& guid, const std::string& name,
                    const std::string& address) {
    CJsonLine line(event);
    line.AddInt("recv_ms", kyl::GetWallClockMs())
        .AddText("host_guid", kyl::GuidToString(guid))
        .AddText("host_name", name)
        .AddText("address", address);
    return line;
}

struct DeviceCounts {
    int64_t controllers = 0, doors = 0, lprs = 0, lanes = 0, ioboxes = 0, ios = 0, dvrs = 0, cameras = 0;
};

// Totals the nested devices over their parents: two controllers with 4 and 2 doors give
// controllers 2 and doors 6. Counts what the list passed in contains, whether it is marked full or
// not.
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
    // Optional members are left out, not written as null: a negative subId or ioType and a null
    // workMode add nothing, while 0 and an empty work mode are written. A door gives
    // {"kind":"door","id":3,"sub_id":1,"status":[...],"work_mode":"..."}.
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

// The devices the core reported as changed, each with its status as the list now holds it.
std::vector<std::string> Changes(const KYLDEVICELIST& list) {
    // A change whose device is not found in the list is dropped, so the result can be shorter than
    // list.changes.
    std::vector<std::string> out;
    for (const KYLDEVICECHANGE& c : list.changes) {
        switch (c.kind) {
            case KYLDEVKIND::ctrl:
                if (const KYLCTRLDATA* d = FindController(list, c.id))
                    out.push_back(Change("ctrl", c.id, -1, -1, d->ctrl_status, nullptr));
                break;
            case KYLDEVKIND::door:
                if (const KYLDOORDATA* d = FindDoor(list, c.id, c.subId))
                    out.push_back(Change("door", c.id, c.subId, -1, d->dr_status, &d->dr_work_mode));
                break;
            case KYLDEVKIND::lpr:
                if (const KYLLPRDATA* d = FindLpr(list, c.id))
                    out.push_back(Change("lpr", c.id, -1, -1, d->lpr_status, nullptr));
                break;
            case KYLDEVKIND::lane:
                if (const KYLLANEDATA* d = FindLane(list, c.id, c.subId))
                    out.push_back(Change("lane", c.id, c.subId, -1, d->lane_status, &d->lane_work_mode));
                break;
            case KYLDEVKIND::iobox:
                if (const KYLIOBOXDATA* d = FindIoBox(list, c.id))
                    out.push_back(Change("iobox", c.id, -1, -1, d->iobox_status, nullptr));
                break;
            case KYLDEVKIND::io:
                if (const KYLIODATA* d = FindIoPoint(list, c.id, c.subId, c.ioType))
                    out.push_back(Change("io", c.id, c.subId, c.ioType, d->io_status, nullptr));
                break;
            // Adds no object. With each kind named and no default, a compiler can warn when a new
            // kind is added and not handled here.
            case KYLDEVKIND::none: break;
        }
    }
    return out;
}

// The parts are JSON already and are joined as they are; quoting them would turn objects into
// strings. No parts give "[]", which is still valid for AddRaw.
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
    // Only a partial list names its changes; a line with "full" true has no "changes" member at
    // all, which differs from an empty array.
    if (!devList.fullList) line.AddRaw("changes", JoinObjects(Changes(devList)));
    m_output.WriteLine(line.Finish());
    // The clock is read again here, so the time of an alarm can be slightly later than recv_ms of
    // the devices line.
    if (m_alarms) m_alarms->DeviceList(hostGuid, hostName, devList, kyl::GetWallClockMs());
    return 0;
}

namespace {

// These words are part of the output that readers match on, so renaming an enumerator must not
// change them. The return after the switch also covers a value outside the enumeration.
const char* ConnStateName(KYLCONNSTATE state) {
    switch (state) {
        case KYLCONNSTATE::connecting: return "connecting";
        case KYLCONNSTATE::loggedIn: return "logged_in";
        case KYLCONNSTATE::loginRefused: return "login_refused";
        case KYLCONNSTATE::connectionFailed: return "connection_failed";
        case KYLCONNSTATE::pausedBeforeLogin: return "paused";
        case KYLCONNSTATE::stopped: return "stopped";
        case KYLCONNSTATE::notAnswering: return "not_answering";
        case KYLCONNSTATE::none: break;
    }
    return "none";
}

}  // namespace

// Writes a line for each report, even when the state is the same as before; comparing with the
// previous state is left to CMonitorAlarms.
int32_t CMonitorReceiver::OnConnState(kyl::GUID hostGuid, std::string hostName, std::string address,
                                      KYLCONNSTATUS status) {
    CJsonLine line = HostEvent("conn", hostGuid, hostName, address);
    line.AddText("state", ConnStateName(status.state))
        .AddInt("code", status.code)
        .AddText("text", status.text)
        .AddInt("failures", status.failuresInRow)
        .AddInt("since_ms", status.sinceMs)
        .AddInt("last_good_ms", status.lastGoodMs);
    m_output.WriteLine(line.Finish());
    if (m_alarms) m_alarms->ConnState(hostGuid, hostName, status, kyl::GetWallClockMs());
    return 0;
}

int32_t CMonitorReceiver::OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address,
                                 KYLLOGLIST logs) {
    // Captures by reference, which is fine because it is used only within this call. Every
    // category goes through it, so their lines have the same members, with the door, lane, device
    // or I/O name under "device".
    auto write = [&](const char* category, int32_t id, const std::string& time, const std::string& device,
                     const std::string& message) {
        CJsonLine line = HostEvent("log", hostGuid, hostName, address);
        line.AddText("category", category)
            .AddInt("log_id", id)
            .AddText("time", time)
            .AddText("device", device)
            .AddText("message", message);
        // The first four stamps belong to the whole batch and repeat on each of its lines; line_us
        // is read anew per line, so it grows through a long batch. All values are numbers, so the
        // object is put together without escaping.
        if (m_trace) {
            const KYLLOGTRACE& t = logs.trace;
            line.AddRaw("trace", "{\"received_us\":" + std::to_string(t.receivedUs) +
                                     ",\"parsed_us\":" + std::to_string(t.parsedUs) +
                                     ",\"queued_us\":" + std::to_string(t.queuedUs) +
                                     ",\"delivered_us\":" + std::to_string(t.deliveredUs) +
                                     ",\"line_us\":" + std::to_string(kyl::GetWallClockUs()) + "}");
        }
        m_output.WriteLine(line.Finish());
    };
    // Adds the batch's number of alarm logs in one step: three logs add 3. Events and plates
    // marked as alarms are not part of this figure.
    if (!logs.alarm.empty())
        CMetricsRegistry::Instance().AddUnacknowledgedAlarms(static_cast<int64_t>(logs.alarm.size()));
    // Lines come out grouped by category, not by time; a reader that wants time order has to sort
    // by "time". Alarm logs give their start time there.
    for (const auto& l : logs.access) write("access", l.log_id, l.log_time, l.log_door, l.log_msg);
    for (const auto& l : logs.alarm) write("alarm", l.log_id, l.log_time_start, l.log_door, l.log_msg);
    for (const auto& l : logs.event) write("event", l.log_id, l.log_time, l.log_door, l.log_msg);
    for (const auto& l : logs.lpr) write("lpr", l.log_id, l.log_time, l.log_lane, l.log_msg);
    for (const auto& l : logs.system) write("system", l.log_id, l.log_time, l.log_device, l.log_msg);
    for (const auto& l : logs.iobox) write("iobox", l.log_id, l.log_time, l.log_io, l.log_msg);
    if (m_alarms) m_alarms->Logs(hostGuid, hostName, logs, kyl::GetWallClockMs());
    return 0;
}

int32_t CMonitorReceiver::OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                                     SNAPSHOTINFO* slot) {
    // Without a slot there is neither a log id nor a file to report, so no line is written.
    if (!slot) return 0;
    CJsonLine line = HostEvent("photo", hostGuid, hostName, address);
    line.AddInt("log_id", slot->logId).AddText("file", slot->filePath);
    m_output.WriteLine(line.Finish());
    return 0;
}

// Reports the picture's size without decoding its pixels. The line is written in any case: a
// missing slot gives log_id -1, and a missing or unreadable picture gives width and height 0, with
// "bytes" still showing the length received.
int32_t CMonitorReceiver::OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address,
                                     SNAPSHOTINFO* slot, const uint8_t* jpeg, uint32_t length) {
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (jpeg && length > 0) {
        if (tjhandle tj = tjInitDecompress()) {
            // A non-zero result means the header could not be read; the sizes are reset because
            // the call may have filled in part of them. The handle is destroyed on both outcomes.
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

// Passes the action on as its bare number and does not involve m_alarms: a failed operation raises
// no alarm.
int32_t CMonitorReceiver::OnDevOpFail(kyl::GUID hostGuid, std::string hostName, std::string address,
                                      int32_t value) {
    CJsonLine line = HostEvent("op_fail", hostGuid, hostName, address);
    line.AddInt("action", value);
    m_output.WriteLine(line.Finish());
    return 0;
}

// Carries the GUID, name, address and web port only. LoginID and LoginPW are in KYLHOSTINFO too
// and must stay out of the output.
void CMonitorReceiver::HostLine(const char* action, const KYLHOSTINFO& host) {
    CJsonLine line = HostEvent("host", host.guid, host.HostName, host.Address);
    line.AddText("action", action).AddInt("web_port", host.wWebPort);
    m_output.WriteLine(line.Finish());
}

bool CMonitorReceiver::HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) {
    if (!host) return false;
    // Written before the move below, after which host is null and could no longer be read.
    HostLine("add", *host);
    std::lock_guard<std::mutex> lock(m_hostsLock);
    m_hosts.push_back(std::move(host));
    return true;
}

// Returns false without writing a line when the GUID is not in the list.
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
        // Copies into the stored object instead of replacing it, so its address stays the same. A
        // field added to KYLHOSTINFO has to be added here as well, or an update leaves its old
        // value.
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
    // Outside the block so that a slow reader of the output does not hold up others waiting for
    // m_hostsLock. It uses the caller's host, as stored may not be used once the lock is released.
    HostLine("update", host);
    return true;
}

// An unknown GUID does nothing: no line is written and no alarm state is touched.
void CMonitorReceiver::HostList_DeleteHost(const kyl::GUID& hostGuid) {
    std::unique_ptr<KYLHOSTINFO> removed;
    {
        std::lock_guard<std::mutex> lock(m_hostsLock);
        for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it)
            if ((*it)->guid == hostGuid) {
                // Moving the host out keeps it alive past the erase, for the line written after
                // the lock is released. The loop must end here because erase invalidates the
                // iterator.
                removed = std::move(*it);
                m_hosts.erase(it);
                break;
            }
    }
    if (!removed) return;
    HostLine("remove", *removed);
    // Called with m_hostsLock released, so the alarm object's own lock is not taken inside it.
    if (m_alarms) m_alarms->ForgetHost(hostGuid);
}

// The number holds for the moment of the call; another thread can add or remove a host right
// after.
size_t CMonitorReceiver::HostCount() {
    std::lock_guard<std::mutex> lock(m_hostsLock);
    return m_hosts.size();
}
