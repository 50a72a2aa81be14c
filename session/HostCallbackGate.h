#pragma once
// The host callback a session hands its clients: it forwards every report to the real
// receiver until it is closed, and drops them afterwards. A stop that a server keeps stuck
// past the close's deadline is left to finish on its own; closing its gate first means it
// can never report into a window that has gone in the meantime.
#include <atomic>
#include <shared_mutex>

#include "webclient/KylMgrHostCallback.h"

class CHostCallbackGate : public CKylMgrHostCallback {
public:
    CHostCallbackGate() = default;
    CHostCallbackGate(const CHostCallbackGate&) = delete;
    CHostCallbackGate& operator=(const CHostCallbackGate&) = delete;

    // Owner thread, while no client runs; null drops every report.
    void SetTarget(CKylMgrHostCallback* target);
    // From now on nothing is forwarded. Waits (up to waitMs) for reports already inside the
    // receiver to return; false when one was still inside.
    bool Close(int waitMs);

    int32_t OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                         KYLDEVICELIST devList) override;
    int32_t OnConnState(kyl::GUID hostGuid, std::string hostName, std::string address,
                        KYLCONNSTATUS status) override;
    int32_t OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address, KYLLOGLIST logs) override;
    int32_t OnPlaybackInfo(kyl::GUID hostGuid, std::string hostName, std::string address,
                           KYLPLAYBACKINFO info) override;
    int32_t OnSnapshot(kyl::GUID hostGuid, std::string hostName, std::string address,
                       KYLSNAPSHOTIMAGE image) override;
    int32_t OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address, SNAPSHOTINFO* slot,
                       const uint8_t* jpeg, uint32_t length) override;
    int32_t OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                       SNAPSHOTINFO* slot) override;
    int32_t OnDevOpFail(kyl::GUID hostGuid, std::string hostName, std::string address,
                        int32_t value) override;
    int32_t OnDevOpFailed(kyl::GUID hostGuid, std::string hostName, std::string address,
                          KYLDEVOPREQ request) override;
    int32_t OnDevOpResult(kyl::GUID hostGuid, std::string hostName, std::string address, KYLDEVOPREQ request,
                          KYLDEVOPRESULT result) override;

private:
    // Shared by every report while it is inside the receiver; Close takes it alone.
    std::shared_timed_mutex m_inside;
    std::atomic<CKylMgrHostCallback*> m_target{nullptr};  // any thread; null once closed
};
