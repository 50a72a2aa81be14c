#pragma once
// Turns what the sessions and the host list loading report into event lines: hosts added,
// updated and removed, device lists (full, or the devices whose status changed), logs,
// stored photos and plate images.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/monitor/MonitorOutput.h"
#include "session/TreeHostCallback.h"
#include "webclient/KylMgrHostCallback.h"

class CMonitorReceiver : public CKylMgrHostCallback, public CTreeHostCallback {
public:
    explicit CMonitorReceiver(CMonitorOutput& output) : m_output(output) {}

    int32_t OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                         KYLDEVICELIST devList) override;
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

    std::mutex m_hostsLock;                             // taken alone
    std::vector<std::unique_ptr<KYLHOSTINFO>> m_hosts;  // guarded by m_hostsLock

    std::mutex m_listsLock;  // taken alone
    // The last list each host delivered, to name the devices a status change touched.
    std::map<std::string, KYLDEVICELIST> m_lastLists;  // guarded by m_listsLock
};
