// Any bytes as a copy-data record with the caller's tag: the first four bytes are the message
// parameter, the rest the record. Checks: an action is taken only for a 308-byte record of
// version 1 whose size field is its type's and whose sender is the caller window, in both the
// message parameter and the record; only a close asks for the close right, and a refused close
// is answered 0; a decoded record encodes to what decodes the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/CallerMessage.h"
#include "app/KylMgrAssistant.h"

using namespace kylma;

namespace {

constexpr uint32_t kCaller = 0x00C0FFEE;

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool SameFields(const KYLMA_HIMSG& a, const KYLMA_HIMSG& b) {
    return a.instanceName == b.instanceName && a.senderWnd == b.senderWnd && a.version == b.version &&
           a.size == b.size && a.subType == b.subType && a.msgClass == b.msgClass;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const CKylMgrAssistant assistant("Desk1", kCaller);
    kyl::COPYDATARECORD record;
    record.wParam = Get32(data);
    record.dwData = kCallerTag;
    record.data.assign(data + 4, data + size);

    const CallerAction action = assistant.CallerWnd_RecvMsg(record);
    // The receipt: only a close asks for the right, and a refused close is answered 0.
    for (const bool may : {false, true}) {
        bool asked = false;
        const CALLERRECEIPT receipt = assistant.ReceiveCallerRecord(record, [&] {
            asked = true;
            return may;
        });
        if (receipt.action != action || asked != (action == CallerAction::close)) std::abort();
        if (receipt.closeGranted != (action == CallerAction::close && may)) std::abort();
        if (receipt.result != ((action == CallerAction::close && !may) ? 0 : 1)) std::abort();
    }
    KYLMA_HIMSG msg;
    const bool decoded = DecodeHiMsg(record.data.data(), record.data.size(), msg);
    if (decoded != (record.data.size() == kHiMsgSize || record.data.size() == kHiMsgDeviceSize)) std::abort();
    if (action != CallerAction::none) {
        if (!decoded || record.data.size() != kHiMsgSize || msg.version != kHiMsgVersion ||
            msg.size != kHiMsgSize || msg.senderWnd != kCaller || record.wParam != kCaller)
            std::abort();
        if (CheckHiMsg(msg, record.data.size(), kCaller) != HiMsgCheck::ok) std::abort();
    }
    if (!decoded) return 0;
    if (msg.instanceName.size() >= kHiMsgNameBytes || msg.instanceName.find('\0') != std::string::npos)
        std::abort();
    (void)HiMsgTypeName(msg.Type());
    (void)HiMsgCheckText(CheckHiMsg(msg, record.data.size(), 0));

    // What is decoded encodes again to a record that reads back the same, at the size the
    // size field names (any other size is written as the full record).
    const std::vector<uint8_t> bytes = EncodeHiMsg(msg);
    if (bytes.size() != (msg.size == kHiMsgDeviceSize ? kHiMsgDeviceSize : kHiMsgSize)) std::abort();
    KYLMA_HIMSG again;
    if (!DecodeHiMsg(bytes.data(), bytes.size(), again)) std::abort();
    if (msg.size == kHiMsgSize || msg.size == kHiMsgDeviceSize) {
        if (!SameFields(msg, again)) std::abort();
        const size_t payload = msg.size - kHiMsgPayloadOffset;
        if (std::memcmp(msg.payload.data(), again.payload.data(), payload) != 0) std::abort();
    }
    // Another tag is never a caller action.
    record.dwData = kCallerTag + 1;
    if (assistant.CallerWnd_RecvMsg(record) != CallerAction::none) std::abort();
    return 0;
}
