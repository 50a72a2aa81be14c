#pragma once
// The monitor's own alarm state: what the sessions report (device lists, connection states,
// logs) turned into alarm transitions, each handed to a sink (the MQTT publisher and the
// monitor's "alarm" line). Door flags and host states are levels: a bit that sets raises its
// alarm, a bit that clears returns it to normal. Log alarms are raised and stay active: the
// monitor has no operator, so nothing is ever acknowledged here, and an alarm of a priority
// with an escalation time is escalated up to EscalateSteps times, returned to normal or not. Plain C++; every
// call takes the time it happens at, so tests drive the clock.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "alarms/AlarmSettings.h"
#include "alarms/Escalation.h"
#include "mqtt/AlarmTransition.h"
#include "platform/Guid.h"
#include "webclient/DeviceList.h"
#include "webclient/KylMgrHostCallback.h"
#include "webclient/LogRecords.h"

// The monitor's "alarm" line of a transition: "event" and "recv_ms" first, then the members of
// the transition's MQTT message, so a site without a broker reads the same fields.
std::string AlarmEventLine(const kylmqtt::ALARMTRANSITION& t, int64_t seq, int64_t recvMs);

class CMonitorAlarms {
public:
    // Called with the object's lock held, so transitions reach it one at a time, in order.
    using SINK = std::function<void(const kylmqtt::ALARMTRANSITION&)>;

    CMonitorAlarms(const kylalarm::ALARMSETTINGS& settings, SINK sink);

    // Keeps the raised door flags and host states in path across runs (read now, rewritten at
    // each change), so a door that closed while the monitor was away returns to normal with
    // its first list, and the broker's retained state of it is cleared, instead of standing for
    // good. Before any session starts; false (and nothing kept) when path cannot be read.
    bool KeepStateIn(const std::string& path);

    // Any session thread.
    void DeviceList(const kyl::GUID& host, const std::string& server, const KYLDEVICELIST& list,
                    int64_t nowMs);
    void ConnState(const kyl::GUID& host, const std::string& server, const KYLCONNSTATUS& status,
                   int64_t nowMs);
    void Logs(const kyl::GUID& host, const std::string& server, const KYLLOGLIST& logs, int64_t nowMs);
    // The host left the host list (or the monitor is ending): its levels are forgotten (a host
    // added again starts from its first list) and its alarms stop escalating; nothing is
    // published, and the kept state keeps it until the next change is written.
    void ForgetHost(const kyl::GUID& host);
    // The escalation steps due by now; the main loop calls it about once a second.
    void Tick(int64_t nowMs);

    // Door flags and host states now raised.
    size_t ActiveCount() const;

private:
    using DOORKEY = std::pair<int32_t, int32_t>;  // controller id, door id
    struct DOORSTATE {
        uint32_t mask = 0;
        std::string controller, door;
    };
    struct HOSTSTATE {
        std::map<DOORKEY, DOORSTATE> doors;  // only doors with a bit raised
        uint32_t hostMask = 0;
        std::string hostReason;  // the text the host's raised bits went out with
    };

    void DoorMask(const std::string& hostText, HOSTSTATE& h, const std::string& server, const DOORKEY& key,
                  const std::string& controller, const std::string& door, uint32_t mask, int64_t nowMs);
    void LogAlarm(const std::string& hostText, const std::string& server, int32_t category, int32_t logId,
                  int32_t code, int32_t ctrlId, int32_t doorId, const std::string& place,
                  const std::string& message, int64_t nowMs);
    void Emit(kylmqtt::ALARMTRANSITION t);
    void SaveLocked();

    const kylalarm::ALARMSETTINGS m_settings;
    const SINK m_sink;

    mutable std::mutex m_lock;                 // taken alone; held while the sink runs
    std::map<std::string, HOSTSTATE> m_hosts;  // by host GUID text; guarded by m_lock
    kylalarm::CEscalation m_escalation;        // guarded by m_lock
    // The raised transition of every alarm that may still escalate, republished with its step;
    // guarded by m_lock.
    std::map<std::string, kylmqtt::ALARMTRANSITION> m_escalating;
    std::string m_statePath;  // "" keeps nothing; set before the sessions start
    bool m_changed = false;   // a level changed since the last save; guarded by m_lock
};
