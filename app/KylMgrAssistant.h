#pragma once
// The caller link: the assistant's side of the conversation with the application that started
// it. It names the instance, knows the caller's window and its own, sends the ready, closing
// and device records, and decides what a received record asks for. Plain C++; the main window
// turns the decisions into queued calls of its own.
#include <cstdint>
#include <string>

#include "app/CallerMessage.h"
#include "platform/CopyDataChannel.h"
#include "platform/Guid.h"

enum class CallerAction { none, close, show, hide, reloadHostList, updateTitle };

class CKylMgrAssistant {
public:
    CKylMgrAssistant(const std::string& instanceName, uint32_t callerWnd);
    virtual ~CKylMgrAssistant() = default;

    const std::string& InstanceName() const { return m_instanceName; }
    uint32_t CallerWnd() const { return m_callerWnd; }
    uint32_t OwnWnd() const { return m_ownWnd; }
    void SetOwnWnd(uint32_t hwnd) { m_ownWnd = hwnd; }

    // Each send waits at most the channel's time-out. -1 without sending when there is no
    // caller window or it is gone; otherwise the caller's answer (-1 when it did not give one
    // in time).
    int64_t SendAppReady();
    int64_t SendAppExit();
    int64_t SendDeviceGuid(const kyl::GUID& device);

    // What a copy-data record with the caller's tag asks for. Records that are not version 1,
    // not the size of their type, or not sent by the caller window of the command line are
    // ignored with a debug line.
    CallerAction CallerWnd_RecvMsg(const kyl::COPYDATARECORD& record) const;

    // The record size the assistant accepts for a copy-data tag (for the channel's size check);
    // 0 for tags it does not take.
    static int64_t RecordSizeForTag(uint32_t tag);

private:
    int64_t Send(const kylma::KYLMA_HIMSG& msg);

    const std::string m_instanceName;  // at most 259 bytes
    const uint32_t m_callerWnd;
    uint32_t m_ownWnd = 0;  // set once, when the window exists
};
