#pragma once
// Turns what the sessions and the host list loading report into event lines: hosts added,
// updated and removed, device lists (full, or the devices whose status changed), logs,
// stored photos and plate images.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/TreeHostCallback.h"
#include "tools/monitor/MonitorAlarms.h"
#include "tools/monitor/MonitorOutput.h"
#include "webclient/KylMgrHostCallback.h"

class CMonitorReceiver : public CKylMgrHostCallback, public CTreeHostCallback {
public:
    // trace: log lines carry the stamps of the reply's way through the client. alarms (may be
    // null) hears every device list, connection state and log after its line is written.
    explicit CMonitorReceiver(CMonitorOutput& output, bool trace = false, CMonitorAlarms* alarms = nullptr)
        : m_output(output), m_trace(trace), m_alarms(alarms) {}

    int32_t OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                         KYLDEVICELIST devList) override;
    int32_t OnConnState(kyl::GUID hostGuid, std::string hostName, std::string address,
                        KYLCONNSTATUS status) override;
    int32_t OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address, KYLLOGLIST logs) override;
    int32_t OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                       SNAPSHOTINFO* slot) override;
    int32_t OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address, SNAPSHOTINFO* slot,
                       const uint8_t* jpeg, uint32_t length) override;
    int32_t OnDevOpFail(kyl::GUID hostGuid, std::string hostName, std::string address,
                        int32_t value) override;

    bool HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) override;
    bool HostList_UpdateHost(const KYLHOSTINFO& host) override;
    void HostList_DeleteHost(const kyl::GUID& hostGuid) override;

    size_t HostCount();

private:
    void HostLine(const char* action, const KYLHOSTINFO& host);

    CMonitorOutput& m_output;
    const bool m_trace;
    CMonitorAlarms* const m_alarms;  // locks itself

    std::mutex m_hostsLock;                             // taken alone
    std::vector<std::unique_ptr<KYLHOSTINFO>> m_hosts;  // guarded by m_hostsLock
};
