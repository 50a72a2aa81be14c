#pragma once
// The caller link: the assistant's side of the conversation with the application that started
// it. It names the instance, knows the caller's window and its own, sends the ready, closing
// and device records, and decides what a received record asks for. Plain C++; the main window
// turns the decisions into queued calls of its own.
#include <cstdint>
#include <functional>
#include <string>

#include "app/CallerMessage.h"
#include "platform/CopyDataChannel.h"
#include "platform/Guid.h"

enum class CallerAction { none, close, show, hide, reloadHostList, updateTitle };

// What a caller record asks for, and the copy-data result its sender hears.
struct CALLERRECEIPT {
    CallerAction action = CallerAction::none;
    bool closeGranted = false;  // for close: the operator holds the close right
    int64_t result = 1;
};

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
    // CallerWnd_RecvMsg on the receiving thread, and for an exit the close right (mayClose):
    // without it the result is 0, so the caller's send learns that the assistant stays open
    // instead of taking the refusal for a close.
    CALLERRECEIPT ReceiveCallerRecord(const kyl::COPYDATARECORD& record,
                                      const std::function<bool()>& mayClose) const;

    // The record size the assistant accepts for a copy-data tag (for the channel's size check);
    // 0 for tags it does not take.
    static int64_t RecordSizeForTag(uint32_t tag);

private:
    int64_t Send(const kylma::KYLMA_HIMSG& msg);

    const std::string m_instanceName;  // at most 259 bytes
    const uint32_t m_callerWnd;
    uint32_t m_ownWnd = 0;  // set once, when the window exists
};
