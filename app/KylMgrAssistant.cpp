/*
 * Sends records to the caller's window and turns the records it sends back into actions. Outgoing
 * records pass through Send, which reduces a failure to -1. Incoming ones enter at
 * ReceiveCallerRecord, which lets CallerWnd_RecvMsg check and classify them and then settles
 * whether a close is granted. SetOwnWnd has to come before the first send, or the record goes out
 * with 0 as the own window.
 */
#include "app/KylMgrAssistant.h"

#include "platform/DebugLog.h"

using namespace kylma;

// The cut leaves one byte of the record's name field for the terminator.
CKylMgrAssistant::CKylMgrAssistant(const std::string& instanceName, uint32_t callerWnd)
    : m_instanceName(instanceName.substr(0, kHiMsgNameBytes - 1)), m_callerWnd(callerWnd) {}

// A caller that itself answers -1 cannot be told apart from a failed send, except by the debug
// line.
int64_t CKylMgrAssistant::Send(const KYLMA_HIMSG& msg) {
    if (m_callerWnd == 0) return -1;
    const std::vector<uint8_t> bytes = EncodeHiMsg(msg);
    int64_t result = -1;
    const kyl::CopyDataSend sent =
        kyl::SendCopyData(m_callerWnd, m_ownWnd, kCallerTag, bytes.data(), uint32_t(bytes.size()), &result);
    if (sent != kyl::CopyDataSend::ok) {
        // A caller that is gone or hung costs one failed connect or one time-out, nothing more.
        KYL_LOG("Send MsgType 0x%08X to Caller(0x%08X) failed (%s)", msg.Type(), m_callerWnd,
                sent == kyl::CopyDataSend::timeout ? "time-out" : "no window");
        return -1;
    }
    return result;
}

int64_t CKylMgrAssistant::SendAppReady() {
    return Send(MakeHiMsg(KYLMA_HIMSG_APP_READY, m_instanceName, m_ownWnd));
}

int64_t CKylMgrAssistant::SendAppExit() {
    return Send(MakeHiMsg(KYLMA_HIMSG_APP_EXIT, m_instanceName, m_ownWnd));
}

int64_t CKylMgrAssistant::SendDeviceGuid(const kyl::GUID& device) {
    return Send(MakeDeviceGuidMsg(device, m_instanceName, m_ownWnd));
}

int64_t CKylMgrAssistant::RecordSizeForTag(uint32_t tag) {
    // Only the 308-byte records travel from the caller to the assistant.
    return tag == kCallerTag ? int64_t(kHiMsgSize) : 0;
}

CallerAction CKylMgrAssistant::CallerWnd_RecvMsg(const kyl::COPYDATARECORD& record) const {
    KYLMA_HIMSG msg;
    // The tag is tested first, so a record with a foreign tag is never decoded.
    if (record.dwData != kCallerTag || !DecodeHiMsg(record.data.data(), record.data.size(), msg)) {
        KYL_LOG("Caller record ignored: tag %08X, %u bytes", record.dwData, unsigned(record.data.size()));
        return CallerAction::none;
    }
    HiMsgCheck check = CheckHiMsg(msg, record.data.size(), m_callerWnd);
    // The sender reported by the channel must match as well, not just the fields inside the
    // record.
    if (check == HiMsgCheck::ok && record.wParam != m_callerWnd) check = HiMsgCheck::badSender;
    if (check != HiMsgCheck::ok) {
        KYL_LOG("Caller record 0x%08X from 0x%08X ignored: %s", msg.Type(), msg.senderWnd,
                HiMsgCheckText(check));
        return CallerAction::none;
    }
    KYL_LOG("Recv MsgType 0x%08X from Caller", msg.Type());
    // Class 0 closes whatever its subtype; for class 2, subtype 0, payload 0 hides and any other
    // value shows. Unknown combinations give none without counting as errors.
    switch (msg.msgClass) {
        case 0: KYL_LOG("KYLMA_HIMSG_APP_EXIT: the caller closes the assistant"); return CallerAction::close;
        case 2:
            if (msg.subType == 0) return msg.PayloadU32() != 0 ? CallerAction::show : CallerAction::hide;
            return CallerAction::none;
        case 8:
            if (msg.subType == 1) return CallerAction::reloadHostList;
            if (msg.subType == 4) return CallerAction::updateTitle;
            return CallerAction::none;
        default: return CallerAction::none;
    }
}

CALLERRECEIPT CKylMgrAssistant::ReceiveCallerRecord(const kyl::COPYDATARECORD& record,
                                                    const std::function<bool()>& mayClose) const {
    CALLERRECEIPT receipt;
    receipt.action = CallerWnd_RecvMsg(record);
    if (receipt.action == CallerAction::close) {
        // An empty mayClose counts as a refusal. The action stays close even then, so the receiver
        // must test closeGranted before closing.
        receipt.closeGranted = mayClose && mayClose();
        if (!receipt.closeGranted) {
            KYL_LOG("KYLMA_HIMSG_APP_EXIT refused: the operator may not close the assistant");
            receipt.result = 0;
        }
    }
    return receipt;
}
