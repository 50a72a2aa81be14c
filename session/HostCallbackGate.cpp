/*
 * Stands between the threads that report on a host and the one receiver, so that the receiver can
 * be detached while reports still arrive. Each On method takes m_inside shared, loads the target
 * and forwards its arguments, so reports can run side by side. Close clears the target and then
 * tries to take the same mutex exclusively, which succeeds only once no report is inside.
 */
#include "session/HostCallbackGate.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "platform/DebugLog.h"

// The gate keeps a bare pointer and does not own the receiver. Setting another target does not
// wait for reports already running in the old one; only Close does.
void CHostCallbackGate::SetTarget(CKylMgrHostCallback* target) { m_target.store(target); }

// The target is cleared before waiting. A report that loaded the old pointer already holds the
// mutex shared and is waited for, while one that locks later reads null. It must not be called
// from inside a report, whose thread already holds the mutex.
bool CHostCallbackGate::Close(int waitMs) {
    m_target.store(nullptr);
    // Deferred, because locking in the constructor would wait without limit.
    std::unique_lock<std::shared_timed_mutex> lock(m_inside, std::defer_lock);
    // The exclusive lock is released on return; from then on the null target keeps reports out. A
    // waitMs of zero or less tries just once.
    if (lock.try_lock_for(std::chrono::milliseconds(waitMs))) return true;
    // The target stays cleared, but a report may still be using the receiver, so the receiver has
    // to outlive it.
    KYL_ERR("a host report is still inside its receiver");
    return false;
}

// Each report holds the gate shared while it is in the receiver, so Close can wait for it;
// a report arriving after Close finds no target and is dropped.
#define KYL_GATE_FORWARD(call)                                \
    std::shared_lock<std::shared_timed_mutex> lock(m_inside); \
    CKylMgrHostCallback* const target = m_target.load();      \
    return target ? target->call : 0

// Returns the receiver's answer, or 0 when there is no target. The arguments are moved only if the
// call is made, and the shared lock lasts until the receiver has returned.
int32_t CHostCallbackGate::OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                                        KYLDEVICELIST devList) {
    KYL_GATE_FORWARD(OnDeviceList(hostGuid, std::move(hostName), std::move(address), std::move(devList)));
}

int32_t CHostCallbackGate::OnConnState(kyl::GUID hostGuid, std::string hostName, std::string address,
                                       KYLCONNSTATUS status) {
    KYL_GATE_FORWARD(OnConnState(hostGuid, std::move(hostName), std::move(address), std::move(status)));
}

int32_t CHostCallbackGate::OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address,
                                  KYLLOGLIST logs) {
    KYL_GATE_FORWARD(OnLogs(hostGuid, std::move(hostName), std::move(address), std::move(logs)));
}

int32_t CHostCallbackGate::OnPlaybackInfo(kyl::GUID hostGuid, std::string hostName, std::string address,
                                          KYLPLAYBACKINFO info) {
    KYL_GATE_FORWARD(OnPlaybackInfo(hostGuid, std::move(hostName), std::move(address), std::move(info)));
}

int32_t CHostCallbackGate::OnSnapshot(kyl::GUID hostGuid, std::string hostName, std::string address,
                                      KYLSNAPSHOTIMAGE image) {
    KYL_GATE_FORWARD(OnSnapshot(hostGuid, std::move(hostName), std::move(address), std::move(image)));
}

// slot and jpeg pass through as bare pointers that the gate neither reads nor copies, so they must
// stay valid until the call returns.
int32_t CHostCallbackGate::OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address,
                                      SNAPSHOTINFO* slot, const uint8_t* jpeg, uint32_t length) {
    KYL_GATE_FORWARD(OnCarPlate(hostGuid, std::move(hostName), std::move(address), slot, jpeg, length));
}

int32_t CHostCallbackGate::OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                                      SNAPSHOTINFO* slot) {
    KYL_GATE_FORWARD(OnUsrPhoto(hostGuid, std::move(hostName), std::move(address), slot));
}

int32_t CHostCallbackGate::OnDevOpFail(kyl::GUID hostGuid, std::string hostName, std::string address,
                                       int32_t value) {
    KYL_GATE_FORWARD(OnDevOpFail(hostGuid, std::move(hostName), std::move(address), value));
}

int32_t CHostCallbackGate::OnDevOpFailed(kyl::GUID hostGuid, std::string hostName, std::string address,
                                         KYLDEVOPREQ request) {
    KYL_GATE_FORWARD(OnDevOpFailed(hostGuid, std::move(hostName), std::move(address), std::move(request)));
}

// Request and result are both moved into the receiver, so neither is copied again here.
int32_t CHostCallbackGate::OnDevOpResult(kyl::GUID hostGuid, std::string hostName, std::string address,
                                         KYLDEVOPREQ request, KYLDEVOPRESULT result) {
    KYL_GATE_FORWARD(OnDevOpResult(hostGuid, std::move(hostName), std::move(address), std::move(request),
                                   std::move(result)));
}

#undef KYL_GATE_FORWARD
